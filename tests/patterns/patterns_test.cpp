/*
 * Reads training and test patterns through typed commands and checks the stored rows, the screen
 * and where input goes on afterwards. Most cases are rows of one table: a Session makes a network,
 * runs rt or tf on a file or on text in braces, and the rows are fetched from the network and
 * compared. Data errors keep the complete patterns read before them, while an interrupt empties
 * the set. Further tests step through a set with the cursors in the first and last layers and
 * print targets with the o command.
 */
#include "patterns/patterns.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "learn/transcript.h"
#include "platform/signals.h"
#include "shell/command_loop.h"
#include "support/fakes.h"

namespace qnet::testing {
namespace {

using Rows = std::vector<std::vector<float>>;

// The rows stored for a set, pattern by pattern.
void expect_rows(const Network& network, int set, const Rows& inputs, const Rows& targets) {
  // Must stop on a wrong count, as the loop would otherwise ask for rows that are not stored.
  ASSERT_EQ(stored_patterns(network, set), static_cast<std::int64_t>(inputs.size()));
  for (std::size_t p = 0; p < inputs.size(); ++p) {
    // The row functions return bare pointers without a length, so the expected row says how many
    // values to compare.
    const float* input = input_row(network, set, static_cast<std::int64_t>(p));
    const float* target = target_row(network, set, static_cast<std::int64_t>(p));
    EXPECT_EQ(std::vector<float>(input, input + inputs[p].size()), inputs[p])
        << "pattern " << p + 1;
    EXPECT_EQ(std::vector<float>(target, target + targets[p].size()), targets[p])
        << "pattern " << p + 1;
  }
}

struct ReadCase {
  const char* name;
  // With 'g' the targets are listed one by one; with 'c' a class number stands in their place, and
  // class 2 of 3 becomes 0 1 0.
  char problem_type;
  // With 'r' the values are real numbers set apart by blanks; with 'c' a single character is one
  // value, so "0110" holds four.
  char input_format;
  std::string shape;
  // The pattern file p.
  std::string file;
  std::string command;
  // What the screen shows after the command's echo, up to the prompt of q.
  std::string shown;
  Rows inputs;
  Rows targets;
};

// Shown when a pattern file that has gone on as a command file ends and input returns to the
// keyboard.
const std::string kTaking = "taking commands from stdin now\n";

// Line ends do not matter inside a pattern, so one may spread over several lines, and a * starts a
// comment. An x gives 0.5 with or without a minus, and a double minus cancels out: "x -x --1 -0.5"
// is read as 0.5 0.5 1 -0.5. A pattern cut short by bad data is dropped whole, and the message
// counts from 1, so an error in pattern 2 leaves one pattern stored.
const ReadCase kReadCases[] = {
    {"real_general",
     'g',
     'r',
     "m 2 2",
     "0.5 -1.25 1 0\n",
     "rt p",
     "1 training patterns read\n\n",
     {{0.5f, -1.25f}},
     {{1, 0}}},
    {"several_lines_comments_last_line_unended",
     'g',
     'r',
     "m 2 2",
     "* two patterns\n0 1 * first\n 1 0 0.25\n0.75 1\n0",
     "rt p",
     "2 training patterns read\n\n",
     {{0, 1}, {0.25f, 0.75f}},
     {{1, 0}, {1, 0}}},
    {"compressed_general_with_x",
     'g',
     'c',
     "m 4 3 2",
     "0110 10\n0x1x 1x\n",
     "rt p",
     "2 training patterns read\n\n",
     {{0, 1, 1, 0}, {0, 0.5f, 1, 0.5f}},
     {{1, 0}, {1, 0.5f}}},
    {"real_x_minus_x_and_double_minus",
     'g',
     'r',
     "m 2 2",
     "x -x --1 -0.5\n",
     "rt p",
     "1 training patterns read\n\n",
     {{0.5f, 0.5f}},
     {{1, -0.5f}}},
    {"lowest_value_accepted",
     'g',
     'r',
     "m 2 2",
     "-32767 0 0 0\n",
     "rt p",
     "1 training patterns read\n\n",
     {{-32767, 0}},
     {{0, 0}}},
    {"classification_real",
     'c',
     'r',
     "m 4 3 3",
     "0.4  0.3   0.33 0.21    1  * this is a class 1 pattern\n"
     "0.55 0.32 -0.09 0.20    2  * this is a class 2 pattern\n"
     "0.11 0.23 -0.97 0.45    3  * this is a class 3 pattern\n",
     "rt p",
     "3 training patterns read\n\n",
     {{0.4f, 0.3f, 0.33f, 0.21f}, {0.55f, 0.32f, -0.09f, 0.2f}, {0.11f, 0.23f, -0.97f, 0.45f}},
     {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"classification_compressed",
     'c',
     'c',
     "m 4 3 3",
     "0110 2\n1x00\n3\n",
     "rt p",
     "2 training patterns read\n\n",
     {{0, 1, 1, 0}, {1, 0.5f, 0, 0}},
     {{0, 1, 0}, {0, 0, 1}}},
    {"dos_text",
     'g',
     'r',
     "m 2 2",
     "0 1\r\n1 0\r\n\x1a"
     "0 0 0 0\n",
     "rt p",
     "1 training patterns read\n\n",
     {{0, 1}},
     {{1, 0}}},
    {"empty_file", 'g', 'r', "m 2 2", "", "rt p", "0 training patterns read\n\n", {}, {}},
    {"unexpected_end_of_file",
     'g',
     'r',
     "m 2 2",
     "0 1 1 0\n0 1 1",
     "rt p",
     "error while reading pattern 2:  unexpected end of file\n1 training patterns read\n\n",
     {{0, 1}},
     {{1, 0}}},
    // Data that goes wrong closes its file: the rest of it never runs as
    // commands, and the keyboard that gave the command goes on.
    {"brace_inside_pattern",
     'g',
     'r',
     "m 2 2",
     "0 1 1 0\n0 1 }\nl 1\n",
     "rt p",
     "error while reading pattern 2:  unexpected }\n1 training patterns read\n\n",
     {{0, 1}},
     {{1, 0}}},
    // A set that ends cleanly leaves the file as the input: commands may follow.
    {"brace_ends_set_commands_follow",
     'g',
     'r',
     "m 2 2",
     "0 1 1 0\n} * the end\no 1\n",
     "rt p",
     "1 training patterns read\n\n 1.00 0.00\n" + kTaking,
     {{0, 1}},
     {{1, 0}}},
    {"bad_value_rest_never_runs",
     'g',
     'r',
     "m 2 2",
     "0 1 1 0\n0 q 1 0\n1 0\n! echo data\n",
     "rt p",
     "unexpected text:  q 1 0\nerror while reading pattern 2\n1 training patterns read\n\n",
     {{0, 1}},
     {{1, 0}}},
    {"value_below_lowest",
     'g',
     'r',
     "m 2 2",
     "-40000 0 0 0\n",
     "rt p",
     "erroneous value: -40000.000000 in r command\nerror while reading pattern 1\n"
     "0 training patterns read\n\n",
     {},
     {}},
    {"value_beyond_float",
     'g',
     'r',
     "m 2 2",
     "1 0 1e39 0\n",
     "rt p",
     "bad real value\nerror while reading pattern 1\n0 training patterns read\n\n",
     {},
     {}},
    {"stop_letter_in_real_form",
     'g',
     'r',
     "m 2 2",
     "0 s 1 0\n",
     "rt p",
     "bad real value\nerror while reading pattern 1\n0 training patterns read\n\n",
     {},
     {}},
    {"compressed_bad_character",
     'g',
     'c',
     "m 2 2",
     "01 12\n",
     "rt p",
     "unexpected text:  2\nerror while reading pattern 1\n0 training patterns read\n\n",
     {},
     {}},
    {"class_above_range",
     'c',
     'r',
     "m 2 2 3",
     "0 0 3\n1 1 4\n",
     "rt p",
     "out of range value: 4 in r command\nerror while reading pattern 2\n"
     "1 training patterns read\n\n",
     {{0, 0}},
     {{0, 0, 1}}},
    {"class_zero",
     'c',
     'r',
     "m 2 2 3",
     "0 0 0\n",
     "rt p",
     "out of range value: 0 in r command\nerror while reading pattern 1\n"
     "0 training patterns read\n\n",
     {},
     {}},
    {"brace_in_place_of_class",
     'c',
     'r',
     "m 2 2 3",
     "0 0 }\n",
     "rt p",
     "error while reading pattern 1:  unexpected }\n0 training patterns read\n\n",
     {},
     {}},
    {"braces_on_the_command_line",
     'g',
     'r',
     "m 2 2",
     "",
     "rt { 0 1 1 0 }",
     "1 training patterns read\n\n",
     {{0, 1}},
     {{1, 0}}},
    {"empty_braces", 'g', 'r', "m 2 2", "", "rt { }", "0 training patterns read\n\n", {}, {}},
    {"braces_over_lines",
     'g',
     'r',
     "m 2 2",
     "",
     "rt {\n0 1\n1 0\n0.5 0.5 0 1 }",
     "2 training patterns read\n\n",
     {{0, 1}, {0.5f, 0.5f}},
     {{1, 0}, {0, 1}}},
    {"braces_error_back_at_the_keyboard",
     'g',
     'r',
     "m 2 2",
     "",
     "rt { 0 1 1 0 0 q",
     "unexpected text:  q\nerror while reading pattern 2\n1 training patterns read\n\n",
     {{0, 1}},
     {{1, 0}}},
    {"test_file",
     'g',
     'r',
     "m 2 2",
     "0 1 1 0\n1 1 0 0\n",
     "tf p",
     "2 test patterns read\n",
     {{0, 1}, {1, 1}},
     {{1, 0}, {0, 0}}},
    {"test_braces",
     'g',
     'r',
     "m 2 2",
     "",
     "tf { 0 1 1 0 }",
     "1 test patterns read\n",
     {{0, 1}},
     {{1, 0}}},
    // One layer is both the input and the output layer.
    {"one_layer",
     'g',
     'r',
     "m 2",
     "0 1 1 0\n1 1 0 0\n",
     "rt p",
     "2 training patterns read\n\n",
     {{0, 1}, {1, 1}},
     {{1, 0}, {0, 0}}},
};

class ReadPatterns : public ::testing::TestWithParam<ReadCase> {};

// Runs one row of the table from the typed commands to the stored patterns.
TEST_P(ReadPatterns, StoresCompletePatternsAndGoesOnWhereTheTextSays) {
  const ReadCase& c = GetParam();
  Session session(c.shape + "\n" + c.command + "\nq\n");
  // Set before run, because the commands are only carried out there and the reader needs to know
  // the format by then.
  session.state.settings.problem_type = c.problem_type;
  session.state.settings.input_format = c.input_format;
  session.host.files["p"] = c.file;
  std::string screen = session.run();
  // The prompt and the q straight after the expected text show that the keyboard has control again
  // and that nothing else was printed.
  EXPECT_EQ(after(screen, c.command + "\n"), c.shown + kPrompt + "q\n");
  // tf fills the test set and rt the training set, so the first letter is enough.
  int set = c.command[0] == 't' ? TEST_SET : TRAINING_SET;
  expect_rows(session.state.network, set, c.inputs, c.targets);
  // The statistics keep a count apart from the stored rows, and under both TOL and MAX; they must
  // agree after errors too.
  EXPECT_EQ(session.state.set_stats.at(TOL, set).pattern_count,
            static_cast<std::int64_t>(c.inputs.size()));
  EXPECT_EQ(session.state.set_stats.at(MAX, set).pattern_count,
            static_cast<std::int64_t>(c.inputs.size()));
  // A flag left up after an error would make later input count as pattern data.
  EXPECT_FALSE(session.state.reading_patterns);
}

INSTANTIATE_TEST_SUITE_P(Texts, ReadPatterns, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A command file that reads a set: when the data goes wrong, the command file
// goes on after its rt or tf line, and no line of the data runs, a '!' line
// least of all.
TEST(ReadPatterns, BadDataHandsBackToTheCommandFile) {
  MemoryHost host;
  // Reads the same bad file with rt and with tf, and follows both with a command whose output
  // shows that the command file went on.
  host.files["cmd"] = "m 2 2\nrt csv\no 1\ntf csv\nl 1\n";
  // In the second line x and 1 pass as values, and the comma then stops the reading. The two lines
  // after it would have visible effects if they ran as commands.
  host.files["csv"] = "0 1 1 0\nx1,x2,y\n! echo data\nl 2\n";
  EXPECT_EQ(run_program_with(host, "q\n", {"cmd"}),
            "unexpected text:  ,x2,y\nerror while reading pattern 2\n"
            "1 training patterns read\n\n 1.00 0.00\n"
            "unexpected text:  ,x2,y\nerror while reading pattern 2\n"
            "1 test patterns read\n"
            "       0.000  0.000 \n\n"
            "taking commands from stdin now\n" +
                kPrompt + "q\n");
  // Catches the '!' line even if running it had printed nothing.
  EXPECT_TRUE(host.shell_commands.empty());
}

TEST(ReadPatterns, RtKeepsItsSetWhenTheFileCannotBeOpened) {
  // The second rt fails to open its file, yet o 1 still finds the pattern read from p.
  Session session("m 2 2\nrt p\nrt missing rest\no 1\nq\n");
  session.host.files["p"] = "0 1 1 0\n";
  std::string screen = session.run();
  EXPECT_EQ(after(screen, "rt missing rest\n"),
            "cannot open:  missing\n" + kPrompt + "o 1\n" + " 1.00 0.00\n" + kPrompt + "q\n");
  // The name follows the attempt but the command text only a file that was opened, so the two
  // differ here.
  EXPECT_EQ(session.state.settings.training_file_name, "missing");
  EXPECT_EQ(session.state.settings.training_command_text, "rt p\n");
  EXPECT_EQ(session.state.set_stats.pattern_count(TRAINING_SET), 1);
}

TEST(ReadPatterns, TfEmptiesItsSetBeforeTryingTheFile) {
  // Unlike rt, a failed tf costs the old set, and t then finds no patterns.
  Session session("m 2 2\ntf p\ntf missing\nt\nq\n");
  session.host.files["p"] = "0 1 1 0\n";
  std::string screen = session.run();
  EXPECT_EQ(after(screen, "tf missing\n"),
            "cannot open:  missing\n" + kPrompt + "t\nno test patterns\n" + kPrompt + "q\n");
  EXPECT_EQ(session.state.settings.test_file_name, "missing");
  EXPECT_EQ(stored_patterns(session.state.network, TEST_SET), 0);
}

TEST(ReadPatterns, FileNamesAndTheCommandTextFollowTheLastFileRead) {
  // The last rt has extra blanks and a comment; neither is kept in the command text, which becomes
  // "rt b" and a newline.
  Session session("m 2 2\nrt a\nrt  b  * comment\ntf c\ntf { 1 1 0 0 }\nq\n");
  session.host.files = {{"a", "0 0 0 0\n"}, {"b", "1 1 1 1\n"}, {"c", "0 1 1 0\n"}};
  session.run();
  EXPECT_EQ(session.state.settings.training_command_text, "rt b\n");
  EXPECT_EQ(session.state.settings.training_file_name, "b");
  // The brace form leaves the name as it was.
  EXPECT_EQ(session.state.settings.test_file_name, "c");
  // One row only: the brace form replaced what came from file c and did not add to it.
  expect_rows(session.state.network, TEST_SET, {{1, 1}}, {{0, 0}});
}

TEST(ReadPatterns, RefusedWithoutANetwork) {
  // Checks rt, tf and o alike. The file exists, so the missing network is the only reason to
  // refuse.
  Session session("rt p\ntf p\no 1\nq\n");
  session.host.files["p"] = "0 1 1 0\n";
  EXPECT_EQ(session.run(), transcript({{"rt p", "there is no network\n"},
                                       {"tf p", "there is no network\n"},
                                       {"o 1", "there is no network\n"},
                                       {"q", ""}}));
}

TEST(ReadPatterns, MakingANetworkLosesBothSets) {
  Session session("m 2 2\nrt { 0 1 1 0 }\ntf { 0 1 1 0 }\nm 2 2\no 1\nq\n");
  // The search text includes the o 1 after the prompt, so it finds the second m 2 2; the first one
  // is followed by rt.
  EXPECT_EQ(after(session.run(), "m 2 2\n" + kPrompt + "o 1\n"),
            "there are no patterns\n" + kPrompt + "q\n");
  EXPECT_EQ(session.state.set_stats.pattern_count(TEST_SET), 0);
  EXPECT_EQ(stored_patterns(session.state.network, TEST_SET), 0);
}

TEST(ReadPatterns, StepsThroughTheSetAndStartsAgainAfterTheLast) {
  Session session("m 2 2\nrt { 0 0 0 0  1 1 1 1 }\nq\n");
  session.run();
  Network& network = session.state.network;
  // Puts the cursors before the first pattern, so a step has to come before anything can be
  // presented.
  select_first_pattern(network, TRAINING_SET);
  std::vector<float> seen;
  for (int i = 0; i < 4; ++i) {
    select_next_pattern(network, TRAINING_SET);
    // Past the last pattern the cursors are empty, before the first again.
    if (i == 2) {
      EXPECT_EQ(network.first_layer().cursor[TRAINING_SET], -1);
      EXPECT_EQ(network.last_layer().cursor[TRAINING_SET], -1);
      continue;
    }
    // Copies the current inputs into the first layer's values and the targets into the last layer,
    // so it needs cursors that point to a pattern.
    present_pattern(network, TRAINING_SET);
    seen.push_back(network.first_layer().values[0]);
    seen.push_back(network.last_layer().targets[1]);
  }
  // Two numbers for each of the steps 1, 2 and 4: pattern 1, pattern 2, and pattern 1 again.
  EXPECT_EQ(seen, (std::vector<float>{0, 0, 1, 1, 0, 0}));
  // The middle layer is not touched.
  EXPECT_EQ(network.last_layer().values, (std::vector<float>{0, 0}));
}

TEST(ReadPatterns, PatternNFromTheStartIsWhereNStepsLead) {
  Session session("m 2 2\nrt { 0 0 0 0  1 1 1 1 }\nq\n");
  session.run();
  Network& network = session.state.network;
  // With two patterns and the empty step after them the cursors repeat every three steps, so 4
  // leads where 1 does. Going up to 7 covers two full rounds, and 0 is the place before the first.
  for (std::int64_t number = 0; number <= 7; ++number) {
    select_first_pattern(network, TRAINING_SET);
    for (std::int64_t i = 0; i < number; ++i)
      select_next_pattern(network, TRAINING_SET);
    const std::int64_t stepped = network.first_layer().cursor[TRAINING_SET];
    select_pattern(network, TRAINING_SET, number);
    EXPECT_EQ(network.first_layer().cursor[TRAINING_SET], stepped) << number;
    EXPECT_EQ(network.last_layer().cursor[TRAINING_SET], stepped) << number;
  }
}

TEST(TargetCommand, PrintsTheTargetsWithBreaksAndChecksTheNumber) {
  // Two inputs and then twelve targets, with a 1 at the third and the twelfth.
  std::string pattern = "0 0 0 0 1 0 0 0 0 0 0 0 0 1\n";
  Session session("m 2 12\nrt p\no 1\no 0\no 2\no x\nq\n");
  session.host.files["p"] = pattern;
  // Two equal entries ask for a break after the third target. It must come once and leave no empty
  // line.
  session.state.settings.break_positions[1] = 3;
  session.state.settings.break_positions[2] = 3;
  std::string screen = session.run();
  // A repeated entry breaks once, and the index waits on it.
  EXPECT_EQ(after(screen, "o 1\n"),
            " 0.00 0.00 1.00\n 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 1.00\n" + kPrompt +
                "o 0\nout of range value: 0\n" + kPrompt + "o 2\nout of range value: 2\n" +
                kPrompt + "o x\nout of range value: 0\n" + kPrompt + "q\n");
}

TEST(TargetCommand, OtherOutputFormatsBreakWithABlank) {
  Session session("m 1 1 12\nrt { 0  0 0 0 0 0 0 0 0 0 0 0 1 }\no 1\nq\n");
  // The break positions are left at their defaults, so the wider gap after the tenth target comes
  // from them; only the format decides that it is a blank and not a new line.
  session.state.settings.output_format = 'c';
  EXPECT_EQ(after(session.run(), "o 1\n"),
            " 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00  0.00 1.00\n" + kPrompt + "q\n");
}

TEST(TargetCommand, OnAOneLayerNetworkPrintsTheTargetRow) {
  // Inputs and targets share one layer here. Pattern 2 has the inputs 1 1, so printing 0.00 0.50
  // shows that the target row was used.
  Session session("m 2\nrt { 0 1 1 0  1 1 0 0.5 }\no 2\nq\n");
  EXPECT_EQ(after(session.run(), "o 2\n"), " 0.00 0.50\n" + kPrompt + "q\n");
}

TEST(ReadPatterns, InterruptWhileReadingLeavesTheSetEmpty) {
  Session session("", true);
  // Typed key by key, with 13 for Enter, because the interrupt has to arrive in the middle of a
  // line. One pattern is complete by then and the second has just begun.
  session.terminal.add_keys({'m', ' ', '2',           ' ', '2', 13,  'r', 't', ' ',
                             '{', 13,  '0',           ' ', '1', ' ', '1', ' ', '0',
                             13,  '0', kInterruptKey, 'o', ' ', '1', 13,  'q', 13});
  std::string screen = session.run();
  // The complete pattern is gone too, unlike after an error in the data.
  EXPECT_EQ(after(screen, "o 1\n"), "there are no patterns\n" + kPrompt + "q\n");
  EXPECT_EQ(stored_patterns(session.state.network, TRAINING_SET), 0);
  EXPECT_EQ(session.state.set_stats.pattern_count(TRAINING_SET), 0);
  EXPECT_FALSE(session.state.reading_patterns);
}

TEST(ReadPatterns, RunningOutOfMemoryKeepsTheCompletePatternsAndClosesTheFile) {
  Session session("m 2 2\nrt big\no 2\nq\n");
  // Memory runs out when the reader asks for more after the first bytes.
  const std::string big = "0 1 1 0\n1 1 0 0\n0 1";
  session.host.files["big"] = big;
  // The fault strikes once the whole text has been handed over, so both complete patterns have
  // reached the reader.
  session.host.read_faults["big"] = {
      .after = big.size(), .interrupt = false, .out_of_memory = true};
  // The failure is reported and then counted like any other end of a set, and the keyboard takes
  // the next command.
  EXPECT_EQ(after(session.run(), "rt big\n"), "out of memory\n2 training patterns read\n\n" +
                                                  kPrompt + "o 2\n 0.00 0.00\n" + kPrompt + "q\n");
  expect_rows(session.state.network, TRAINING_SET, {{0, 1}, {1, 1}}, {{1, 0}, {0, 0}});
}

}  // namespace
}  // namespace qnet::testing
