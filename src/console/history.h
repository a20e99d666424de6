// The lines typed at a terminal, this session's and those kept from earlier
// sessions in the history file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qnet {

class History {
 public:
  // Lines beyond this many are forgotten, the oldest first.
  static constexpr std::size_t kLimit = 1000;

  // The text of a history file: one line each, the oldest first. Lines longer
  // than line_limit are cut to it, before the character that would pass it,
  // so that a recalled line is one the reader could have taken.
  void read(std::string_view file_text, std::size_t line_limit);
  // A line entered at the keyboard; an empty line and a repeat of the last one
  // are not kept. One holding a control character is kept for this session
  // only, never in the file.
  void add(const std::string& line);

  std::size_t size() const { return lines_.size(); }
  const std::string& line(std::size_t index) const { return lines_[index]; }
  // Whether this session has added a line since the file was read.
  bool changed() const { return !added_.empty(); }

  // What the history file should hold now: its present text (which another
  // session may have written meanwhile) followed by this session's lines.
  std::string file_text(std::string_view present_text) const;

 private:
  std::vector<std::string> lines_;
  std::vector<std::string> added_;
};

}  // namespace qnet
