#include "plot/weights.h"

#include <charconv>
#include <optional>

#include "plot/numbers.h"

namespace qnet::plot {
namespace {

constexpr int kLargestLayer = 32767;

// Lines of the file with their numbers, a carriage return before the line
// feed dropped.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool next(std::string_view& line) {
    if (text_.empty()) return false;
    std::size_t end = text_.find('\n');
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text_.remove_prefix(std::min(end + 1, text_.size()));
    ++number_;
    return true;
  }
  int number() const { return number_; }

 private:
  std::string_view text_;
  int number_ = 0;
};

std::string at_line(int number, std::string_view message) {
  return "line " + std::to_string(number) + ": " + std::string(message);
}

bool read_header(std::string_view line, WeightFile& file, std::string& error) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string_view::npos) at = line.size();
  std::size_t digits = at;
  if (digits < line.size() && line[digits] == '-') ++digits;
  const std::size_t first_digit = digits;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
    ++digits;
  auto count = std::from_chars(line.data() + at, line.data() + digits, file.pass_count);
  if (digits == first_digit || count.ec != std::errc()) {
    error = at_line(1, "no pass count at the start of the header");
    return false;
  }
  std::string_view rest = line.substr(digits);
  // The format letter stands right after the count.
  if (!rest.empty() && rest[0] != ' ') rest.remove_prefix(1);
  std::vector<std::string_view> words = split_words(rest);
  std::size_t word = 0;
  if (words.empty() || words[0] != "m") {
    error = at_line(1, "no layer sizes (m ...) in the header");
    return false;
  }
  for (word = 1; word < words.size(); ++word) {
    int size = 0;
    auto result =
        std::from_chars(words[word].data(), words[word].data() + words[word].size(), size);
    if (result.ec != std::errc() || result.ptr != words[word].data() + words[word].size()) break;
    if (size < 1 || size > kLargestLayer) {
      error = at_line(1, "a layer of " + std::string(words[word]) + " units");
      return false;
    }
    file.layer_sizes.push_back(size);
  }
  if (file.layer_sizes.empty()) {
    error = at_line(1, "no layer sizes (m ...) in the header");
    return false;
  }
  return true;
}

}  // namespace

bool read_weight_file(std::string_view text, WeightFile& file, std::string& error) {
  file = WeightFile{};
  LineReader lines(text);
  std::string_view line;
  // Blank lines before the header are skipped, as qnet skips them.
  bool found = false;
  while (lines.next(line)) {
    if (line.find_first_not_of(" \t\f\v") != std::string_view::npos) {
      found = true;
      break;
    }
  }
  if (!found) {
    error = "empty, not a weight file";
    return false;
  }
  if (!read_header(line, file, error)) return false;
  for (std::size_t layer = 1; layer < file.layer_sizes.size(); ++layer) {
    const std::int64_t needed = std::int64_t(file.layer_sizes[layer]) * file.layer_sizes[layer - 1];
    std::vector<double>& weights = file.weights.emplace_back();
    while (std::int64_t(weights.size()) < needed) {
      if (!lines.next(line)) {
        error = "ran out of weights at layer " + std::to_string(layer + 1) + ": " +
                std::to_string(weights.size()) + " of " + std::to_string(needed);
        return false;
      }
      std::vector<std::string_view> words = split_words(line);
      // Line ends between weights are skipped, as qnet skips them.
      if (words.empty()) continue;
      std::optional<double> weight = leading_real(words[0]);
      if (!weight) {
        error = at_line(lines.number(), "not a weight: " + std::string(words[0].substr(0, 40)));
        return false;
      }
      weights.push_back(*weight);
    }
  }
  return true;
}

}  // namespace qnet::plot
