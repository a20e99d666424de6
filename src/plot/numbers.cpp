#include "plot/numbers.h"

#include <charconv>

namespace qnet::plot {

std::vector<std::string_view> split_words(std::string_view line) {
  constexpr std::string_view kSpace = " \t\r\f\v";
  std::vector<std::string_view> words;
  std::size_t start = line.find_first_not_of(kSpace);
  while (start != std::string_view::npos) {
    std::size_t end = line.find_first_of(kSpace, start);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    start = line.find_first_not_of(kSpace, end);
  }
  return words;
}

std::optional<double> leading_real(std::string_view word) {
  // from_chars takes a minus sign but not a plus sign.
  if (word.size() >= 2 && word[0] == '+' && word[1] != '-') word.remove_prefix(1);
  double value = 0;
  auto result = std::from_chars(word.data(), word.data() + word.size(), value);
  if (result.ec == std::errc::invalid_argument) return {};
  // Out of range: the magnitude was too large or too small for a double,
  // which no float that qnet wrote can be.
  if (result.ec != std::errc()) return {};
  return value;
}

}  // namespace qnet::plot
