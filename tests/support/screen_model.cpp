/*
 * Replays the bytes a program wrote onto a grid of cells, so that tests can ask what each row
 * would show. write splits the bytes into control sequences, control characters and glyphs; put
 * and control_sequence then change the grid at the cursor. Each cell holds one column's glyph with
 * its combining marks, and an empty cell is the second half of the wide character to its left.
 * line adds rows as the cursor reaches them, each width_ cells long. What is incomplete at the end
 * of one write waits in partial_ for the next.
 */
#include "support/screen_model.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qnet::testing {

std::size_t glyph_width(std::string_view glyph) {
  auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(glyph[i]));
  };
  // The UTF-8 bytes are joined into a code point first: E4 B8 AD gives 0x4E2D, which lies in
  // 0x3041 to 0xA4CF and so takes 2 columns.
  char32_t code = glyph.empty() ? 0 : byte(0);
  if (code >= 0xF0 && glyph.size() >= 4) {
    code = ((code & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
           (byte(3) & 0x3F);
  } else if (code >= 0xE0 && glyph.size() >= 3) {
    code = ((code & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  } else if (code >= 0xC0 && glyph.size() >= 2) {
    code = ((code & 0x1F) << 6) | (byte(1) & 0x3F);
  }
  struct Range {
    char32_t first, last;
    std::size_t width;
  };
  static constexpr Range kRanges[] = {
      {0x0300, 0x036F, 0},   {0x20D0, 0x20FF, 0},   {0x1100, 0x115F, 2},   {0x2E80, 0x303E, 2},
      {0x3041, 0xA4CF, 2},   {0xAC00, 0xD7A3, 2},   {0xF900, 0xFAFF, 2},   {0xFF00, 0xFF60, 2},
      {0x1F300, 0x1F64F, 2}, {0x1F900, 0x1F9FF, 2}, {0x20000, 0x3FFFD, 2},
  };
  for (const Range& range : kRanges) {
    if (code >= range.first && code <= range.last) return range.width;
  }
  return 1;
}

// Needs a width of at least 1, as the cursor is clamped to width - 1.
void ScreenModel::resize(std::size_t width) {
  for (std::vector<std::string>& cells : cells_) {
    cells.resize(width, " ");
    // A wide character cut in half leaves a blank.
    if (width < width_ && cells.back() != "" && glyph_width(cells.back()) == 2)
      cells.back().assign(1, ' ');
  }
  width_ = width;
  column_ = std::min(column_, width_ - 1);
  waiting_to_wrap_ = false;
}

// To be called before the cell is overwritten, because the empty string that marks a second half
// is what tells which neighbour to blank.
void ScreenModel::break_wide_at(std::size_t column) {
  std::vector<std::string>& cells = line(row_);
  if (cells[column].empty() && column > 0) cells[column - 1].assign(1, ' ');
  if (column + 1 < width_ && cells[column + 1].empty()) cells[column + 1].assign(1, ' ');
}

// The reference lasts only until a later call adds rows, which may move them all.
std::vector<std::string>& ScreenModel::line(std::size_t index) {
  while (cells_.size() <= index)
    cells_.emplace_back(width_, " ");
  return cells_[index];
}

void ScreenModel::erase_to_end_of_row() {
  std::vector<std::string>& cells = line(row_);
  for (std::size_t column = column_; column < width_; ++column)
    cells[column].assign(1, ' ');
}

void ScreenModel::put(std::string glyph) {
  std::size_t width = glyph_width(glyph);
  if (width == 0) {
    // The mark joins the glyph just printed: one column back, or under the cursor while it waits
    // to wrap, since it then still stands on that glyph.
    std::size_t column = waiting_to_wrap_ ? column_ : column_ - std::min<std::size_t>(column_, 1);
    if (!waiting_to_wrap_ && column_ == 0) faults_.push_back("a combining mark at a row's start");
    std::vector<std::string>& cells = line(row_);
    // On the wide character whose second half the column may be.
    if (cells[column].empty() && column > 0) --column;
    cells[column].insert(cells[column].size(), glyph);
    return;
  }
  // The wrap is put off until the next glyph: at width 10 the tenth character leaves the cursor in
  // column 9, and the eleventh starts the next row.
  if (waiting_to_wrap_) {
    ++row_;
    column_ = 0;
    waiting_to_wrap_ = false;
  }
  if (width == 2 && column_ + 1 == width_) {
    faults_.push_back("a wide character begun in the last column");
    return;
  }
  break_wide_at(column_);
  // Both halves may hit other wide characters: with some at columns 2-3 and 4-5, writing one at 3
  // blanks 2 and 5.
  if (width == 2) break_wide_at(column_ + 1);
  line(row_)[column_] = std::move(glyph);
  if (width == 2) line(row_)[column_ + 1].clear();
  if (column_ + width == width_) {
    column_ = width_ - 1;
    waiting_to_wrap_ = true;
  } else {
    column_ += width;
  }
}

void ScreenModel::control_sequence(std::string_view parameters, char final) {
  if (waiting_to_wrap_) {
    faults_.push_back("a control sequence at the right margin");
    waiting_to_wrap_ = false;
  }
  std::size_t count =
      parameters.empty() ? 1 : std::strtoul(std::string(parameters).c_str(), nullptr, 10);
  switch (final) {
    case 'A':
      // The count is capped because row_ is unsigned: 5 up from row 2 ends at row 0.
      row_ -= std::min(row_, count);
      break;
    case 'B':
      row_ += count;
      line(row_);
      break;
    case 'C':
      column_ = std::min(width_ - 1, column_ + count);
      break;
    case 'D':
      column_ -= std::min(column_, count);
      break;
    case 'K':
      erase_to_end_of_row();
      break;
    case 'J':
      erase_to_end_of_row();
      // The erasure has already made the cursor's row exist, so this only drops the rows below.
      cells_.resize(row_ + 1);
      break;
    default:
      faults_.emplace_back("an unknown control sequence: ");
      faults_.back().append(parameters).push_back(final);
      break;
  }
}

void ScreenModel::write(std::string_view bytes) {
  std::string text;
  text.swap(partial_);
  text.append(bytes);
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0x1b) {
      std::size_t end = i + 1;
      if (end == text.size()) break;
      if (text[end] != '[') {
        faults_.push_back("an escape that begins no control sequence");
        i = end;
        continue;
      }
      ++end;
      while (end < text.size() &&
             (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';'))
        ++end;
      // Without its final byte the sequence is kept whole, from the escape on.
      if (end == text.size()) break;
      control_sequence(std::string_view(text).substr(i + 2, end - i - 2), text[end]);
      i = end + 1;
      continue;
    }
    if (byte >= 0x80) {
      std::size_t end = i + 1;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
      // Only a following byte shows that a character has ended, so one at the very end of the
      // bytes is held until the next write.
      if (end == text.size() && byte >= 0xC0) break;
      put(text.substr(i, end - i));
      i = end;
      continue;
    }
    ++i;
    if (byte >= 0x20 && byte != 0x7f) {
      put(std::string(1, static_cast<char>(byte)));
    } else if (byte == '\r') {
      column_ = 0;
      waiting_to_wrap_ = false;
    } else if (byte == '\n') {
      // The terminal's output processing adds the carriage return.
      ++row_;
      line(row_);
      column_ = 0;
      waiting_to_wrap_ = false;
    } else if (byte == '\b') {
      if (waiting_to_wrap_) faults_.push_back("a backspace at the right margin");
      waiting_to_wrap_ = false;
      if (column_ > 0) --column_;
    }
  }
  partial_ = text.substr(i);
}

std::string ScreenModel::row(std::size_t index) const {
  if (index >= cells_.size()) return "";
  std::string text;
  for (const std::string& cell : cells_[index])
    text += cell;
  // In a row of blanks the search gives npos, and npos + 1 is 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace qnet::testing
