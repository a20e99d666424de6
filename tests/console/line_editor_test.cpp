// The typed line on screens of every width: whatever the keys did, the screen
// shows the prompt and the line as it is, wrapped at the right margin.
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "support/screen_model.h"

namespace qnet::testing {
namespace {

constexpr std::size_t kLineLimit = 256;
constexpr char kCtrlC = 3;

// Keys from a string, on a screen of the given width; Ctrl-C interrupts.
class ScreenTerminal final : public Terminal {
 public:
  ScreenTerminal(std::size_t width, std::string keys)
      : screen(width), width_(width), keys_(std::move(keys)) {}
  bool reads_keys() const override { return true; }
  bool can_page() const override { return true; }
  int read_key() override {
    if (next_ == keys_.size()) return -1;
    char key = keys_[next_++];
    if (key == kCtrlC) {
      raise_interrupt_for_test();
      check_interrupt();
    }
    return static_cast<unsigned char>(key);
  }
  bool key_waiting() override { return false; }
  long read_input(char*, std::size_t) override { return 0; }
  void write(std::string_view text) override { screen.write(text); }
  std::size_t columns() override { return width_; }

  ScreenModel screen;

 private:
  std::size_t width_;
  std::string keys_;
  std::size_t next_ = 0;
};

// The line as the screen shows it on the given width, one string for each
// column: a wide character fills two (the second empty) and starts the next
// row when only one is left; a combining mark joins the column before it.
std::vector<std::string> shown_columns(const std::string& prompt, const std::string& text,
                                       std::size_t width) {
  std::vector<std::string> columns;
  for (char c : prompt)
    columns.push_back(std::string(1, c));
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    std::string glyph = text.substr(i, length);
    i += length;
    if (byte < 0x20 || byte == 0x7f) {
      columns.push_back("^");
      columns.push_back(std::string(1, byte == 0x7f ? '?' : static_cast<char>(byte + 0x40)));
    } else if (glyph_width(glyph) == 0) {
      // With nothing before it in the line, on a blank of its own.
      if (columns.size() == prompt.size()) columns.push_back(" ");
      columns.back() += glyph;
    } else if (glyph_width(glyph) == 2) {
      if (columns.size() % width == width - 1) columns.push_back(" ");
      columns.push_back(glyph);
      columns.push_back("");
    } else {
      columns.push_back(glyph);
    }
  }
  return columns;
}

// Checks the screen's rows against the prompt and the line; the cursor
// stands at the given column of the line, counted from the prompt's start.
void expect_shown(const ScreenModel& screen, const std::string& prompt, const std::string& text,
                  std::size_t width, std::size_t cursor) {
  std::vector<std::string> columns = shown_columns(prompt, text, width);
  for (std::size_t row = 0; row * width < columns.size() || row == 0; ++row) {
    std::string expected;
    for (std::size_t i = row * width; i < columns.size() && i < (row + 1) * width; ++i)
      expected += columns[i];
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(screen.row(row), expected) << "row " << row;
  }
  EXPECT_EQ(screen.cursor_row(), cursor / width);
  EXPECT_EQ(screen.cursor_column(), cursor % width);
  EXPECT_EQ(screen.faults(), std::vector<std::string>{});
}

// Wide characters (CJK, emoji) and a combining acute accent among them.
const std::vector<std::string> kEditingKeys = {"\xe6\x97\xa5",
                                               "\xf0\x9f\x98\x80",
                                               "\xcc\x81",
                                               "a",
                                               "b",
                                               "z",
                                               " ",
                                               " ",
                                               "\xc3\xa9",
                                               "\x02",
                                               "\b",
                                               "\b",
                                               "\x1b[3~",
                                               "\x1b[D",
                                               "\x1b[D",
                                               "\x1b[C",
                                               "\x1b[H",
                                               "\x1b[F",
                                               "\x01",
                                               "\x05",
                                               "\x15",
                                               "\x0b",
                                               "\x17",
                                               "\x1b[A",
                                               "\x1b[B",
                                               "\x1b[5~"};

TEST(LineEditor, ShowsTheLineAsItIsWhateverTheKeysAndTheWidth) {
  History history;
  history.read("short\na longer line that runs over narrow screens\nx\n", kLineLimit);
  std::mt19937 random(7);
  for (std::size_t width : {80, 13, 7}) {
    for (std::size_t start : {std::size_t{0}, std::size_t{5}, width - 1}) {
      for (int trial = 0; trial < 150; ++trial) {
        std::string keys = "m";
        int count = static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i)
          keys += kEditingKeys[random() % kEditingKeys.size()];
        ScreenTerminal terminal(width, keys + "\r");
        std::string prompt(start, '>');
        terminal.screen.write(prompt);
        LineEditor editor(terminal, kLineLimit);
        TypedLine line = editor.read_line(history, start);
        SCOPED_TRACE("width " + std::to_string(width) + ", start " + std::to_string(start) +
                     ", keys " + ::testing::PrintToString(keys));
        ASSERT_FALSE(line.one_key);
        std::size_t end = shown_columns(prompt, line.text, width).size();
        // After Enter the cursor starts the row below the line.
        std::size_t next_row = end == 0 ? 1 : (end + width - 1) / width;
        expect_shown(terminal.screen, prompt, line.text, width, next_row * width);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(LineEditor, CtrlCLeavesTheCursorAfterTheLine) {
  for (std::size_t width : {80, 7}) {
    ScreenTerminal terminal(width, std::string("n 12345678\x1b[H\x1b[C") + kCtrlC);
    terminal.screen.write("> ");
    LineEditor editor(terminal, kLineLimit);
    History history;
    EXPECT_THROW(editor.read_line(history, 2), Interrupted);
    clear_interrupt();
    expect_shown(terminal.screen, "> ", "n 12345678", width, 12);
    EXPECT_EQ(editor.column(), 12 % width);
  }
}

TEST(LineEditor, ARecalledFullLineTakesNoMoreCharacters) {
  History history;
  history.read(std::string(kLineLimit, 'n') + "\n", kLineLimit);
  ScreenTerminal terminal(80, "\x1b[Axy\r");
  LineEditor editor(terminal, kLineLimit);
  EXPECT_EQ(editor.read_line(history, 0).text, std::string(kLineLimit, 'n'));
}

}  // namespace
}  // namespace qnet::testing
