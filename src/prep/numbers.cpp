#include "prep/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qnet::prep {

namespace {

std::string_view trimmed(const std::string& field) {
  std::string_view text(field);
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

bool is_missing(const std::string& field) {
  std::string_view text = trimmed(field);
  return text.empty() || text == "NA" || text == "?";
}

std::optional<double> parse_number(const std::string& field) {
  std::string_view text = trimmed(field);
  // from_chars takes no leading plus; a second sign after it is still refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string format_value(double value) {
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

std::string format_exact(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace qnet::prep
