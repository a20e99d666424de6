/*
 * Follows qnet's printed output from single lines up to whole sessions. parse_status_line has to
 * take the layouts in kLayouts and refuse everything that merely resembles them, and shown_line
 * has to reduce control characters to the text left on a screen. read_runs is then given complete
 * transcripts, and the tests compare how it groups the status lines into runs, mostly through
 * passes_of.
 */
#include "plot/transcript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace qnet::plot {
namespace {

// One printed line with the figures it should give. An empty maximum stands for a layout with a
// single percentage, and the test figures are compared only where with_test is set.
struct Layout {
  const char* line;
  std::int64_t pass;
  double training_tolerance;
  std::optional<double> training_maximum;
  double training_error;
  bool with_test;
  double test_tolerance;
  std::optional<double> test_maximum;
  double test_error;
  bool done;
};

// Every layout as qnet prints it, trailing blanks and all.
const Layout kLayouts[] = {
    {"    1      0.00 % 0.51041   ", 1, 0.0, {}, 0.51041, false, 0, {}, 0, false},
    {"    5    100.00 % 0.04553    DONE", 5, 100.0, {}, 0.04553, false, 0, {}, 0, true},
    {"   10     78.00 %  91.00 % 0.15672   ", 10, 78.0, 91.0, 0.15672, false, 0, {}, 0, false},
    {"    5     70.25 % 0.11429      74.00 % 0.09151 ",
     5,
     70.25,
     {},
     0.11429,
     true,
     74.0,
     {},
     0.09151,
     false},
    {"   30     87.00 %  88.00 % 0.15506      80.00 %  86.00 % 0.18097 ", 30, 87.0, 88.0, 0.15506,
     true, 80.0, 86.0, 0.18097, false},
    {"   40    100.00 % 100.00 % 0.01000      90.00 %  95.00 % 0.02000  DONE", 40, 100.0, 100.0,
     0.01, true, 90.0, 95.0, 0.02, true},
    // A pass count wider than its field, and one restored from a file as negative.
    {"123456    50.00 % 0.25000   ", 123456, 50.0, {}, 0.25, false, 0, {}, 0, false},
    {"   -3    50.00 % 0.25000   ", -3, 50.0, {}, 0.25, false, 0, {}, 0, false},
};

TEST(StatusLine, EveryLayoutGivesItsFigures) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.line);
    std::optional<StatusLine> status = parse_status_line(layout.line);
    // The assertion leaves the test before an empty optional is dereferenced; the trace above
    // names the line at fault.
    ASSERT_TRUE(status);
    EXPECT_EQ(status->pass, layout.pass);
    // Figures are compared exactly: the parser has to arrive at the same double as the compiler
    // does for the literal, such as 70.25 or 0.11429.
    EXPECT_EQ(status->training.right_by_tolerance, layout.training_tolerance);
    EXPECT_EQ(status->training.right_by_maximum, layout.training_maximum);
    EXPECT_EQ(status->training.error_per_unit, layout.training_error);
    ASSERT_EQ(bool(status->test), layout.with_test);
    if (layout.with_test) {
      EXPECT_EQ(status->test->right_by_tolerance, layout.test_tolerance);
      EXPECT_EQ(status->test->right_by_maximum, layout.test_maximum);
      EXPECT_EQ(status->test->error_per_unit, layout.test_error);
    }
    EXPECT_EQ(status->done, layout.done);
  }
}

// The error is still a figure when it is nan or inf, so the line counts as a status line. NaN is
// unequal to itself, hence isnan and not a comparison, and a sign before nan must not spoil the
// line.
TEST(StatusLine, WeightsThatAreNotFiniteGiveAnErrorThatIsNot) {
  std::optional<StatusLine> status =
      parse_status_line("   20      0.00 %    nan       0.00 %    inf ");
  ASSERT_TRUE(status);
  EXPECT_TRUE(std::isnan(status->training.error_per_unit));
  EXPECT_TRUE(std::isinf(status->test->error_per_unit));
  EXPECT_TRUE(parse_status_line("   20      0.00 %   -nan   "));
}

// The number of decimals is part of the layout. If fewer were let through, a line cut off at "0.4"
// would pass for a whole one with an error of 0.4.
TEST(StatusLine, OtherLinesAreNot) {
  const char* const others[] = {
      "",
      "running . . .",
      "   30    (TOL)  80.00 % (40 right  10 wrong)  0.18097 err/unit",
      "    3  0.397 -0.052 -0.118  e 0.774    ok",
      "       0.954 ",
      "1 0",
      "[ACFMNPTW?!cefhlmopqrstw]? r 100 1",
      "seed = 1, range = - 1.00 to + 1.00",
      // Cut short inside a figure.
      "   10     49.0",
      "   10     49.04 %  49.04 % 0.4",
      // The two sets in different layouts, which qnet never prints.
      "   30     87.00 %  88.00 % 0.15506      80.00 % 0.18097 ",
      // Figures in forms that "%6.2f" and "%7.5f" never write.
      "    5    100.0 % 0.04553",
      "    5    100.00 % 0.0455",
      "    5    101.00 % 0.04553",
      "    5    -10.00 % 0.04553",
      "    5     1e+01 % 0.04553",
      "    x    100.00 % 0.04553",
      "    5    100.00 % 0.04553 garbage",
      "    5    100.00 % 0.04553    DONE DONE",
      "DONE",
      "%%%% % % %",
  };
  for (const char* line : others) {
    EXPECT_FALSE(parse_status_line(line)) << line;
  }
}

TEST(ShownLine, IsWhatATerminalShows) {
  // A carriage return moves the cursor and erases nothing, so the text before it stays.
  EXPECT_EQ(shown_line("   10     78.00 % 0.15672\r"), "   10     78.00 % 0.15672");
  // The "More?" prompt rubbed out with backspaces before the next line.
  EXPECT_EQ(shown_line("More?\b\b\b\b\b     \b\b\b\b\b   20    50.00 % 0.1"),
            "   20    50.00 % 0.1");
  EXPECT_EQ(shown_line("    5    100.00 % 0.04553    DONE\a"), "    5    100.00 % 0.04553    DONE");
  // Escape sequences that set the style take no room on the line.
  EXPECT_EQ(shown_line("\x1b[1mbold\x1b[0m"), "bold");
  // The return goes to column 0, the second prompt overwrites the first, and the erase sequence
  // removes "typed" to its right.
  EXPECT_EQ(shown_line("prompt? typed\rprompt? \x1b[K"), "prompt? ");
  // The tab goes to the next multiple of eight: from column 1 to column 8, which makes seven
  // blanks.
  EXPECT_EQ(shown_line("a\tb"), "a       b");
}

// A session at the prompt: two r commands go on from each other, c starts
// again, a pattern set read starts again, and the last run is stopped in the
// middle of a line.
constexpr const char* kSession =
    "no data file, stdin assumed\n"
    "[ACFMNPTW?!cefhlmopqrstw]? r 4 2\n"
    "running . . .\n"
    "    2     25.00 % 0.30000   \n"
    "    4     50.00 % 0.20000   \n"
    "[ACFMNPTW?!cefhlmopqrstw]? p\n"
    "    1 -0.023  e 0.023 ok\n"
    "    4    (TOL)  50.00 % (2 right  2 wrong)  0.20000 err/unit\n"
    "[ACFMNPTW?!cefhlmopqrstw]? r 4 2\n"
    "running . . .\n"
    "    6     75.00 % 0.10000   \n"
    "    7    100.00 % 0.05000    DONE\a\n"
    "[ACFMNPTW?!cefhlmopqrstw]? c\n"
    "seed = 0\n"
    "[ACFMNPTW?!cefhlmopqrstw]? r 20 10\n"
    "running . . .\n"
    "   10     25.00 % 0.40000   \n"
    "[ACFMNPTW?!cefhlmopqrstw]? rt more\n"
    "8 training patterns read\n"
    "\n"
    "[ACFMNPTW?!cefhlmopqrstw]? r 20 10\n"
    "running . . .\n"
    "   20     12.50 % 0.45000   \n"
    "\x01\xff garbage \x7f %%%\n"
    "[ACFMNPTW?!cefhlmopqrstw]? r 1 1\n"
    "   21     25.00 % 0.42000   \n"
    "   22     37.50 % 0.41000   \n"
    "[ACFMNPTW?!cefhlmopqrstw]? r 4 1\n"
    "    3     10.00 % 0.50000   \n"
    "    4     20.00 % 0.4\n"
    "[ACFMNPTW?!cefhlmopqrstw]? q\n";

// Reduces runs to their pass counts, one inner list for each run, so that a single comparison
// checks both where the runs are split and which lines they hold.
std::vector<std::vector<std::int64_t>> passes_of(const std::vector<Run>& runs) {
  std::vector<std::vector<std::int64_t>> passes;
  for (const Run& run : runs) {
    passes.emplace_back();
    for (const StatusLine& line : run.lines)
      passes.back().push_back(line.pass);
  }
  return passes;
}

TEST(Runs, FollowThePassCountUntilTheWeightsOrPatternsChange) {
  // Inside a TEST body the bare name Run finds the member function of ::testing::Test, so the type
  // is written with its namespace.
  std::vector<plot::Run> runs = read_runs(kSession);
  // The count still rises from 7 to 10 and from 10 to 20, so a falling count alone would not split
  // the runs there. The garbage between 20 and 21 does not end a run, 3 after 22 begins one, and
  // the last line, cut off at 0.4, is left out.
  const std::vector<std::vector<std::int64_t>> expected = {{2, 4, 6, 7}, {10}, {20, 21, 22}, {3}};
  EXPECT_EQ(passes_of(runs), expected);
  EXPECT_TRUE(runs[0].lines[3].done);
  // The third line of the third run is pass 22, the second line printed by "r 1 1".
  EXPECT_EQ(runs[2].lines[2].training.right_by_tolerance, 37.5);
}

TEST(Runs, ACopyFileWithCarriageReturnsReadsTheSame) {
  std::string copy;
  for (const char* c = kSession; *c != '\0'; ++c) {
    // Each line feed gets a carriage return before it, also after the bell that follows DONE.
    if (*c == '\n') copy += '\r';
    copy += *c;
  }
  EXPECT_EQ(passes_of(read_runs(copy)), passes_of(read_runs(kSession)));
}

TEST(Runs, ARunStoppedAfterTheTrainingFiguresKeepsThem) {
  // Ctrl-C while the test figures were being printed.
  std::vector<plot::Run> runs = read_runs(
      "   10     49.04 %  49.04 % 0.47063      62.50 %  62.50 % 0.38221 \n"
      "   20     51.00 %  52.00 % 0.45000  \n"
      "[ACFMNPTW?!cefhlmopqrstw]? \n");
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].lines.size(), 2u);
  EXPECT_TRUE(runs[0].lines[0].test);
  // The line without test figures stays in the same run as the full line before it, so code that
  // walks a run has to check test line by line.
  EXPECT_FALSE(runs[0].lines[1].test);
  EXPECT_EQ(runs[0].lines[1].training.right_by_maximum, 52.0);
}

TEST(Runs, NoneInATextWithoutStatusLines) {
  EXPECT_TRUE(read_runs("").empty());
  EXPECT_TRUE(
      read_runs("running . . .\n\n\n   30    (TOL)  80.00 % (40 right  10 wrong)\n").empty());
}

TEST(Runs, RandomBytesNeverCrashTheReader) {
  // The fixed seed gives the same texts on each execution, so a failure can be repeated.
  std::mt19937 random(7);
  const std::string alphabet = " 0123456789.%%DONE\r\n\b\t\x1b[-naif";
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 400; ++i) {
      // About one character in four is an arbitrary byte. The rest come from the pieces of status
      // lines and control sequences, which brings the text closer to what the parser accepts than
      // pure noise would.
      text += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                : alphabet[random() % alphabet.size()];
    }
    // Whatever the text, a run that is returned holds at least one line.
    for (const plot::Run& run : read_runs(text))
      EXPECT_FALSE(run.lines.empty());
  }
}

}  // namespace
}  // namespace qnet::plot
