// The argument readers, each case read once from a command file (complaints
// name the command) and once typed (they end with a line feed alone).
#include "console/args.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "support/fakes.h"

namespace qnet::testing {
namespace {

// The complaint as it reads at the keyboard.
std::string at_keyboard(std::string message, char letter) {
  std::string tail = std::string(" in ") + letter + " command\n";
  if (message.size() >= tail.size() && message.ends_with(tail)) {
    message.replace(message.size() - tail.size(), tail.size(), "\n");
  }
  return message;
}

struct Outcome {
  double value;
  int arg_error;
  std::string shown;
  int next;  // the character read after the call
};

// Runs read on input from a file, or typed; for typed input the shown text
// starts with the typed lines themselves. A typed case must use up all its
// lines, so that nothing else is shown before the reader's complaint.
Outcome run_reader(const std::string& input, bool from_file,
                   const std::function<double(State&)>& read, bool reading_patterns = false) {
  Session session(from_file ? "" : input);
  State& state = session.state;
  if (from_file) {
    session.host.files["f"] = input;
    state.console.push_input_file("f");
  }
  state.reading_patterns = reading_patterns;
  double value = read(state);
  Outcome outcome{value, state.arg_error, session.terminal.output, 0};
  try {
    outcome.next = state.console.next_char();
  } catch (const EndOfInput&) {
    outcome.next = -1;
  }
  return outcome;
}

struct Case {
  std::string input;
  double value;
  int arg_error;
  std::string shown;  // as from a file
  int next;
  bool file_only = false;  // the end of a file cannot be typed
};

void check(const Case& c, char letter, const std::function<double(State&)>& read,
           bool reading_patterns = false) {
  Outcome file = run_reader(c.input, true, read, reading_patterns);
  EXPECT_EQ(file.value, c.value) << "from a file: \"" << c.input << "\"";
  EXPECT_EQ(file.arg_error, c.arg_error) << "from a file: \"" << c.input << "\"";
  EXPECT_EQ(file.shown, c.shown) << "from a file: \"" << c.input << "\"";
  EXPECT_EQ(file.next, c.next) << "from a file: \"" << c.input << "\"";
  if (c.file_only) return;
  Outcome typed = run_reader(c.input, false, read, reading_patterns);
  EXPECT_EQ(typed.value, c.value) << "typed: \"" << c.input << "\"";
  EXPECT_EQ(typed.arg_error, c.arg_error) << "typed: \"" << c.input << "\"";
  EXPECT_EQ(typed.shown, c.input + at_keyboard(c.shown, letter)) << "typed: \"" << c.input << "\"";
}

TEST(ReadIntArg, ReadsChecksAndComplains) {
  const Case cases[] = {
      {"  12 34\n", 12, 0, "", ' '},
      {"7\n", 7, 0, "", '\n'},
      {"12abc\n", 12, 0, "", 'a'},
      // Minus signs may repeat and stand apart from the number.
      {"--3\n", 3, 0, "", '\n'},
      {"- 3\n", -3, 1, "out of range value: -3 in r command\n", '\n'},
      {"-5\n", -5, 1, "out of range value: -5 in r command\n", '\n'},
      {"0\n", 0, 1, "out of range value: 0 in r command\n", '\n'},
      {"32767\n", 32767, 0, "", '\n'},
      {"32768\n", 32768, 1, "out of range value: 32768 in r command\n", '\n'},
      // Beyond 32 bits the magnitude stays at 2147483647.
      {"99999999999999999999\n", INT_MAX, 1, "out of range value: 2147483647 in r command\n", '\n'},
      {"-99999999999999999999\n", -INT_MAX, 1, "out of range value: -2147483647 in r command\n",
       '\n'},
      // A comment ends its line; the number may stand on a later one.
      {"* a note\n7\n", 7, 0, "", '\n'},
      {"\n\n   \n 7\n", 7, 0, "", '\n'},
      {"*\n* 5\n\n8\n", 8, 0, "", '\n'},
      {"+5\n", 0, 1, "unexpected text:  +5\n", '\n'},
      {"a5\n", 0, 1, "unexpected text:  a5\n", '\n'},
      {"-+5\n", 0, 1, "unexpected text:  +5\n", '\n'},
      // A '.' may begin a number, but no digits follow it here.
      {".5\n", 0, 1, "out of range value: 0 in r command\n", '.'},
      // A stop letter gives 0 and stays unread; '}' and the end of a file are
      // left to the caller.
      {"x\n", 0, 1, "out of range value: 0 in r command\n", 'x'},
      {"}\n", 0, 3, "", '\n'},
      {"- }\n", 0, 3, "", '\n'},
      {"", 0, 2, "", -1, true},
      {"* only a comment", 0, 2, "", -1, true},
      {"\n  \n", 0, 2, "", -1, true},
  };
  for (const Case& c : cases)
    check(c, 'r', [](State& state) { return read_int_arg(state, 1, 32767, 'r'); });
}

TEST(ReadIntArg, StopLettersMeanNoNumber) {
  for (char letter : {'X', 'x', 's', 'd', 'h', 'H'}) {
    std::string input = std::string(1, letter) + "\n";
    check({input, 0, 0, "", letter}, 's',
          [](State& state) { return read_int_arg(state, 0, 32767, 's'); });
  }
}

TEST(ReadIntArg, ATabTypedAtTheKeyboardIsNoBlank) {
  Session session(" \t7\r", true);
  EXPECT_EQ(read_int_arg(session.state, 1, 9, 'r'), 0);
  EXPECT_EQ(session.state.arg_error, 1);
  // The screen shows the Tab in the line as ^I.
  EXPECT_EQ(session.terminal.output, " ^I7\nunexpected text:  \t7\n");
}

TEST(ReadRealArg, ReadsChecksAndComplains) {
  const Case cases[] = {
      {"0.7\n", 0.7f, 0, "", '\n'},
      {"  7\n", 7.0f, 0, "", '\n'},
      {"1e-3\n", 0.001f, 0, "", '\n'},
      {"2.5E2\n", 250.0f, 0, "", '\n'},
      {"--2.5\n", 2.5f, 0, "", '\n'},
      // The longest leading part that forms a number; the rest of the
      // collected text is dropped, the first other character stays.
      {"1.5abc\n", 1.5f, 0, "", 'a'},
      {"0.5-0.3\n", 0.5f, 0, "", '\n'},
      {"1e\n", 1.0f, 0, "", '\n'},
      {"1e+\n", 1.0f, 0, "", '\n'},
      {"3.4e38\n", 3.4e38f, 0, "", '\n'},
      {".\n", 0, 1, "bad real value\n", '\n'},
      {"-.e5\n", 0, 1, "bad real value\n", '\n'},
      // Beyond the float range a value cannot be stored.
      {"1e39\n", 0, 1, "bad real value\n", '\n'},
      // Just above the largest float, though a float would round it down.
      {"3.4028235e38\n", 0, 1, "bad real value\n", '\n'},
      {"3.4028234e38\n", 3.4028234e38f, 0, "", '\n'},
      {"-1e39\n", 0, 1, "bad real value\n", '\n'},
      {"1e400\n", 0, 1, "bad real value\n", '\n'},
      {"-0.7\n", 0, 1, "erroneous value: -0.700000 in e command\n", '\n'},
      {"0\n", 0, 0, "", '\n'},
      {"* later\n0.25\n", 0.25f, 0, "", '\n'},
      {"+1\n", 0, 1, "unexpected text:  +1\n", '\n'},
      // Outside pattern reading a stop letter is no value and no complaint.
      {"x\n", 0, 0, "", 'x'},
      {"s\n", 0, 0, "", 's'},
      {"}\n", 0, 3, "", '\n'},
      {"", 0, 2, "", -1, true},
  };
  for (const Case& c : cases)
    check(c, 'e', [](State& state) { return read_real_arg(state, Limit::kIncluded, 0.0, 'e'); });
}

TEST(ReadRealArg, ModeZeroExcludesTheLimit) {
  auto read = [](State& state) { return read_real_arg(state, Limit::kExcluded, -32767.0, 'f'); };
  check({"-32767\n", 0, 1, "erroneous value: -32767.000000 in f command\n", '\n'}, 'f', read);
  check({"-32766.5\n", -32766.5f, 0, "", '\n'}, 'f', read);
}

TEST(ReadRealArg, WhileReadingPatternsXIsTheXValue) {
  auto read = [](State& state) {
    state.settings.x_value = 0.25f;
    return read_real_arg(state, Limit::kIncluded, -32767.0, 'r');
  };
  const Case cases[] = {
      {"x\n", 0.25f, 0, "", '\n'},
      // The sign is not applied to x.
      {"-x\n", 0.25f, 0, "", '\n'},
      {"xy\n", 0.25f, 0, "", 'y'},
      // Any other stop letter is no number at all here.
      {"s\n", 0, 1, "bad real value\n", 's'},
      {"X\n", 0, 1, "bad real value\n", 'X'},
      {"-40000\n", 0, 1, "erroneous value: -40000.000000 in r command\n", '\n'},
  };
  for (const Case& c : cases)
    check(c, 'r', read, true);
}

TEST(ReadCompressedValue, TakesOneCharacterAValue) {
  Session session;
  session.host.files["f"] = "1x0 * note\n  1\n}";
  State& state = session.state;
  state.console.push_input_file("f");
  state.settings.x_value = 0.75f;
  for (float expected : {1.0f, 0.75f, 0.0f, 1.0f}) {
    EXPECT_EQ(read_compressed_value(state), expected);
    EXPECT_EQ(state.arg_error, 0);
  }
  read_compressed_value(state);
  EXPECT_EQ(state.arg_error, 3);
  read_compressed_value(state);
  EXPECT_EQ(state.arg_error, 2);
  EXPECT_EQ(session.terminal.output, "");
}

TEST(ReadCompressedValue, AnyOtherCharacterIsUnexpected) {
  for (const std::string input : {"2 1\n", ".5\n", "-1\n", "X\n"}) {
    check({input, 0, 1, "unexpected text:  " + input, '\n'}, 'r',
          [](State& state) { return read_compressed_value(state); });
  }
}

TEST(ReadPatternValue, FollowsTheInputFormat) {
  Session session("1x 0.5\n");
  State& state = session.state;
  state.reading_patterns = true;
  float entry = -1.0f;
  read_pattern_value(state, entry, Limit::kIncluded, -32767.0, 'r', 'c');
  EXPECT_EQ(entry, 1.0f);
  read_pattern_value(state, entry, Limit::kIncluded, -32767.0, 'r', 'c');
  EXPECT_EQ(entry, state.settings.x_value);
  read_pattern_value(state, entry, Limit::kIncluded, -32767.0, 'r', 'r');
  EXPECT_EQ(entry, 0.5f);
}

TEST(ReadNameArg, TakesTheNameUpToABlankOrTheLineEnd) {
  struct NameCase {
    std::string line;
    std::string name;
    int next;
  };
  const NameCase cases[] = {
      {"rt  train  * note\n", "train", ' '},
      {"rt train\n", "train", '\n'},
      // A '*' right after the name belongs to it.
      {"rt train*x y\n", "train*x", ' '},
      {"rt   \n", "", '\n'},
      {"rt\n", "", '\n'},
  };
  for (const NameCase& c : cases) {
    Session session;
    session.host.files["f"] = c.line;
    State& state = session.state;
    state.console.push_input_file("f");
    state.take_char();
    state.take_char();
    state.take_char();
    // As a caller does: the blanks after the command word, then one back.
    state.skip_blanks();
    state.console.unread_char();
    EXPECT_EQ(read_name_arg(state), c.name) << c.line;
    EXPECT_EQ(state.console.next_char(), c.next) << c.line;
  }
  // A Tab typed at the keyboard is part of a name.
  Session typed("rt a\tb c\r", true);
  typed.state.take_char();
  typed.state.take_char();
  typed.state.skip_blanks();
  typed.state.console.unread_char();
  EXPECT_EQ(read_name_arg(typed.state), "a\tb");
}

}  // namespace
}  // namespace qnet::testing
