#include "support/screen_model.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qnet::testing {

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
  if (waiting_to_wrap_) {
    ++row_;
    column_ = 0;
    waiting_to_wrap_ = false;
  }
  line(row_)[column_] = std::move(glyph);
  if (column_ + 1 == width_) {
    waiting_to_wrap_ = true;
  } else {
    ++column_;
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
      if (end == text.size()) break;
      control_sequence(std::string_view(text).substr(i + 2, end - i - 2), text[end]);
      i = end + 1;
      continue;
    }
    if (byte >= 0x80) {
      std::size_t end = i + 1;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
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
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace qnet::testing
