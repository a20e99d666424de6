// A keyboard line at a terminal: the one-key commands, and for every other
// line cursor movement, insertion, erasing and the history, with the screen
// kept showing the line as it is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "console/characters.h"
#include "console/history.h"
#include "platform/terminal.h"

namespace qnet {

struct TypedLine {
  // Without the Enter that ended it; for a one-key command its one character.
  std::string text;
  bool one_key = false;
  // The line ended because it could take no more: its last byte filled it,
  // or the next character would have passed the limit (and was dropped).
  bool full = false;
};

class LineEditor {
 public:
  LineEditor(Terminal& terminal, std::size_t line_limit);

  // Reads the keys of one line; the cursor stands at start_column of the
  // screen. Throws EndOfInput when the keys run out. Ctrl-C leaves the cursor
  // after the line before the interrupt goes on.
  TypedLine read_line(const History& history, std::size_t start_column);

  // The cursor's column on the screen, for a line that Ctrl-C cut short.
  std::size_t column() const { return at_ % width_; }

  // For an Esc read outside a line (between training passes, at "More?"):
  // takes the rest of a cursor key's sequence if it came with the Esc, and
  // says whether there was one. A key that came instead is kept for the line.
  bool swallow_sequence();

 private:
  enum class Edit {
    kInsert,
    kEnter,
    kBackspace,
    kDelete,
    kLeft,
    kRight,
    kHome,
    kEnd,
    kClearLine,
    kClearToEnd,
    kDeleteWord,
    kUp,
    kDown,
    kNothing,
  };
  struct Key {
    Edit edit = Edit::kNothing;
    // The bytes to insert: one character.
    std::string text;
    // The key's code when it came as one code, else -1.
    int code = -1;
  };
  // One character, with the combining marks after it, as the screen shows
  // it: at is its first column counted from the start of the screen row where
  // the line begins; padded when a wide character that would not fit at the
  // end of a row starts the next one, after a blank.
  struct Cell {
    std::size_t start = 0;
    std::string glyph;
    std::size_t width = 0;
    std::size_t at = 0;
    bool padded = false;
    bool wide = false;
  };

  int next_code();
  Key next_key();
  Key escape_sequence();
  // Whether the key stored a character.
  bool apply(const Key& key, const History& history);
  void recall(const History& history, std::size_t index);
  std::size_t previous_start(std::size_t index) const;
  std::size_t next_start(std::size_t index) const;
  // The start of the character that the byte at index belongs to.
  std::size_t character_start(std::size_t index) const;

  std::vector<Cell> layout(const std::string& text) const;
  std::size_t end_of(const std::vector<Cell>& cells) const;
  std::size_t cursor_position(const std::vector<Cell>& cells) const;
  // Takes a new width of the terminal; whether the line must be shown anew.
  bool follow_width();
  void show();
  void move_to(std::size_t target);
  void end_line();

  Terminal& terminal_;
  std::size_t line_limit_;
  CharacterWidths widths_;
  std::optional<int> pushed_back_;

  std::string text_;
  std::size_t cursor_ = 0;
  // Whether a key has put a character into the line: until then a one-key
  // command still acts at once.
  bool typed_ = false;
  std::size_t history_index_ = 0;
  std::string draft_;

  // The screen: the line's cells as shown, the terminal's width, and the
  // cursor counted in columns from the start of the screen row where the line
  // begins (so start_ is the column after the prompt).
  std::vector<Cell> shown_;
  std::size_t width_ = 80;
  std::size_t start_ = 0;
  std::size_t at_ = 0;
};

}  // namespace qnet
