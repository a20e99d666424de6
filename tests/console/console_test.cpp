// The character reader over command files and the keyboard, the input stack,
// and paged output.
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/signals.h"
#include "support/fakes.h"

namespace qnet::testing {
namespace {

// Every line of the current input up to its end, each with its line feed.
std::vector<std::string> read_lines(Console& console) {
  std::vector<std::string> lines;
  std::string line;
  for (int c = console.next_char(); c != -1; c = console.next_char()) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    }
  }
  EXPECT_EQ(line, "") << "a line without its line feed";
  return lines;
}

// One line from the keyboard, its line feed included.
std::string read_line(Console& console) {
  std::string line;
  int c;
  do {
    c = console.next_char();
    line.push_back(static_cast<char>(c));
  } while (c != '\n');
  return line;
}

TEST(FileLines, AreReadAsDosText) {
  const std::string a256(256, 'a');
  struct Case {
    std::string file;
    std::vector<std::string> lines;
    std::string shown;
  };
  const Case cases[] = {
      {"ab\r\ncd\r\n", {"ab\n", "cd\n"}, ""},
      {"a\rb\r\r\n", {"ab\n"}, ""},
      {"a\tb\t\n", {"a b \n"}, ""},
      {"ab\x1a"
       "cd\nef\n",
       {"ab\n"},
       ""},
      {"ab\n\x1a"
       "cd\n",
       {"ab\n"},
       ""},
      {"\x1a", {}, ""},
      {"", {}, ""},
      {"last", {"last\n"}, ""},
      {"\n\n", {"\n", "\n"}, ""},
      {std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}, ""},
      // 256 characters are a whole line; a line feed right after them ends it.
      {a256 + "\nb\n", {a256 + "\n", "b\n"}, "line too long\n"},
      {a256, {a256 + "\n"}, "line too long\n"},
      {a256 + "\r\nb\n", {a256 + "\n", "b\n"}, "line too long\n"},
      {std::string(255, 'a') + "\t\n", {std::string(255, 'a') + " \n"}, "line too long\n"},
      // The 257th is lost; the rest of the physical line comes as the next one.
      {a256 + "X" + std::string(43, 'c') + "\n",
       {a256 + "\n", std::string(43, 'c') + "\n"},
       "line too long\n"},
      {a256 + "X" + a256 + "Y" + "c\n",
       {a256 + "\n", a256 + "\n", "c\n"},
       "line too long\nline too long\n"},
  };
  for (const Case& c : cases) {
    Session session;
    session.host.files["f"] = c.file;
    Console& console = session.state.console;
    ASSERT_EQ(console.push_input_file("f"), 1);
    EXPECT_EQ(console.next_char(), '\n') << "the push empties the current line";
    EXPECT_EQ(read_lines(console), c.lines) << "file \"" << c.file << "\"";
    EXPECT_EQ(session.terminal.output, c.shown);
  }
}

TEST(FileLines, TheEndConsumesNothing) {
  Session session;
  session.host.files["f"] = "ab";
  Console& console = session.state.console;
  console.push_input_file("f");
  read_lines(console);
  EXPECT_EQ(console.next_char(), -1);
  console.unread_char();
  EXPECT_EQ(console.next_char(), -1);
  console.pop_input_file();
  EXPECT_TRUE(console.at_keyboard());
}

TEST(FileLines, WithEchoAreShownOnce) {
  Session session;
  session.state.settings.echo = '+';
  session.host.files["f"] = "m 2\nn\n";
  session.state.console.push_input_file("f");
  read_lines(session.state.console);
  EXPECT_EQ(session.terminal.output, "m 2\nn\n");
}

TEST(Keyboard, FirstKeysMakeOneKeyCommands) {
  struct Case {
    std::string keys;
    std::string line;
    // A control character is shown as ^X, as inside a line.
    std::string shown;
  };
  const Case cases[] = {
      {"?", "?\n", "?\n"},
      {"@", "@\n", "@\n"},
      {"A", "A\n", "A\n"},
      {"Z", "Z\n", "Z\n"},
      {"\x02", "b\n", "b\n"},
      {"\t", "i\n", "i\n"},
      {"\x12", "r\n", "r\n"},
      {"\r", "\r\n", "^M\n"},
      {"\b", "\b\n", "^H\n"},
      {"\x04", "\x04\n", "^D\n"},
      {"\x1a", "\x1a\n", "^Z\n"},
      {"\x01", "\x01\n", "^A\n"},
      {std::string(1, '\0'), std::string("\0\n", 2), "^@\n"},
  };
  for (const Case& c : cases) {
    // The keys after the first are not read.
    Session session(c.keys + "xyz", true);
    EXPECT_EQ(read_line(session.state.console), c.line) << "key " << int(c.keys[0]);
    EXPECT_EQ(session.terminal.output, c.shown);
  }
}

TEST(Keyboard, OtherFirstKeysStartAnEditedLine) {
  const std::string a255(255, 'a');
  struct Case {
    std::string keys;
    std::string line;
    std::string shown;
  };
  const Case cases[] = {
      {"m 4 3 2\r", "m 4 3 2\n", "m 4 3 2\n"},
      // Just outside the one-key codes: 62 ('>') and 91 ('['). Esc (27) begins
      // a key's sequence and never enters the line: alone it is dropped.
      {">x\r", ">x\n", ">x\n"},
      {"[x\r", "[x\n", "[x\n"},
      {"\x1bn\r", "n\n", "n\n"},
      // Backspace erases; on an empty line it does nothing.
      {"ab\b\bx\r", "x\n", "ab\b \b\b \bx\n"},
      {"a\b\b\bq\r", "q\n", "a\b \bq\n"},
      {"a\b\r", "\n", "a\b \b\n"},
      // Inside a line Tab, capitals and control keys are kept as typed; the
      // screen shows a control key as ^ and its letter.
      {"a\tB\x02\r", "a\tB\x02\n", "a^IB^B\n"},
      // The 256th character ends the line at once; the screen wraps the line
      // at its width, 80 here.
      {"m" + a255 + "zz\r", "m" + a255 + "\n",
       "m" + std::string(79, 'a') + "\r\n" + std::string(80, 'a') + "\r\n" + std::string(80, 'a') +
           "\r\n" + std::string(16, 'a') + "\nline too long\n"},
  };
  for (const Case& c : cases) {
    Session session(c.keys, true);
    EXPECT_EQ(read_line(session.state.console), c.line) << "keys \"" << c.keys << "\"";
    EXPECT_EQ(session.terminal.output, c.shown) << "keys \"" << c.keys << "\"";
  }
}

TEST(Keyboard, WithEchoALineIsShownTwice) {
  Session session("n 1\rB", true);
  session.state.settings.echo = '+';
  read_line(session.state.console);
  read_line(session.state.console);
  EXPECT_EQ(session.terminal.output, "n 1\nn 1\nB\nB\n");
}

TEST(Keyboard, TheEndOfItsInputEndsTheProgram) {
  Session session("ab", true);
  EXPECT_THROW(read_line(session.state.console), EndOfInput);
}

TEST(PipedInput, IsReadLikeAFileAndShownAsTyped) {
  const std::string a256(256, 'a');
  struct Case {
    std::string input;
    char echo;
    std::vector<std::string> lines;
    std::string shown;
  };
  const Case cases[] = {
      {"ab\r\nc\td\n", '-', {"ab\n", "c d\n"}, "ab\nc d\n"},
      // No one-key commands and no editing.
      {"?x\n\x02\n\b\n", '-', {"?x\n", "\x02\n", "\b\n"}, "?x\n\x02\n\b\n"},
      {"last", '-', {"last\n"}, "last\n"},
      {"n\n", '+', {"n\n"}, "n\nn\n"},
      // The line is shown before "line too long", as typing comes first.
      {a256 + "Xc\n", '-', {a256 + "\n", "c\n"}, a256 + "\nline too long\n" + "c\n"},
      {a256 + "\n", '+', {a256 + "\n"}, a256 + "\nline too long\n" + a256 + "\n"},
  };
  for (const Case& c : cases) {
    Session session(c.input);
    session.state.settings.echo = c.echo;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < c.lines.size(); ++i)
      lines.push_back(read_line(session.state.console));
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(session.terminal.output, c.shown);
    EXPECT_THROW(session.state.console.next_char(), EndOfInput);
  }
}

TEST(InputStack, AMissingFileIsReportedAndTheInputStays) {
  Session session("xy\n");
  Console& console = session.state.console;
  EXPECT_EQ(console.push_input_file("nofile"), 0);
  EXPECT_EQ(session.terminal.output, "cannot open:  nofile\n");
  EXPECT_TRUE(console.at_keyboard());
  EXPECT_EQ(console.next_char(), '\n');
  EXPECT_EQ(console.next_char(), 'x');
}

TEST(InputStack, APushOrPopDropsTheRestOfTheLineAndTheLowerFileGoesOnAtItsNextLine) {
  Session session;
  session.host.files["outer"] = "abc\ndef\n";
  session.host.files["inner"] = "zz\n";
  Console& console = session.state.console;
  console.push_input_file("outer");
  EXPECT_EQ(console.next_char(), '\n');
  EXPECT_EQ(console.next_char(), 'a');
  console.push_input_file("inner");
  EXPECT_EQ(read_lines(console), (std::vector<std::string>{"\n", "zz\n"}));
  console.pop_input_file();
  EXPECT_EQ(read_lines(console), (std::vector<std::string>{"\n", "def\n"}));
  // Even a failed push empties the line.
  Session again;
  again.host.files["outer"] = "abc\ndef\n";
  again.state.console.push_input_file("outer");
  again.state.console.next_char();
  again.state.console.next_char();
  again.state.console.push_input_file("nofile");
  EXPECT_EQ(read_lines(again.state.console), (std::vector<std::string>{"\n", "def\n"}));
}

TEST(InputStack, HoldsNineFilesOverTheKeyboard) {
  Session session;
  Console& console = session.state.console;
  for (char k = '1'; k <= '9'; ++k) {
    std::string name(1, k);
    session.host.files[name] = name + "\n";
    EXPECT_EQ(console.push_input_file(name), 1);
  }
  session.host.files["10"] = "10\n";
  EXPECT_EQ(console.push_input_file("10"), 0);
  // The open comes first: a missing file is "cannot open" even on a full stack.
  EXPECT_EQ(console.push_input_file("nofile"), 0);
  EXPECT_EQ(session.terminal.output, "can't stack up any more files\ncannot open:  nofile\n");
  EXPECT_EQ(console.level(), 9);
  EXPECT_EQ(read_lines(console), (std::vector<std::string>{"\n", "9\n"}));
}

TEST(InputStack, APopAtTheKeyboardOnlyComplains) {
  Session session;
  session.state.console.pop_input_file();
  EXPECT_EQ(session.terminal.output, "\nunexpected EOF:  to quit the program, type q\n");
  EXPECT_TRUE(session.state.console.at_keyboard());
}

TEST(UnexpectedText, IsTheRestOfTheLineFromTheLastCharacterRead) {
  Session session;
  session.host.files["f"] = "abc def\nnext\n";
  Console& console = session.state.console;
  console.push_input_file("f");
  console.next_char();
  console.next_char();
  console.next_char();
  console.report_unexpected_text();
  EXPECT_EQ(session.terminal.output, "unexpected text:  bc def\n");
  EXPECT_EQ(console.next_char(), '\n');
  EXPECT_EQ(console.next_char(), 'n');
}

// Lines "L<from>" to "L<to>". Appended: GCC 12 warns falsely about
// "text" + std::to_string().
std::string numbered(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i)
    text.append("L").append(std::to_string(i)).append("\n");
  return text;
}

// Forty numbered lines printed in one call, answered with the given keys.
struct Paged {
  std::string shown;
  int result;
  std::int64_t count;
};
Paged page_forty(const std::string& keys, int lines_per_page = 24, bool can_page = true) {
  Session session(keys, true, can_page);
  session.state.settings.lines_per_page = lines_per_page;
  int result = session.state.console.page_out(numbered(1, 40));
  return {session.terminal.output, result, session.state.console.page_line_count};
}

TEST(PageOut, MoreIsAnsweredByEachKey) {
  struct Case {
    std::string keys;
    int lines_per_page;
    std::string shown;
    int result;
  };
  const Case cases[] = {
      {" ", 24, numbered(1, 24) + kMoreShown + numbered(25, 40), 0},
      {"Q", 24, numbered(1, 24) + kMoreShown + numbered(25, 40), 0},
      {"C", 24, numbered(1, 24) + kMoreShown + numbered(25, 40), 0},
      {"\r ", 24, numbered(1, 24) + kMoreShown + numbered(25, 25) + kMoreShown + numbered(26, 40),
       0},
      {"\x04 ", 24, numbered(1, 24) + kMoreShown + numbered(25, 36) + kMoreShown + numbered(37, 40),
       0},
      // Half of an odd page is rounded down: 12 lines are left of 25.
      {"\x04 ", 25, numbered(1, 25) + kMoreShown + numbered(26, 38) + kMoreShown + numbered(39, 40),
       0},
      {"c", 10, numbered(1, 10) + kMoreShown + numbered(11, 40), 0},
      {"q", 24, numbered(1, 24) + kMoreShown, 1},
      {"  q", 10,
       numbered(1, 10) + kMoreShown + numbered(11, 20) + kMoreShown + numbered(21, 30) + kMoreShown,
       1},
  };
  for (const Case& c : cases) {
    Paged paged = page_forty(c.keys, c.lines_per_page);
    EXPECT_EQ(paged.shown, c.shown) << "keys \"" << c.keys << "\"";
    EXPECT_EQ(paged.result, c.result) << "keys \"" << c.keys << "\"";
  }
  // After q the count stays where the prompt came.
  EXPECT_EQ(page_forty("q").count, 24);
  EXPECT_EQ(page_forty("c", 10).count, -32767 + 30);
}

TEST(PageOut, NoPromptWithoutPagingOrATerminal) {
  for (Paged paged : {page_forty("", 0), page_forty("", 24, false)}) {
    EXPECT_EQ(paged.shown, numbered(1, 40));
    EXPECT_EQ(paged.count, 40) << "the lines are still counted";
  }
}

TEST(PageOut, OnlyLineFeedsCountAndTheCountRunsAcrossCalls) {
  Session session("  ", true, true);
  session.state.settings.lines_per_page = 2;
  Console& console = session.state.console;
  console.page_out("a\n");
  console.page_out("b");
  console.page_out("c");
  EXPECT_EQ(session.terminal.output, "a\nbc");
  console.page_out("\nd\ne\n");
  EXPECT_EQ(session.terminal.output, "a\nbc\n" + kMoreShown + "d\ne\n" + kMoreShown);
}

TEST(PageOut, CtrlCAtMoreAbandonsTheText) {
  Session session("", true, true);
  session.terminal.add_keys({kInterruptKey});
  session.state.settings.lines_per_page = 2;
  EXPECT_THROW(session.state.console.page_out("1\n2\n3\n"), Interrupted);
  EXPECT_EQ(session.terminal.output, "1\n2\nMore?");
  clear_interrupt();
}

TEST(CopyFile, HoldsTheOutputAndTheTypedLinesButNoMorePrompts) {
  Session session("m 2\r  ", true, true);
  Settings& settings = session.state.settings;
  Console& console = session.state.console;
  settings.lines_per_page = 2;
  settings.copy_switch = '+';
  ASSERT_TRUE(console.open_copy_file());
  session.host.files["f"] = "from file\n";
  read_line(console);
  console.page_out("1\n2\n3\n");
  // A file line is copied only while echo is on.
  console.push_input_file("f");
  read_lines(console);
  console.close_copy_file();
  EXPECT_EQ(session.host.files["copy"], "m 2\n1\n2\n3\n");
  EXPECT_EQ(session.terminal.output, "m 2\n1\n2\n" + kMoreShown + "3\n");
}

// A copy file that cannot be written (a full disk) is given up at once: one
// message, before the next prompt or as the program ends, and the F screen
// shows copying off.
TEST(CopyFile, AFailedWriteStopsCopyingWithOneMessage) {
  struct Case {
    const char* name;
    MemoryHost::WriteFault fault;
    std::string input;
    // What the message stands in.
    std::string around;
  };
  const std::string message = "cannot write: copy\n";
  const Case cases[] = {
      {"the first prompt", {.at = 1}, "f c +\nF\nq\n", "f c +\n" + message + kPrompt + "F\n"},
      {"a listing", {.at = 200}, "f c +\n?\nF\nq\n", "\n" + message + kPrompt + "F\n"},
      {"the close", {.commit = true}, "f c +\nF\nq\n", kPrompt + "q\n" + message},
  };
  for (const Case& c : cases) {
    MemoryHost host;
    host.write_faults["copy"] = c.fault;
    const std::string screen = run_program_with(host, c.input);
    EXPECT_NE(screen.find(c.around), std::string::npos) << c.name << ": " << screen;
    EXPECT_EQ(screen.find(message), screen.rfind(message)) << c.name;
    const bool lost_at_once = !c.fault.commit;
    EXPECT_EQ(screen.find("f c -") != std::string::npos, lost_at_once) << c.name;
  }
}

}  // namespace
}  // namespace qnet::testing
