#include "console/history.h"

#include "console/characters.h"

namespace qnet {
namespace {

// The lines of a file's text, without a carriage return at their end; a last
// line without its line feed counts.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == text.size() ? end : end + 1);
  }
  return lines;
}

void keep_last(std::vector<std::string>& lines, std::size_t limit) {
  if (lines.size() > limit) {
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(lines.size() - limit));
  }
}

// A line with a control character stays out of the file: written raw it could
// split or end a line there (Ctrl-J, Ctrl-M, Ctrl-Z), or act on the terminal
// of whoever looks at the file. Escaping would need a quoting rule, and every
// backslash already kept would become ambiguous.
bool keeps_in_file(std::string_view line) {
  return !line.empty() && !holds_control_character(line);
}

}  // namespace

void History::read(std::string_view file_text, std::size_t line_limit) {
  lines_.clear();
  added_.clear();
  for (std::string_view line : split_lines(file_text)) {
    if (!keeps_in_file(line)) continue;
    lines_.emplace_back(line.substr(0, utf8_fit(line, line_limit)));
  }
  keep_last(lines_, kLimit);
}

void History::add(const std::string& line) {
  if (line.empty() || (!lines_.empty() && lines_.back() == line)) return;
  lines_.push_back(line);
  keep_last(lines_, kLimit);
  if (keeps_in_file(line)) {
    added_.push_back(line);
    keep_last(added_, kLimit);
  }
}

std::string History::file_text(std::string_view present_text) const {
  std::vector<std::string> lines;
  for (std::string_view line : split_lines(present_text)) {
    if (keeps_in_file(line)) lines.emplace_back(line);
  }
  lines.insert(lines.end(), added_.begin(), added_.end());
  keep_last(lines, kLimit);
  std::string text;
  for (const std::string& line : lines)
    text.append(line).push_back('\n');
  return text;
}

}  // namespace qnet
