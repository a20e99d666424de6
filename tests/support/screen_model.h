// What a terminal of a given width would show for the bytes a program wrote:
// printing with wrap at the right margin, carriage return, line feed (with the
// carriage return a terminal adds), backspace, and the cursor and erase
// sequences the line editor uses. Whatever only some terminals do alike, such
// as a backspace while the cursor waits at the right margin to wrap, is noted
// as a fault instead of being guessed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qnet::testing {

class ScreenModel {
 public:
  explicit ScreenModel(std::size_t width) : width_(width) {}

  void write(std::string_view bytes);

  // The row's text without its trailing blanks.
  std::string row(std::size_t index) const;
  std::size_t rows() const { return cells_.size(); }
  std::size_t cursor_row() const { return row_; }
  std::size_t cursor_column() const { return column_; }
  // What was written that no terminal is sure to show the same way.
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  void put(std::string glyph);
  void erase_to_end_of_row();
  void control_sequence(std::string_view parameters, char final);
  std::vector<std::string>& line(std::size_t index);

  std::size_t width_;
  std::vector<std::vector<std::string>> cells_;
  std::size_t row_ = 0;
  std::size_t column_ = 0;
  bool waiting_to_wrap_ = false;
  std::vector<std::string> faults_;
  std::string partial_;
};

}  // namespace qnet::testing
