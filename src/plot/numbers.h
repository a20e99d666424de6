// Words and numbers in the text files qnet reads and writes, always in the
// "C" locale's form.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace qnet::plot {

// The words of a line between blanks, tabs and other white space.
std::vector<std::string_view> split_words(std::string_view line);

// The real that the word begins with, as strtod takes the longest leading
// part that forms one ("1e" reads as 1, "0.5-0.3" as 0.5): a sign, digits
// with a point and an exponent, or inf, infinity and nan in any case.
std::optional<double> leading_real(std::string_view word);

}  // namespace qnet::plot
