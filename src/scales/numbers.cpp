/*
 * Reads numbers from text fields and writes them back without loss, refusing a field unless the
 * whole of it is one finite number.
 */
#include "scales/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qnet {

std::string_view trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<double> parse_number(std::string_view field, char decimal) {
  std::string_view text = trimmed(field);
  // from_chars takes no leading plus; a second sign after it is still refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  char buffer[64];
  if (decimal == ',') {
    // With a decimal comma, "2,5" is copied as "2.5", while "1,2,3" becomes "1.2.3" and fails
    // below at its second point.
    if (text.find('.') != std::string_view::npos || text.size() > sizeof buffer) {
      return std::nullopt;
    }
    size_t n = 0;
    for (char c : text)
      buffer[n++] = c == ',' ? '.' : c;
    text = std::string_view(buffer, n);
  }
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12abc" stops short of the end, "1e999" is out of range, and "inf" and "nan" parse but are not
  // finite.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string format_exact(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace qnet
