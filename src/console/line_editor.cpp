#include "console/line_editor.h"

#include <algorithm>
#include <cstdlib>

#include "platform/signals.h"

namespace qnet {
namespace {

// A control key, '?' or a capital letter acts at once.
bool is_one_key_code(int code) {
  return (code >= 0 && code <= key::kCtrlZ) || (code >= '?' && code <= 'Z');
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Whether byte may come next in the UTF-8 sequence begun: the second byte
// alone rules out overlong forms, surrogates and what lies beyond U+10FFFF.
bool can_follow(const std::string& begun, unsigned char byte) {
  if (!is_continuation(byte)) return false;
  if (begun.size() != 1) return true;
  switch (static_cast<unsigned char>(begun[0])) {
    case 0xE0:
      return byte >= 0xA0;
    case 0xED:
      return byte <= 0x9F;
    case 0xF0:
      return byte >= 0x90;
    case 0xF4:
      return byte <= 0x8F;
    default:
      return static_cast<unsigned char>(begun[0]) <= 0xF4;
  }
}

// A control character as the screen shows it: Ctrl-A as ^A, Delete as ^?.
std::string caret_form(unsigned char byte) {
  if (byte >= 0x20 && byte != key::kDelete) return std::string(1, static_cast<char>(byte));
  return {'^', static_cast<char>(byte == key::kDelete ? '?' : byte + 0x40)};
}

std::string csi(std::size_t count, char final) {
  return "\x1b[" + std::to_string(count) + final;
}

}  // namespace

LineEditor::LineEditor(Terminal& terminal, std::size_t line_limit)
    : terminal_(terminal), line_limit_(line_limit) {}

int LineEditor::next_code() {
  if (pushed_back_) {
    int code = *pushed_back_;
    pushed_back_.reset();
    return code;
  }
  int code = terminal_.read_key();
  if (code < 0) throw EndOfInput{};
  return code;
}

// Cursor and editing keys arrive as escape sequences; any other sequence is
// taken whole and means nothing. An Esc that begins no sequence is dropped and
// the key after it acts as usual, so Esc never enters the line.
LineEditor::Key LineEditor::escape_sequence() {
  int code = next_code();
  while (code == key::kEscape)
    code = next_code();
  Key key;
  std::string parameters;
  int final = 0;
  if (code == '[') {
    for (;;) {
      code = next_code();
      if (code >= 0x30 && code <= 0x3F) {
        parameters.push_back(static_cast<char>(code));
      } else if (code < 0x20 || code > 0x2F) {
        break;
      }
    }
    if (code < 0x40 || code > 0x7E) {
      pushed_back_ = code;
      return key;
    }
    final = code;
  } else if (code == 'O') {
    final = next_code();
  } else {
    pushed_back_ = code;
    return key;
  }
  struct Final {
    int code;
    Edit edit;
  };
  static constexpr Final kFinals[] = {
      {'A', Edit::kUp},   {'B', Edit::kDown}, {'C', Edit::kRight},
      {'D', Edit::kLeft}, {'H', Edit::kHome}, {'F', Edit::kEnd},
  };
  // Modifiers (as in "1;5C") leave the key what it is.
  for (const Final& known : kFinals) {
    if (known.code == final) key.edit = known.edit;
  }
  if (final == '~') {
    int number = std::atoi(parameters.c_str());
    if (number == 1 || number == 7) key.edit = Edit::kHome;
    if (number == 4 || number == 8) key.edit = Edit::kEnd;
    if (number == 3) key.edit = Edit::kDelete;
  }
  return key;
}

bool LineEditor::swallow_sequence() {
  if (pushed_back_ || !terminal_.key_waiting()) return false;
  int code = terminal_.read_key();
  if (code != '[' && code != 'O') {
    if (code >= 0) pushed_back_ = code;
    return false;
  }
  bool parameters = code == '[';
  while (terminal_.key_waiting()) {
    code = terminal_.read_key();
    if (parameters && code >= 0x20 && code <= 0x3F) continue;
    if (code >= 0 && (code < 0x40 || code > 0x7E)) pushed_back_ = code;
    break;
  }
  return true;
}

LineEditor::Key LineEditor::next_key() {
  int code = next_code();
  if (code == key::kEscape) return escape_sequence();
  Key key;
  key.code = code;
  key.text.push_back(static_cast<char>(code));
  struct Binding {
    int code;
    Edit edit;
  };
  static constexpr Binding kControlKeys[] = {
      {key::kEnter, Edit::kEnter},      {key::kBackspace, Edit::kBackspace},
      {key::kCtrlA, Edit::kHome},       {key::kCtrlE, Edit::kEnd},
      {key::kCtrlU, Edit::kClearLine},  {key::kCtrlK, Edit::kClearToEnd},
      {key::kCtrlW, Edit::kDeleteWord},
  };
  for (const Binding& binding : kControlKeys) {
    if (binding.code == code) {
      key.edit = binding.edit;
      return key;
    }
  }
  key.edit = Edit::kInsert;
  // A character of several bytes is one key; a byte that cannot continue it
  // is the next key.
  std::size_t length = code >= 0xF0 ? 4 : code >= 0xE0 ? 3 : code >= 0xC2 ? 2 : 1;
  while (key.text.size() < length) {
    int next = next_code();
    if (!can_follow(key.text, static_cast<unsigned char>(next))) {
      pushed_back_ = next;
      break;
    }
    key.text.push_back(static_cast<char>(next));
  }
  return key;
}

TypedLine LineEditor::read_line(const History& history, std::size_t start_column) {
  width_ = std::max<std::size_t>(terminal_.columns(), 2);
  start_ = start_column % width_;
  at_ = start_;
  text_.clear();
  cursor_ = 0;
  typed_ = false;
  shown_.clear();
  history_index_ = history.size();
  draft_.clear();
  bool full = false;
  try {
    for (;;) {
      Key key = next_key();
      if (!typed_ && text_.empty() && is_one_key_code(key.code)) {
        int code = key.code;
        if (code == key::kCtrlB) code = 'b';
        if (code == key::kTab) code = 'i';
        if (code == key::kCtrlR) code = 'r';
        TypedLine line{std::string(1, static_cast<char>(code)), true};
        terminal_.write(caret_form(static_cast<unsigned char>(code)) + "\n");
        at_ = 0;
        return line;
      }
      if (follow_width()) show();
      if (key.edit == Edit::kEnter) break;
      // A character that would pass the limit ends the line before it; one
      // typed into a recalled line that is already full is not taken.
      if (key.edit == Edit::kInsert && text_.size() < line_limit_ &&
          text_.size() + key.text.size() > line_limit_) {
        full = true;
        break;
      }
      bool stored = apply(key, history);
      show();
      // The character that fills the line ends it, as Enter would.
      if (stored && text_.size() == line_limit_) {
        full = true;
        break;
      }
    }
  } catch (const Interrupted&) {
    move_to(end_of(shown_));
    throw;
  }
  end_line();
  TypedLine line{text_, false};
  line.full = full;
  return line;
}

bool LineEditor::apply(const Key& key, const History& history) {
  switch (key.edit) {
    case Edit::kInsert: {
      typed_ = true;
      if (text_.size() + key.text.size() > line_limit_) return false;
      text_.insert(cursor_, key.text);
      // Bytes that complete a character begun before the cursor join it.
      std::size_t after = cursor_ + key.text.size();
      cursor_ = character_start(after) < after ? next_start(after) : after;
      return true;
    }
    case Edit::kBackspace:
      if (cursor_ > 0) {
        std::size_t from = previous_start(cursor_);
        text_.erase(from, cursor_ - from);
        cursor_ = from;
      }
      return false;
    case Edit::kDelete:
      if (cursor_ < text_.size()) text_.erase(cursor_, next_start(cursor_) - cursor_);
      return false;
    case Edit::kLeft:
      if (cursor_ > 0) cursor_ = previous_start(cursor_);
      return false;
    case Edit::kRight:
      if (cursor_ < text_.size()) cursor_ = next_start(cursor_);
      return false;
    case Edit::kHome:
      cursor_ = 0;
      return false;
    case Edit::kEnd:
      cursor_ = text_.size();
      return false;
    case Edit::kClearLine:
      text_.clear();
      cursor_ = 0;
      return false;
    case Edit::kClearToEnd:
      text_.erase(cursor_);
      return false;
    case Edit::kDeleteWord: {
      std::size_t from = cursor_;
      while (from > 0 && is_blank(text_[from - 1]))
        --from;
      while (from > 0 && !is_blank(text_[from - 1]))
        --from;
      // A blank may carry a combining mark.
      from = character_start(from);
      text_.erase(from, cursor_ - from);
      cursor_ = from;
      return false;
    }
    case Edit::kUp:
      if (history_index_ > 0) recall(history, history_index_ - 1);
      return false;
    case Edit::kDown:
      if (history_index_ < history.size()) recall(history, history_index_ + 1);
      return false;
    case Edit::kEnter:
    case Edit::kNothing:
      return false;
  }
  return false;
}

// Index history.size() is the line being typed, kept while older ones are shown.
void LineEditor::recall(const History& history, std::size_t index) {
  if (history_index_ == history.size()) draft_ = text_;
  history_index_ = index;
  text_ = index == history.size() ? draft_ : history.line(index);
  cursor_ = text_.size();
}

std::size_t LineEditor::previous_start(std::size_t index) const {
  std::size_t start = 0;
  for (const Cell& cell : layout(text_)) {
    if (cell.start >= index) break;
    start = cell.start;
  }
  return start;
}

std::size_t LineEditor::next_start(std::size_t index) const {
  for (const Cell& cell : layout(text_)) {
    if (cell.start > index) return cell.start;
  }
  return text_.size();
}

std::size_t LineEditor::character_start(std::size_t index) const {
  std::size_t start = 0;
  for (const Cell& cell : layout(text_)) {
    if (cell.start > index) break;
    start = cell.start;
  }
  return index >= text_.size() ? index : start;
}

// Control characters show as ^X (C1 controls as M-^X); a byte that begins no
// valid character is shown as it came, one column. Columns follow the
// locale's widths, and a combining mark joins the character before it.
std::vector<LineEditor::Cell> LineEditor::layout(const std::string& text) const {
  std::vector<Cell> cells;
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    char32_t code = byte;
    std::size_t length = byte < 0x80 ? 1 : utf8_length(std::string_view(text).substr(i), code);
    Cell cell;
    cell.start = i;
    if (length == 0) {
      cell.glyph.assign(1, text[i]);
      cell.width = 1;
      length = 1;
    } else if (code < 0x20 || code == key::kDelete) {
      cell.glyph = caret_form(byte);
      cell.width = 2;
    } else if (code >= 0x80 && code < 0xA0) {
      cell.glyph = "M-" + caret_form(static_cast<unsigned char>(code - 0x80));
      cell.width = cell.glyph.size();
    } else {
      cell.glyph = text.substr(i, length);
      int width = widths_.of(code);
      if (width == 0 && !cells.empty()) {
        cells.back().glyph += cell.glyph;
        i += length;
        continue;
      }
      // A mark with nothing before it goes on a blank of its own, not on the prompt.
      if (width == 0) cell.glyph.insert(0, 1, ' ');
      cell.width = width == 2 ? 2 : 1;
      cell.wide = width == 2;
    }
    i += length;
    cells.push_back(std::move(cell));
  }
  std::size_t at = start_;
  for (Cell& cell : cells) {
    cell.padded = cell.wide && at % width_ == width_ - 1;
    if (cell.padded) ++at;
    cell.at = at;
    at += cell.width;
  }
  return cells;
}

std::size_t LineEditor::end_of(const std::vector<Cell>& cells) const {
  return cells.empty() ? start_ : cells.back().at + cells.back().width;
}

std::size_t LineEditor::cursor_position(const std::vector<Cell>& cells) const {
  for (const Cell& cell : cells) {
    if (cell.start >= cursor_) return cell.at;
  }
  return end_of(cells);
}

// Read at every key, so a window resized in the middle of a line is
// followed. The terminal is taken to keep its rows as they were (cut or
// widened, not wrapped anew): the line is shown again from where it began.
bool LineEditor::follow_width() {
  std::size_t width = std::max<std::size_t>(terminal_.columns(), 2);
  if (width == width_) return false;
  std::string out;
  if (at_ / width_ > 0) out = csi(at_ / width_, 'A');
  out += '\r';
  width_ = width;
  if (start_ < width_) {
    if (start_ > 0) out += csi(start_, 'C');
  } else {
    // The prompt no longer fits on its row: the line starts the next one.
    out += '\n';
    start_ = 0;
  }
  out += "\x1b[J";
  terminal_.write(out);
  at_ = start_;
  shown_.clear();
  return true;
}

// Rewrites the screen from the first cell that changed, erases what the line
// no longer covers and puts the cursor in place. The cursor is never left at
// the right margin waiting to wrap, where terminals differ.
void LineEditor::show() {
  std::vector<Cell> cells = layout(text_);
  std::size_t cursor_at = cursor_position(cells);
  std::size_t same = 0;
  while (same < shown_.size() && same < cells.size() && shown_[same].glyph == cells[same].glyph &&
         shown_[same].at == cells[same].at)
    ++same;
  if (same == shown_.size() && same == cells.size()) {
    move_to(cursor_at);
    return;
  }
  std::size_t old_end = end_of(shown_);
  move_to(same == 0 ? start_ : cells[same - 1].at + cells[same - 1].width);
  std::string out;
  for (std::size_t i = same; i < cells.size(); ++i) {
    if (cells[i].padded) out += ' ';
    out += cells[i].glyph;
  }
  at_ = end_of(cells);
  if (!out.empty() && at_ % width_ == 0) out += "\r\n";
  if (old_end > at_) {
    if (old_end < (at_ / width_ + 1) * width_) {
      out.append(old_end - at_, ' ');
      at_ = old_end;
    } else {
      out += "\x1b[J";
    }
  }
  terminal_.write(out);
  shown_ = std::move(cells);
  move_to(cursor_at);
}

void LineEditor::move_to(std::size_t target) {
  if (target == at_) return;
  std::size_t row = at_ / width_, column = at_ % width_;
  std::size_t target_row = target / width_, target_column = target % width_;
  std::string out;
  if (row != target_row) {
    out = row > target_row ? csi(row - target_row, 'A') : csi(target_row - row, 'B');
    out += '\r';
    if (target_column > 0) out += csi(target_column, 'C');
  } else if (target_column < column) {
    out.assign(column - target_column, '\b');
  } else {
    // Forward along the row by writing what the screen already shows there.
    for (const Cell& cell : shown_) {
      if (cell.at < at_ || cell.at >= target) continue;
      if (cell.padded && cell.at > at_) out += ' ';
      out += cell.glyph;
    }
    if (end_of(shown_) < target) out = csi(target_column - column, 'C');
  }
  terminal_.write(out);
  at_ = target;
}

void LineEditor::end_line() {
  move_to(end_of(shown_));
  // A line that ends at the right margin has already moved to the next row.
  bool wrapped = at_ > 0 && at_ % width_ == 0 && !shown_.empty();
  if (!wrapped) terminal_.write("\n");
  at_ = 0;
}

}  // namespace qnet
