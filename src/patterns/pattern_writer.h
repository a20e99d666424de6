// Pattern text written for rt to read back: values in the real form with six
// significant digits, one pattern a line (wrapped to a screen's width), and
// comments that never leave their line nor pass the length of line qnet reads.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace qnet {

// The longest line qnet reads without complaint: one of 256 characters is
// "line too long", a failure that a batch run's status counts.
constexpr std::size_t kLongestReadLine = 255;

// Six significant digits, the way a pattern file holds a value; no "-0".
std::string format_value(double value);

// The float that rt reads from format_value's text: what a pattern file
// gives the network for that value.
float pattern_value(double value);

// "* text" with control characters shown as '?', cut to fit a line: a
// comment line of a pattern or command file.
std::string comment_line(std::string_view text);

// Takes a text a piece at a time.
using TextSink = std::function<void(std::string_view)>;

// The text goes to the sink in pieces of about a mebibyte, so that the text
// of many patterns is never held whole; finish hands over the last.
class PatternWriter {
 public:
  explicit PatternWriter(TextSink sink) : sink_(std::move(sink)) {}

  void comment(std::string_view text);
  // The input values (NaN written as x), then the class number or the target
  // values, three blanks before it, then "  * " and the note, cut to fit.
  void pattern(std::span<const double> inputs, int class_number, std::string_view note);
  void pattern(std::span<const double> inputs, std::span<const double> targets,
               std::string_view note);
  void finish();

 private:
  void start_pattern(std::span<const double> inputs);
  void add_value(std::string_view value, std::size_t gap);
  void end_pattern(std::string_view note);

  TextSink sink_;
  std::string out_;
  std::size_t line_start_ = 0;
};

}  // namespace qnet
