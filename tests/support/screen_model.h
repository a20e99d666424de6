// What a terminal of a given width would show for the bytes a program wrote:
// printing with wrap at the right margin, carriage return, line feed (with the
// carriage return a terminal adds), backspace, and the cursor and erase
// sequences the line editor uses; wide characters take two columns and
// combining marks none, by a table of its own for the characters the tests
// type. Whatever only some terminals do alike, such as a backspace while the
// cursor waits at the right margin to wrap, or a wide character begun in the
// last column, is noted as a fault instead of being guessed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qnet::testing {

// The columns a terminal gives one character (its UTF-8 bytes): 2 for the
// wide scripts and emoji, 0 for combining marks, else 1.
std::size_t glyph_width(std::string_view glyph);

class ScreenModel {
 public:
  explicit ScreenModel(std::size_t width) : width_(width) {}

  void write(std::string_view bytes);
  // As a terminal that keeps its rows when the window is resized: cut at the
  // new width or widened with blanks, the cursor kept in its row.
  void resize(std::size_t width);

  // The row's text without its trailing blanks.
  std::string row(std::size_t index) const;
  std::size_t rows() const { return cells_.size(); }
  std::size_t cursor_row() const { return row_; }
  std::size_t cursor_column() const { return column_; }
  // What was written that no terminal is sure to show the same way.
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  void put(std::string glyph);
  // Writing over half of a wide character blanks its other half.
  void break_wide_at(std::size_t column);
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
