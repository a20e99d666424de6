#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/fakes.h"

namespace qnet {
namespace {

using testing::kPrompt;
using testing::Session;

// The settings that f changes, compared as one.
struct FormatSettings {
  char bell, copy_switch, d_switch, echo, input_format, output_format, problem_type,
      running_message, summary;
  int lines_per_page;
  float x_value;
  std::array<int, 21> break_positions;

  explicit FormatSettings(const Settings& s)
      : bell(s.bell),
        copy_switch(s.copy_switch),
        d_switch(s.d_switch),
        echo(s.echo),
        input_format(s.input_format),
        output_format(s.output_format),
        problem_type(s.problem_type),
        running_message(s.running_message),
        summary(s.summary),
        lines_per_page(s.lines_per_page),
        x_value(s.x_value),
        break_positions(s.break_positions) {}
  bool operator==(const FormatSettings&) const = default;
};

// Readable in a failure message.
std::string describe(const FormatSettings& f) {
  std::ostringstream text;
  text << "switches ";
  for (char c : {f.bell, f.copy_switch, f.d_switch, f.echo, f.input_format, f.output_format,
                 f.problem_type, f.running_message, f.summary})
    text << c;
  text << " P " << f.lines_per_page << " x " << f.x_value << " B";
  for (int entry : f.break_positions)
    text << ' ' << entry;
  return text.str();
}

void set_breaks(Settings& s, std::vector<int> entries) {
  for (std::size_t k = 0; k < entries.size(); ++k)
    s.break_positions[k + 1] = entries[k];
}

// Back to the start values 10, 20, ..., 200.
void reset_breaks(Settings& s) {
  s.break_positions = Settings{}.break_positions;
}

struct FormatCase {
  std::string line;
  // What the line prints between its echo and the next prompt.
  std::string messages;
  // From the start values to what the line must leave.
  std::function<void(Settings&)> change = [](Settings&) {};
  // Applied before the line is read.
  std::function<void(Settings&)> before = [](Settings&) {};
};

void run_case(const FormatCase& c) {
  Session session(c.line + "\nq\n");
  c.before(session.state.settings);
  Settings expected = session.state.settings;
  // With echo on a line is shown a second time.
  std::string line_shown = c.line + (expected.echo == '+' ? "\n" + c.line + "\n" : "\n");
  c.change(expected);
  std::string out = session.run();
  std::string quit = expected.echo == '+' ? "q\nq\n" : "q\n";
  EXPECT_EQ(out, kPrompt + line_shown + c.messages + kPrompt + quit);
  EXPECT_EQ(describe(FormatSettings(session.state.settings)), describe(FormatSettings(expected)));
}

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.line;
}

class FormatCases : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatCases, PrintsAndSetsExactly) {
  run_case(GetParam());
}

const FormatCase kCases[] = {
    {"f", ""},
    {"f * note b+", ""},
    {"f o", "unexpected text:  \n"},
    {"f b+ c- e+", "",
     [](Settings& s) {
       s.bell = '+';
       s.echo = '+';
     }},
    {"fb+c-e+", "",
     [](Settings& s) {
       s.bell = '+';
       s.echo = '+';
     }},
    {"f   i   c o a p c R - s - d +", "",
     [](Settings& s) {
       s.input_format = 'c';
       s.output_format = 'a';
       s.problem_type = 'c';
       s.running_message = '-';
       s.summary = '-';
       s.d_switch = '+';
     }},
    {"f b+* e+", "", [](Settings& s) { s.bell = '+'; }},
    {"f b+ z e+", "unexpected text:  z e+\n", [](Settings& s) { s.bell = '+'; }},
    {"f r +", "unexpected text:  r +\n"},
    // The character that ends a list is passed over.
    {"f B+b+", "", [](Settings& s) { s.bell = '+'; }},
    {"f e z b+", "unexpected text:  z b+\n"},
    {"f c x", "unexpected text:  x\n"},
    {"f P 0", "", [](Settings& s) { s.lines_per_page = 0; }},
    {"f P32767", "", [](Settings& s) { s.lines_per_page = 32767; }},
    {"f P -1", "out of range value: -1\n"},
    {"f P 32768", "out of range value: 32768\n"},
    {"f P -1 b+", "out of range value: -1\n", [](Settings& s) { s.bell = '+'; }},
    {"f P 99999999999 b+", "out of range value: 2147483647\n", [](Settings& s) { s.bell = '+'; }},
    {"f P -99999999999", "out of range value: -2147483647\n"},
    {"f P +5 b+", "unexpected text:  +5 b+\n"},
    {"f P 12e+", "",
     [](Settings& s) {
       s.lines_per_page = 12;
       s.echo = '+';
     }},
    // x is a stop letter of the number reader: P takes 0, and x is read next.
    {"f P x 3", "",
     [](Settings& s) {
       s.lines_per_page = 0;
       s.x_value = 3.0f;
     }},
    {"f x -3.5", "", [](Settings& s) { s.x_value = -3.5f; }},
    {"f x -32767", "erroneous value: -32767.000000\n"},
    {"f x -32766.5 b+", "",
     [](Settings& s) {
       s.x_value = -32766.5f;
       s.bell = '+';
     }},
    {"f x . b+", "bad real value\n", [](Settings& s) { s.bell = '+'; }},
    {"f x 1e39", "bad real value\n"},
    {"f x abc", "unexpected text:  abc\n"},
    {"f B", "", reset_breaks,
     [](Settings& s) {
       set_breaks(s, {5, 6, 7});
     }},
    {"f B 5", "",
     [](Settings& s) {
       set_breaks(s, {5,   15,  25,  35,  45,  55,  65,  75,  85,  95,
                      105, 115, 125, 135, 145, 155, 165, 175, 185, 195});
     }},
    {"f B 3 8 8", "",
     [](Settings& s) {
       set_breaks(s, {3,  8,  8,   18,  28,  38,  48,  58,  68,  78,
                      88, 98, 108, 118, 128, 138, 148, 158, 168, 178});
     }},
    {"f B 20 10", "out of range value: 10\n", [](Settings& s) { set_breaks(s, {20}); }},
    {"f B 5 99999999999", "out of range value: 2147483647\n",
     [](Settings& s) { set_breaks(s, {5}); }},
    {"f B 40000 b+", "out of range value: 40000\n"},
    {"f B 5 10 o b+", "",
     [](Settings& s) {
       set_breaks(s, {5,   10,  20,  30,  40,  50,  60,  70,  80,  90,
                      100, 110, 120, 130, 140, 150, 160, 170, 180, 190});
       s.bell = '+';
     }},
    // A value that begins with 0 or a sign is no part of the list; the
    // character after it is read as the next sub-command.
    {"f B 0 5", "unexpected text:  5\n", reset_breaks, [](Settings& s) { set_breaks(s, {1}); }},
    {"f B -5 b+", "unexpected text:  5 b+\n"},
    {"f B 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20", "",
     [](Settings& s) {
       set_breaks(s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
     }},
    {"f B 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 ;b+", "format too long\n",
     [](Settings& s) {
       set_breaks(s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
       s.bell = '+';
     }},
    {"f B 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 40",
     "format too long\nformat too long\n",
     [](Settings& s) {
       set_breaks(s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
     }},
    // Past the 20th, every value must still be at least the one before it.
    {"f B 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 30 25 b+",
     "format too long\nout of range value: 25\n",
     [](Settings& s) {
       set_breaks(s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
     }},
    // The rule of adding 10 runs past 32767 without wrapping.
    {"f B 32767", "",
     [](Settings& s) {
       for (int k = 1; k <= 20; ++k)
         s.break_positions[k] = 32767 + 10 * (k - 1);
     }},
    {"f Q", "unexpected text:  Q\n"},
    {"f 5", "unexpected text:  5\n"},
    {"f {b+}", "unexpected text:  {b+}\n"},
};

INSTANTIATE_TEST_SUITE_P(Lines, FormatCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return testing::spelled_out(info.param.line); });

// Every switch and letter sub-command: each accepted value is stored, and a
// wrong one or none is reported without a change.
TEST(FormatCommand, EverySwitchTakesItsValuesAndRefusesOthers) {
  struct Letter {
    char letter;
    char Settings::*setting;
    std::string accepted;
    std::string refused;
  };
  const Letter letters[] = {
      {'b', &Settings::bell, "+-", "x1c"},
      {'d', &Settings::d_switch, "+-", "x0r"},
      {'e', &Settings::echo, "+-", "x1r"},
      {'i', &Settings::input_format, "cr", "ae+"},
      {'o', &Settings::output_format, "acer", "bg+"},
      {'p', &Settings::problem_type, "cg", "ar-"},
      {'R', &Settings::running_message, "+-", "xr"},
      {'s', &Settings::summary, "+-", "x1"},
      {'c', &Settings::copy_switch, "", "x1r*"},
  };
  for (const Letter& l : letters) {
    SCOPED_TRACE(std::string("f ") + l.letter);
    for (char value : l.accepted) {
      // From the other accepted value, so that each store shows.
      char other = l.accepted[0] == value ? l.accepted[1] : l.accepted[0];
      run_case({std::string("f ") + l.letter + " " + value + "b+", "",
                [&, value](Settings& s) {
                  s.*l.setting = value;
                  s.bell = '+';
                },
                [&, other](Settings& s) { s.*l.setting = other; }});
    }
    for (char value : l.refused) {
      std::string rest = std::string(1, value) + " b+";
      run_case({std::string("f ") + l.letter + " " + rest, "unexpected text:  " + rest + "\n"});
    }
    run_case({std::string("f ") + l.letter, "unexpected text:  \n"});
    run_case({std::string("f ") + l.letter + "   ", "unexpected text:  \n"});
  }
}

TEST(FormatCommand, UnknownLettersAreReportedAndEndTheLine) {
  for (char letter : std::string("aAfgCDEhjklmnqrtuvwyzIOSX")) {
    SCOPED_TRACE(letter);
    std::string rest = std::string(1, letter) + " b+";
    run_case({"f b- d+ " + rest, "unexpected text:  " + rest + "\n",
              [](Settings& s) { s.d_switch = '+'; }});
  }
}

TEST(FormatCommand, ANumberMissingAtTheEndOfTheLineIsSoughtOnTheNext) {
  Session session("f P\n* comment\n  30 b+\nq\n");
  std::string out = session.run();
  EXPECT_EQ(out, kPrompt + "f P\n* comment\n  30 b+\n" + kPrompt + "q\n");
  EXPECT_EQ(session.state.settings.lines_per_page, 30);
  // The sub-commands go on from the number's line.
  EXPECT_EQ(session.state.settings.bell, '+');
}

TEST(FormatCommand, ComplaintsFromACommandFileNameTheCommand) {
  testing::MemoryHost host;
  host.files["setup"] = "f P -1 b+\nf x -40000\nf B 9 8\nf P\n";
  std::string out = testing::run_program_with(host, "?\nq\n", {"setup"});
  EXPECT_EQ(out.substr(0, out.find("m  *")),
            "out of range value: -1 in f command\n"
            "erroneous value: -40000.000000 in f command\n"
            "out of range value: 8 in f command\n"
            // f P at the end of the file: the number is never found.
            "taking commands from stdin now\n" +
                kPrompt + "?\n");
  EXPECT_NE(out.find("f b+ c- e- ir or P 24 pg"), std::string::npos) << out;
  // The entries after the refused value keep their values.
  EXPECT_NE(out.find("f B  9 20 30 "), std::string::npos) << out;
}

TEST(FormatCommand, CopyOpensOnceAndCloses) {
  Session session("f c +\nf c+\nf c -\nq\n");
  std::string out = session.run();
  EXPECT_EQ(out, kPrompt + "f c +\n" + kPrompt + "f c+\n" + kPrompt + "f c -\n" + kPrompt + "q\n");
  // A second f c + goes on in the same file: both prompts and lines are there.
  EXPECT_EQ(session.host.files["copy"], kPrompt + "f c+\n" + kPrompt + "f c -\n");
  EXPECT_EQ(session.state.settings.copy_switch, '-');
  EXPECT_FALSE(session.state.console.copying());
}

TEST(FormatCommand, ReopeningTheCopyStartsItEmpty) {
  Session session("f c +\nA\nf c -\nf c +\nf c -\nq\n");
  session.run();
  EXPECT_EQ(session.host.files["copy"], kPrompt + "f c -\n");
}

TEST(FormatCommand, CopyThatCannotBeOpenedLeavesTheSwitchOff) {
  Session session("f c + b+\nf c -\nq\n");
  session.host.unwritable.push_back("copy");
  std::string out = session.run();
  EXPECT_EQ(
      out, kPrompt + "f c + b+\ncannot open file:  copy\n" + kPrompt + "f c -\n" + kPrompt + "q\n");
  EXPECT_EQ(session.state.settings.copy_switch, '-');
  EXPECT_EQ(session.state.settings.bell, '+');
  EXPECT_EQ(session.host.files.count("copy"), 0u);
}

// At a terminal: what the copy holds is what page_out and the reader's lines
// show, never "More?", its erasure or the keys that answer it, nor the echo of
// typed keys.
TEST(FormatCommand, CopyLeavesOutPagingAndKeyEchoes) {
  // Paging each line; q at the first "More?" drops the rest of the first
  // piece, c then lets the screen run on.
  Session paged("f c +\rf P 1\rCqcf c x\b-\rq\r", true, true);
  std::string screen = paged.run();
  Session unpaged("f c +\rf P 0\rCf c x\b-\rq\r", true, true);
  unpaged.run();

  EXPECT_NE(screen.find("\n" + testing::kMoreShown + "  A        algorithm"), std::string::npos)
      << screen;
  // The screen shows the erased key erased; the copy gets the edited line.
  EXPECT_NE(screen.find("f c x\b \b-\n"), std::string::npos) << screen;

  std::string copy = paged.host.files["copy"];
  EXPECT_EQ(copy.find("More?"), std::string::npos);
  std::string full = unpaged.host.files["copy"];
  const std::string dropped = "Screen     Includes Information and Parameters on:\n\n";
  ASSERT_NE(full.find(dropped), std::string::npos);
  std::string expected = full;
  expected.erase(expected.find(dropped), dropped.size());
  expected.replace(expected.find("f P 0"), 5, "f P 1");
  EXPECT_EQ(copy, expected);
  EXPECT_EQ(copy.substr(0, kPrompt.size() + 6), kPrompt + "f P 1\n");
  EXPECT_EQ(copy.substr(copy.size() - kPrompt.size() - 6), kPrompt + "f c -\n");
}

}  // namespace
}  // namespace qnet
