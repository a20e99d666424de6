/*
 * Checks how patterns are judged against their targets, and how the p and t commands and patterns
 * typed at the prompt answer or refuse. One part calls judge_pattern on a small network whose
 * outputs are set by hand, so no recall takes part. The rest feeds command text to whole sessions
 * and compares the screen, using new networks whose zero weights answer 0, so that an expected
 * error can be read off the targets. The last tests look at the statistics a session leaves in its
 * state, directly or through report_set.
 */
#include "learn/evaluate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "learn/report.h"
#include "learn/transcript.h"
#include "net/build.h"
#include "patterns/patterns.h"
#include "support/fakes.h"

namespace qnet::testing {
namespace {

// targets and outputs hold one value per output unit and must be equally long, since the targets
// also give the last layer its size. error is the sum of the absolute differences, such as 0.5 +
// 0.5 + 0.2 = 1.2.
struct JudgeCase {
  const char* name;
  char problem_type;
  float tolerance;
  std::vector<float> targets;
  std::vector<float> outputs;
  float error;
  bool right_by_tolerance;
  bool right_by_maximum;
};

// Tolerance is a strict bound: a unit 0.25 away at tolerance 0.25 fails, one 0.125 away passes.
// The maximum criterion compares the class of the last positive target with that of the first
// largest output above -31. Either class may be absent, and two absent ones match: outputs -31 and
// -40 fail against targets 1 0 but pass against 0 0, while -30.5 counts as an output class and so
// fails against 0 0.
const JudgeCase kJudgeCases[] = {
    {"exactly_one_tolerance_away", 'g', 0.25f, {1, 0}, {0.75f, 0}, 0.25f, false, false},
    {"within_the_tolerance", 'g', 0.25f, {1, 0}, {0.875f, -0.125f}, 0.25f, true, false},
    {"default_tolerance_away", 'g', 0.1f, {0}, {0.1f}, 0.1f, false, false},
    // Each small error is lost against 1.0; a double sum would round up.
    {"error_rounded_after_each_unit", 'g', 0.5f, {0, 0, 0}, {1, 4e-8f, 4e-8f}, 1.0f, false, false},
    {"general_never_right_by_maximum", 'g', 0.1f, {1, 0}, {1, 0}, 0.0f, true, false},
    {"equal_largest_first_is_the_class",
     'c',
     0.1f,
     {1, 0, 0},
     {0.5f, 0.5f, 0.2f},
     1.2f,
     false,
     true},
    {"equal_largest_second_is_not", 'c', 0.1f, {0, 1, 0}, {0.5f, 0.5f, 0.2f}, 1.2f, false, false},
    {"last_positive_target_is_the_class", 'c', 0.1f, {1, 1, 0}, {0, 1, 0}, 1.0f, false, true},
    {"all_outputs_at_or_below_minus_31", 'c', 0.1f, {1, 0}, {-31, -40}, 72.0f, false, false},
    {"no_positive_target_and_all_below", 'c', 0.1f, {0, 0}, {-31, -40}, 71.0f, false, true},
    {"one_output_above_minus_31", 'c', 0.1f, {0, 0}, {-30.5f, -40}, 70.5f, false, false},
};

class JudgePattern : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgePattern, ByToleranceAndByMaximum) {
  const JudgeCase& c = GetParam();
  Session session;
  State& state = session.state;
  state.settings.problem_type = c.problem_type;
  state.settings.tolerance = c.tolerance;
  Network& network = state.network;
  for (int size : {1, 1, static_cast<int>(c.targets.size())})
    make_layer(network, size);
  // Both end layers need a row for pattern 1 to exist. append gives the place of the new row,
  // which the targets are copied into.
  network.first_layer().rows[TRAINING_SET].append();
  std::copy(c.targets.begin(), c.targets.end(), network.last_layer().rows[TRAINING_SET].append());
  select_pattern(network, TRAINING_SET, 1);
  // Set after select_pattern and in place of a recall, so that the values judged are those of the
  // case.
  network.last_layer().values = c.outputs;
  Judgement judgement = judge_pattern(state, TRAINING_SET);
  // Exact equality matters here: 4e-8 is less than half the float step above 1.0, so a float sum
  // stays at 1.0, and a looser comparison would not notice a double sum.
  EXPECT_EQ(judgement.error, c.error);
  EXPECT_EQ(judgement.right_by_tolerance, c.right_by_tolerance);
  EXPECT_EQ(judgement.right_by_maximum, c.right_by_maximum);
  EXPECT_EQ(network.last_layer().targets, c.targets);
}

INSTANTIATE_TEST_SUITE_P(Cases, JudgePattern, ::testing::ValuesIn(kJudgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Zero weights answer 0 to every pattern.
const std::string kGeneral = "m 2 2 1\nrt { 0 0 0  0 1 1  1 0 0.05  1 1 1 }\ntf { 0 0 0.5 }";
// The targets are 0, 1, 0.05 and 1, and so are the errors. Only 0 and 0.05 lie within the default
// tolerance of 0.1 and get the ok.
const std::string kGeneralLines =
    "    1  0.000  e 0.000 ok\n"
    "    2  0.000  e 1.000   \n"
    "    3  0.000  e 0.050 ok\n"
    "    4  0.000  e 1.000   \n";
// (0 + 1 + 0.05 + 1) / 4 patterns / 1 output unit = 0.5125.
const std::string kGeneralReport = "    0    (TOL)  50.00 % (2 right  2 wrong)  0.51250 err/unit\n";
const std::string kTestLine = "    1  0.000  e 0.500   \n";
const std::string kTestReport = "    0    (TOL)   0.00 % (0 right  1 wrong)  0.50000 err/unit\n";

// shown is what appears between the echo of the command and the next prompt, and is empty for a
// command that prints nothing.
struct CommandCase {
  std::string command;
  std::string shown;
};

// Gives each case a session of its own, so that no command sees what another one left. The
// comparison runs from the echo of the command to the final q, so extra output fails as well. The
// problem type has to be set before run(), because rt in the setup already reads its patterns by
// it: with two output units, type c takes one class number where g takes two targets.
void expect_each(const std::string& setup, const std::vector<CommandCase>& cases,
                 char problem_type = 'g') {
  for (const CommandCase& c : cases) {
    Session session(setup + "\n" + c.command + "\nq\n");
    session.state.settings.problem_type = problem_type;
    EXPECT_EQ(after(session.run(), kPrompt + c.command + "\n"), c.shown + kPrompt + "q\n")
        << c.command;
  }
}

// A pattern number lists that pattern without a report, and 0 gives the report without a list. The
// set has 4 patterns, so 5 is already out of range.
TEST(EvaluateCommands, TrainingForms) {
  expect_each(kGeneral, {
                            {"p", kGeneralLines + kGeneralReport},
                            {"pa", kGeneralLines + kGeneralReport},
                            {"p * all of them", kGeneralLines + kGeneralReport},
                            {"p 2", "    2  0.000  e 1.000   \n"},
                            {"p0", kGeneralReport},
                            {"p 0", kGeneralReport},
                            {"px", kGeneralReport},
                            {"p 5", "out of range value: 5\n"},
                            {"p -1", "out of range value: -1\n"},
                            {"p b", "unexpected text:  b\n"},
                        });
}

// The number after t loses its fraction, so 1.9 picks pattern 1. 1e30 fits no int and must be
// refused like 2, not narrowed to some valid number.
TEST(EvaluateCommands, TestForms) {
  expect_each(kGeneral, {
                            {"t", kTestLine + kTestReport},
                            {"ta", kTestLine + kTestReport},
                            {"t 1", kTestLine},
                            {"t 1.9", kTestLine},
                            {"t0", kTestReport},
                            {"t 0", kTestReport},
                            {"t 2", "not that many patterns in the test set\n"},
                            {"t 1e30", "not that many patterns in the test set\n"},
                            {"t o 5", ""},
                            {"t o -1", "erroneous value: -1.000000\n"},
                            {"t -1", "erroneous value: -1.000000\n"},
                            {"t bc", "unexpected text:  bc\n"},
                        });
}

// A fraction below 1 sets the tolerance, but 1 is a pattern number, so the last t leaves 0.5 in
// place. Setting the tolerance needs no network.
TEST(EvaluateCommands, ToleranceForm) {
  Session session(kGeneral + "\nt 0.25\nt .5 * half\nt 1\nq\n");
  session.run();
  EXPECT_EQ(session.state.settings.tolerance, 0.5f);
  Session without_network("t 0.3\nq\n");
  EXPECT_EQ(without_network.run(), transcript({{"t 0.3", ""}, {"q", ""}}));
  EXPECT_EQ(without_network.state.settings.tolerance, 0.3f);
}

// The classes are 1, 2 and 1, so the first and third patterns are right by maximum. In each
// pattern one unit is off by 1, which fails the tolerance and gives 3 / (3 patterns * 2 units) =
// 0.5 per unit.
TEST(EvaluateCommands, ClassificationListsAndReportsBothCriteria) {
  // Equal outputs of 0: unit 1 is the output class.
  expect_each("m 2 2 2\nrt { 0 0 1  0 1 2  1 0 1 }",
              {{"p",
                "    1  0.000  0.000  e 1.000    ok\n"
                "    2  0.000  0.000  e 1.000   \n"
                "    3  0.000  0.000  e 1.000    ok\n"
                "    0    (TOL)   0.00 % (0 right  3 wrong)  0.50000 err/unit\n"
                "    0    (MAX)  66.67 % (2 right  1 wrong)  0.50000 err/unit\n"}},
              'c');
}

// The cases fix the order of the checks as well as the messages: p 3 fails on its range and t 2 on
// the missing test set before the missing network is noticed, and t 3 fails on its number before
// the missing middle layer.
TEST(EvaluateCommands, RefusalsWithoutNetworkPatternsTestSetOrMiddleLayer) {
  expect_each("* nothing made", {
                                    {"p", "there is no network\n"},
                                    {"p 0", "there is no network\n"},
                                    {"p 3", "out of range value: 3\n"},
                                    {"t", "there is no network\n"},
                                    {"t 2", "there is no test set\n"},
                                    {"1 0", "there is no network\n"},
                                });
  expect_each("m 2 2 1", {
                             {"p", "there are no patterns\n"},
                             {"p0", "there are no patterns\n"},
                             {"t", "no test patterns\n"},
                             {"ta", "no test patterns\n"},
                             {"t 0", "there is no test set\n"},
                             {"t 1", "there is no test set\n"},
                         });
  std::string refused = "the network has no middle layer\n";
  expect_each("m 2\nrt { 0 0 1 1 }\ntf { 0 0 1 1 }",
              {
                  {"p", refused},
                  {"p 1", refused},
                  {"p0", refused},
                  {"t", refused},
                  {"t 1", refused},
                  {"t0", refused},
                  {"t 3", "not that many patterns in the test set\n"},
                  {"1 0", refused},
              });
}

TEST(TypedPattern, ValuesMayRunOverLinesAndUseX) {
  Session session("m 2 2 1\n0.5\n\n* the second value\n0.25\nx 1\n-x -1\n\\ 2 3\nq\n");
  EXPECT_EQ(session.run(), transcript({{"m 2 2 1", ""},
                                       {"0.5\n\n* the second value\n0.25", "       0.000 \n\n"},
                                       {"x 1", "       0.000 \n\n"},
                                       {"-x -1", "       0.000 \n\n"},
                                       {"\\ 2 3", "       0.000 \n\n"},
                                       {"q", ""}}));
  // The values of the last pattern typed stay in the input layer.
  EXPECT_EQ(session.state.network.first_layer().values, (std::vector<float>{2, 3}));
  EXPECT_FALSE(session.state.reading_patterns);
}

// No output line appears in these cases, which shows that the network was not run on a half-read
// pattern.
TEST(TypedPattern, BadValuesKeepWhatWasReadAndRecallNothing) {
  expect_each("m 2 2 1", {
                             {"0.5 q", "unexpected text:  q\n"},
                             {"1 -40000", "erroneous value: -40000.000000\n"},
                             {"1 1e39", "bad real value\n"},
                             {"1 s", "bad real value\n"},
                         });
  // The second input keeps its 0, and the reading state must be left on this error path too.
  Session session("m 2 2 1\n0.5 q\nq\n");
  session.run();
  EXPECT_EQ(session.state.network.first_layer().values, (std::vector<float>{0.5f, 0}));
  EXPECT_FALSE(session.state.reading_patterns);
}

TEST(TypedPattern, CompressedValues) {
  Session session("m 3 2 1\n0x1\n1 2\nq\n");
  session.state.settings.input_format = 'c';
  EXPECT_EQ(after(session.run(), "0x1\n"),
            "       0.000 \n\n" + kPrompt + "1 2\nunexpected text:  2\n" + kPrompt + "q\n");
  // The bad second value leaves the first one read.
  EXPECT_EQ(session.state.network.first_layer().values, (std::vector<float>{1, 0.5f, 1}));
}

// The p0 and t0 fill the statistics that report_set prints later. The zero network meets the
// target 0 of file p and misses the target 1 of file q by 1.
TEST(ReportSet, HeadersNameTheFiles) {
  Session session("m 2 2 1\nrt p\ntf q\np0\nt0\nq\n");
  session.host.files = {{"p", "0 0 0\n"}, {"q", "1 1 1\n"}};
  session.run();
  session.terminal.output.clear();
  report_set(session.state, TRAINING_SET, true);
  report_set(session.state, TEST_SET, true);
  EXPECT_EQ(session.terminal.output,
            "rt p\n    0    (TOL) 100.00 % (1 right  0 wrong)  0.00000 err/unit\n"
            "tf q\n    0    (TOL)   0.00 % (0 right  1 wrong)  1.00000 err/unit\n");
}

// Before the c, two patterns were right by maximum. Clearing must count all 3 as wrong with an
// error of 0, not leave the old figures.
TEST(ReportSet, AfterClearingShowsTheUntrainedState) {
  Session session("m 2 2 2\nrt { 0 0 1  0 1 2  1 0 1 }\np0\nc\nq\n");
  session.state.settings.problem_type = 'c';
  session.run();
  session.terminal.output.clear();
  report_set(session.state, TRAINING_SET, false);
  EXPECT_EQ(session.terminal.output,
            "    0    (TOL)   0.00 % (0 right  3 wrong)  0.00000 err/unit\n"
            "    0    (MAX)   0.00 % (0 right  3 wrong)  0.00000 err/unit\n");
}

TEST(EvaluateSet, QAtMoreStopsTheListingWithoutAReport) {
  Session session("", true, true);
  for (const char* line : {"m 2 2 1", "rt { 0 0 0  0 1 1  1 0 0.05  1 1 1 }", "p0"}) {
    std::string text = line;
    session.terminal.add_keys(std::vector<int>(text.begin(), text.end()));
    session.terminal.add_keys({13});
  }
  session.run();
  // Set only now, so that no "More?" prompt swallows keys of the set-up.
  session.state.settings.lines_per_page = 2;
  session.terminal.output.clear();
  session.terminal.add_keys({'p', 13, 'q'});
  // Each listing line is 25 characters long, so 50 characters are the two lines that fit on the
  // page. No keys are left after the q, and the session ends at an empty prompt.
  EXPECT_EQ(session.run(),
            kPrompt + "p\n" + kGeneralLines.substr(0, 50) + kMoreShown + kPrompt + "\n");
  // The counts cover just the two patterns judged before the q, errors 0 and 1.
  const SetStats& block = session.state.set_stats.at(TOL, TRAINING_SET);
  EXPECT_EQ(block.right, 1);
  EXPECT_EQ(block.wrong, 1);
  // Left from the p0 before.
  EXPECT_EQ(block.percent_right, 50.0f);
}

}  // namespace
}  // namespace qnet::testing
