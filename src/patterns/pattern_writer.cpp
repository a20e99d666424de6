/*
 * Builds pattern text in a buffer and hands it to the sink in large pieces. Each pattern passes
 * through three steps: the inputs start its line, the class number or targets follow, and the note
 * and line feed close it. The steps share the offset where the current line starts, from which
 * wrapping and the note's room are measured. A last call to finish is needed, or the text still
 * buffered never reaches the sink.
 */
#include "patterns/pattern_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qnet {
namespace {

// Lines of values are kept to a screen's width, far below qnet's limit.
constexpr std::size_t kLineWidth = 78;

// The text on its line and within room, whatever labels and file names hold.
std::string comment_text(std::string_view text, std::size_t room) {
  std::string out;
  for (char c : text)
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  if (out.size() > room) out.resize(room);
  return out;
}

}  // namespace

std::string format_value(double value) {
  // Negative zero compares equal to 0 too, so its sign is dropped here.
  if (value == 0) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

float pattern_value(double value) {
  if (value == 0) return 0.0f;
  char text[32];
  // %.6g, as format_value writes it; then the nearest double to that text, as strtod reads it.
  char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
  double read = 0;
  std::from_chars(text, end, read);
  return static_cast<float>(read);
}

std::string comment_line(std::string_view text) {
  return "* " + comment_text(text, kLongestReadLine - 2);
}

void PatternWriter::comment(std::string_view text) {
  out_ += comment_line(text) + "\n";
}

void PatternWriter::add_value(std::string_view value, std::size_t gap) {
  // The first value on a line never wraps. With 70 characters used, a gap of 3 and a value of 6
  // make 79, so the value opens a new line without its gap.
  if (out_.size() > line_start_ && out_.size() - line_start_ + gap + value.size() > kLineWidth) {
    out_ += "\n";
    line_start_ = out_.size();
  } else if (out_.size() > line_start_) {
    out_.append(gap, ' ');
  }
  out_ += value;
}

void PatternWriter::start_pattern(std::span<const double> inputs) {
  // Comments and earlier patterns may precede this one in the buffer, and a flush empties it, so
  // the offset is taken afresh.
  line_start_ = out_.size();
  for (double value : inputs)
    add_value(std::isnan(value) ? "x" : format_value(value), 1);
}

void PatternWriter::pattern(std::span<const double> inputs, int class_number,
                            std::string_view note) {
  start_pattern(inputs);
  add_value(std::to_string(class_number), 3);
  end_pattern(note);
}

void PatternWriter::pattern(std::span<const double> inputs, std::span<const double> targets,
                            std::string_view note) {
  start_pattern(inputs);
  for (std::size_t i = 0; i < targets.size(); ++i)
    add_value(format_value(targets[i]), i == 0 ? 3 : 1);
  end_pattern(note);
}

void PatternWriter::end_pattern(std::string_view note) {
  if (!note.empty()) {
    // The 4 is for "  * "; a full line of 78 leaves the note 255 - 82 = 173 characters.
    const std::size_t used = out_.size() - line_start_ + 4;
    out_ += "  * " + comment_text(note, kLongestReadLine - used);
  }
  out_ += "\n";
  if (out_.size() >= (std::size_t{1} << 20)) {
    sink_(out_);
    out_.clear();
  }
}

void PatternWriter::finish() {
  sink_(out_);
  out_.clear();
}

}  // namespace qnet
