/*
 * Checks training from the single weight update up to the r command and its run loop. The update
 * tests build a network directly and compare weights bit for bit; a middle unit is chosen first
 * and marked with 1 in the middle values, and the output update then relies on that mark. The pass
 * and run tests read patterns through commands, then look at weights, counts, statistics and the
 * screen. For the run loop, keys are queued behind the r command so that they arrive while passes
 * go on, and learning rates of 0 keep the status lines predictable.
 */
#include "learn/train.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "learn/transcript.h"
#include "net/build.h"
#include "platform/signals.h"
#include "support/fakes.h"

namespace qnet::testing {
namespace {

// Put in the last weight of every unit, where an update that ran over the bias would change it.
// The expected weight vectors therefore end with it.
constexpr float kBiasWeight = 7.0f;

// A session whose network is built without commands.
struct Learner {
  // The first size is the input layer, which has no incoming weights, so the bias loop starts at
  // layer 1. input must have as many values as that layer has units.
  Learner(const std::vector<int>& sizes, const std::vector<float>& input) {
    for (int size : sizes)
      make_layer(network(), size);
    network().first_layer().values = input;
    for (std::size_t i = 1; i < network().layers.size(); ++i) {
      Layer& layer = network().layers[i];
      for (int unit = 0; unit < layer.unit_count; ++unit)
        layer.unit_weights(unit)[layer.weights_per_unit - 1] = kBiasWeight;
    }
  }
  Network& network() { return session.state.network; }
  Layer& middle() { return network().middle_layer(); }
  Layer& output() { return network().last_layer(); }
  // Takes the input weights alone; a vector longer than the number of inputs would overwrite the
  // bias or run past it.
  void set_middle(int unit, const std::vector<float>& weights) {
    std::copy(weights.begin(), weights.end(), middle().unit_weights(unit));
  }
  // Copies the weights out, bias included, so a result stays as it was when a later update changes
  // the unit.
  std::vector<float> middle_weights(int unit) {
    const float* weights = middle().unit_weights(unit);
    return std::vector<float>(weights, weights + middle().weights_per_unit);
  }
  std::vector<float> output_weights(int unit) {
    const float* weights = output().unit_weights(unit);
    return std::vector<float>(weights, weights + output().weights_per_unit);
  }
  Session session;
};

// From input 0 the squared distances are 4, 4 and 9, so units 1 and 2 tie and the first one wins.
// At the default rate it goes halfway, 2 + 0.5 * (0 - 2) = 1, and the middle values become the
// winner's mark.
TEST(UpdateWinner, EarliestOfEqualDistancesWinsAndMovesByTheRate) {
  Learner learner({1, 3, 1}, {0});
  learner.set_middle(0, {2});
  learner.set_middle(1, {-2});
  learner.set_middle(2, {3});
  update_winner(learner.session.state);
  EXPECT_EQ(learner.middle().values, (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(learner.middle_weights(0), (std::vector<float>{1, kBiasWeight}));
  EXPECT_EQ(learner.middle_weights(1), (std::vector<float>{-2, kBiasWeight}));
}

// The first weight becomes -0.441 + 0.3 * (0.833 + 0.441), about -0.0588. Unit 2 at 5, 5 is far
// enough away never to win.
TEST(UpdateWinner, FormsTheStepInDouble) {
  // A step rounded to float before it is added would end one place off.
  Learner learner({2, 2, 1}, {0.833f, 0.923f});
  learner.session.state.settings.lower_eta = 0.3f;
  learner.set_middle(0, {-0.441f, -0.421f});
  learner.set_middle(1, {5, 5});
  update_winner(learner.session.state);
  EXPECT_EQ(learner.middle_weights(0),
            (std::vector<float>{-0x1.e1b086p-5f, -0x1.23a296p-6f, kBiasWeight}));
}

TEST(UpdateWinner, RateOneTakesTheInputAndRateZeroFreezes) {
  Learner learner({2, 2, 1}, {0.3f, -0.7f});
  learner.set_middle(0, {0.9f, 0.1f});
  learner.set_middle(1, {4, 4});
  learner.session.state.settings.lower_eta = 1.0f;
  update_winner(learner.session.state);
  EXPECT_EQ(learner.middle_weights(0), (std::vector<float>{0.3f, -0.7f, kBiasWeight}));
  // Put back because the first update left the unit on the input, where a rate of 0 could not be
  // told from any other rate.
  learner.set_middle(0, {0.9f, 0.1f});
  learner.session.state.settings.lower_eta = 0.0f;
  update_winner(learner.session.state);
  EXPECT_EQ(learner.middle_weights(0), (std::vector<float>{0.9f, 0.1f, kBiasWeight}));
}

// Unit 2 carries the mark, so only the second weight of each output may move: the second output's
// goes from 0.5 to 0.5 + 0.3 * (0.25 - 0.5) = 0.425. Rate 1 then lands on the targets, and rate 0
// ignores even targets of -3.
TEST(UpdateOutputs, MovesOnlyTheWinnersWeightsTowardTheTargets) {
  Learner learner({1, 3, 2}, {0});
  learner.middle().values = {0, 1, 0};
  learner.output().targets = {0.833f, 0.25f};
  // Three weights are copied, one per middle unit, which leaves the bias in the fourth place
  // alone.
  std::copy_n(std::vector<float>{0.5f, -0.441f, 0.5f}.begin(), 3, learner.output().unit_weights(0));
  std::copy_n(std::vector<float>{0.5f, 0.5f, 0.5f}.begin(), 3, learner.output().unit_weights(1));
  learner.session.state.settings.upper_eta = 0.3f;
  update_outputs(learner.session.state);
  EXPECT_EQ(learner.output_weights(0),
            (std::vector<float>{0.5f, -0x1.e1b086p-5f, 0.5f, kBiasWeight}));
  EXPECT_EQ(learner.output_weights(1), (std::vector<float>{0.5f, 0.425f, 0.5f, kBiasWeight}));
  learner.session.state.settings.upper_eta = 1.0f;
  update_outputs(learner.session.state);
  EXPECT_EQ(learner.output_weights(0), (std::vector<float>{0.5f, 0.833f, 0.5f, kBiasWeight}));
  learner.session.state.settings.upper_eta = 0.0f;
  learner.output().targets = {-3, -3};
  update_outputs(learner.session.state);
  EXPECT_EQ(learner.output_weights(1), (std::vector<float>{0.5f, 0.25f, 0.5f, kBiasWeight}));
}

// A middle value of 0.5 is not the mark, which has to be 1. Such values can be there when
// update_winner has not run just before.
TEST(UpdateOutputs, WithoutTheMarkerReportsAndChangesNothing) {
  Learner learner({1, 2, 1}, {0});
  learner.middle().values = {0.5f, 0};
  learner.output().targets = {1};
  update_outputs(learner.session.state);
  EXPECT_EQ(learner.session.terminal.output, "big bug:  best value not found\n");
  EXPECT_EQ(learner.output_weights(0), (std::vector<float>{0, 0, kBiasWeight}));
}

TEST(TrainPass, PresentsEveryPatternInOrderThenEvaluates) {
  Session session("m 1 2 1\nrt { 0.25 1  1 0 }\nq\n");
  session.run();
  State& state = session.state;
  // Unit 2 is placed on the second pattern's input, so that each pattern has a different winner.
  // For input 0.25 the squared distances are 0.0625 and 0.5625.
  state.network.middle_layer().unit_weights(1)[0] = 1;
  train_pass(state);
  // Pattern 1 pulls unit 1 halfway to 0.25 and its output weight halfway to
  // 1; pattern 2 sits on unit 2 and its target 0 leaves that weight at 0.
  EXPECT_EQ(state.network.middle_layer().unit_weights(0)[0], 0.125f);
  EXPECT_EQ(state.network.middle_layer().unit_weights(1)[0], 1.0f);
  EXPECT_EQ(state.network.last_layer().unit_weights(0)[0], 0.5f);
  EXPECT_EQ(state.network.last_layer().unit_weights(0)[1], 0.0f);
  EXPECT_EQ(state.network.pass_count, 1);
  // The training set's block carries 0 although the pass count is already 1, so the two numbers
  // differ after a pass.
  EXPECT_EQ(state.set_stats.at(TOL, TRAINING_SET).evaluated_at, 0);
}

// The interrupt is raised before the pass starts and must end it by an exception. It is not part
// of the session, so it has to be cleared here or it would still be pending for the next test.
TEST(TrainPass, CtrlCStopsThePassBeforeItIsCounted) {
  Session session("m 1 2 1\nrt { 0.25 1  1 0 }\nq\n");
  session.run();
  raise_interrupt_for_test();
  EXPECT_THROW(train_pass(session.state), Interrupted);
  clear_interrupt();
  EXPECT_EQ(session.state.network.pass_count, 0);
}

// Zero weights answer 0 to every pattern: errors 0, 1, 0.05 and 1.
const std::string kHalfRight = "m 2 2 1\nrt { 0 0 0  0 1 1  1 0 0.05  1 1 1 }";
const std::string kHalfRightShown = "4 training patterns read\n\n";
// Targets of 0 are met by zero weights at once.
const std::string kAllRight = "m 2 2 1\nrt { 0 0 0  1 1 0 }";

// Rates of 0 keep the weights, and with them the figures, the same in every line. The print rate
// counts from the start of each run, not in multiples of the total: the second run starts at 7 and
// shows 10 and 13, then 14 as its last pass. A bare r takes the stored 7 and 3 again.
TEST(RunCommand, StatusLinesEveryPrintRateAndAfterTheLastPass) {
  Session session(kHalfRight + "\ne 0 0\nr 7 3\nr\nq\n");
  std::string line = "   50.00 % 0.51250   \n";
  EXPECT_EQ(after(session.run(), "r 7 3\n"), "running . . .\n    3  " + line + "    6  " + line +
                                                 "    7  " + line + kPrompt + "r\n" +
                                                 "running . . .\n   10  " + line + "   13  " +
                                                 line + "   14  " + line + kPrompt + "q\n");
  EXPECT_EQ(session.state.settings.run_passes, 7);
  EXPECT_EQ(session.state.settings.print_rate, 3);
  EXPECT_EQ(session.state.network.pass_count, 14);
}

// A count restored at its largest value stays there: it never wraps to a
// negative count.
TEST(RunCommand, ThePassCountSaturates) {
  // The file's count is one below the largest, so the first pass reaches it and the second must
  // leave it there. The six zeros are the four weights into the middle layer and the two into the
  // output layer.
  Session session(kHalfRight + "\nrw\ne 0\nr 2 1\nq\n");
  session.host.files["weights"] = "9223372036854775806r\n0\n0\n0\n0\n0\n0\n";
  std::string screen = session.run();
  EXPECT_EQ(session.state.network.pass_count, INT64_MAX);
  EXPECT_NE(screen.find("\n9223372036854775807  "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("-9223372036854775808"), std::string::npos) << screen;
}

// The second pair of figures belongs to the test set: its one target of 0.5 is answered by 0, an
// error of 0.5 and none right.
TEST(RunCommand, StatusLinesShowTheTestSet) {
  Session session(kHalfRight + "\ntf { 0 0 0.5 }\ne 0\nr 2 2\nq\n");
  EXPECT_EQ(after(session.run(), "r 2 2\n"),
            "running . . .\n    2     50.00 % 0.51250       0.00 % 0.50000 \n" + kPrompt + "q\n");
  EXPECT_EQ(session.state.set_stats.at(TOL, TEST_SET).evaluated_at, 2);
}

// The run ends after 1 of its 100 default passes, and the status line appears although the default
// print rate is 10.
TEST(RunCommand, StopsWithDoneOnceEveryPatternIsRight) {
  Session session(kAllRight + "\nr\nq\n");
  EXPECT_EQ(after(session.run(), kPrompt + "r\n"),
            "running . . .\n    1    100.00 % 0.00000    DONE\n" + kPrompt + "q\n");
  EXPECT_EQ(session.state.network.pass_count, 1);
}

// The bell character comes after DONE, on the same line. The second session ends by its pass count
// instead, and must stay silent with the same setting.
TEST(RunCommand, RingsTheBellOnlyWhenDoneWithTheBellOn) {
  Session done(kAllRight + "\nr\nq\n");
  done.state.settings.bell = '+';
  EXPECT_EQ(after(done.run(), kPrompt + "r\n"),
            "running . . .\n    1    100.00 % 0.00000    DONE\a\n" + kPrompt + "q\n");
  Session running(kHalfRight + "\nr 1 1\nq\n");
  running.state.settings.bell = '+';
  EXPECT_EQ(running.run().find('\a'), std::string::npos);
}

TEST(RunCommand, WithoutTheRunningMessage) {
  Session session(kAllRight + "\nr\nq\n");
  session.state.settings.running_message = '-';
  EXPECT_EQ(after(session.run(), kPrompt + "r\n"),
            "    1    100.00 % 0.00000    DONE\n" + kPrompt + "q\n");
}

// A command and the two settings it may change; no command here trains.
template <typename T>
struct SettingsCase {
  std::string command;
  std::string shown;
  T first;
  T second;
};

// Takes pointers to the two members of Settings to compare, so that one loop serves the int
// settings of r and the float settings of e. The pass count must stay 0, which catches a command
// that trains when it should only store or refuse.
template <typename T>
void expect_settings(const std::string& setup, const std::vector<SettingsCase<T>>& cases,
                     T Settings::*first, T Settings::*second) {
  for (const SettingsCase<T>& c : cases) {
    Session session(setup + "\n" + c.command + "\nq\n");
    EXPECT_EQ(after(session.run(), c.command + "\n"), c.shown + kPrompt + "q\n") << c.command;
    EXPECT_EQ(session.state.settings.*first, c.first) << c.command;
    EXPECT_EQ(session.state.settings.*second, c.second) << c.command;
    EXPECT_EQ(session.state.network.pass_count, 0) << c.command;
  }
}

// A closing quote stores the numbers without starting a run. The two are stored one at a time: r 5
// 0 keeps the 5 and leaves the rate at 10, while a bad first number leaves both defaults, 100 and
// 10. After r 5 the rate may follow on a later line, past blank and comment lines.
TEST(RunCommand, ArgumentsAndGuards) {
  expect_settings<int>("m 2 2 1\nrt { 0 0 0 }",
                       {
                           {"r 7 3 \" stored only", "", 7, 3},
                           {"r 7 3\"", "", 7, 3},
                           {"r 0 5", "unexpected text:  0 5\n", 100, 10},
                           {"r -2 5", "unexpected text:  -2 5\n", 100, 10},
                           {"r x", "unexpected text:  x\n", 100, 10},
                           {"r 5 0", "out of range value: 0\n", 5, 10},
                           {"r 40000 2", "out of range value: 40000\n", 100, 10},
                           {"r 5\n\n* the rate follows\n 2 \"", "", 5, 2},
                       },
                       &Settings::run_passes, &Settings::print_rate);
}

// The checks come in a fixed order: network, then patterns, then middle layer.
TEST(RunCommand, RefusedWithoutNetworkPatternsOrMiddleLayer) {
  Session session("r\nr 2 2\nm 2 2 1\nr\nm 2\nrt { 0 0 1 1 }\nr\nq\n");
  EXPECT_EQ(session.run(), transcript({{"r", "there is no network\n"},
                                       {"r 2 2", "there is no network\n"},
                                       {"m 2 2 1", ""},
                                       {"r", "there are no patterns\n"},
                                       {"m 2", ""},
                                       {"rt { 0 0 1 1 }", "1 training patterns read\n\n"},
                                       {"r", "the network has no middle layer\n"},
                                       {"q", ""}}));
}

// One number sets both rates; of two, the first is the upper and the second the lower. A bad
// second value leaves the upper rate already changed, as e 0.4 -2 gives 0.4 and 0.9. With a bad
// first value the upper rate stays at 0.1 and the lower one becomes 0.1 too. Rates above 1 are
// accepted.
TEST(RatesCommand, SetsBothRatesOrEachOne) {
  expect_settings<float>("e 0.1 0.9",
                         {
                             {"e 0.2", "", 0.2f, 0.2f},
                             {"e 0.3 * comment", "", 0.3f, 0.3f},
                             {"e 0 0.7", "", 0.0f, 0.7f},
                             {"e -1", "erroneous value: -1.000000\n", 0.1f, 0.1f},
                             {"e 0.4 -2", "erroneous value: -2.000000\n", 0.4f, 0.9f},
                             {"e 2.5 3", "", 2.5f, 3.0f},
                             {"e\n\n0.6", "", 0.6f, 0.6f},
                             {"e 0.2 q", "unexpected text:  q\n", 0.2f, 0.9f},
                         },
                         &Settings::upper_eta, &Settings::lower_eta);
}

// Keys typed at a terminal: each text and an Enter.
std::vector<int> typed(const std::vector<std::string>& lines) {
  std::vector<int> keys;
  for (const std::string& line : lines) {
    keys.insert(keys.end(), line.begin(), line.end());
    keys.push_back(13);
  }
  return keys;
}

// The set-up is typed and run first, so that no key of it is left for the
// run's polls or a "More?" prompt.
struct KeyedRun {
  // The rates of 0 make each pass of a later run show the same figures.
  explicit KeyedRun(bool can_page = false) : session("", true, can_page) {
    session.terminal.add_keys(typed({"m 2 2 1", "rt { 0 0 0  0 1 1 }", "e 0 0"}));
    session.run();
  }
  // The keys follow directly behind the command's Enter, so the run's polls get them first and the
  // prompt gets what is left. Each run() goes on with the state the last one left.
  std::string run_after(const std::string& command, const std::vector<int>& keys) {
    session.terminal.add_keys(typed({command}));
    session.terminal.add_keys(keys);
    return after(session.run(), command + "\n");
  }
  Session session;
};

// The targets are 0 and 1 and the answers 0: one of two right, and (0 + 1) / 2 = 0.5.
const std::string kHalfLine = "   50.00 % 0.50000   \n";

// 27 is the Escape key. The pass under way is finished, counted and shown before the prompt
// returns, and the q behind it is read as a command.
TEST(RunLoop, EscapeStopsTheRunAfterTheCurrentPass) {
  KeyedRun keyed;
  std::vector<int> keys{27};
  auto rest = typed({"q"});
  keys.insert(keys.end(), rest.begin(), rest.end());
  EXPECT_EQ(keyed.run_after("r 5 1", keys), "running . . .\n    1  " + kHalfLine + kPrompt + "q\n");
  EXPECT_EQ(keyed.session.state.network.pass_count, 1);
}

// The last prompt is empty, which shows that the z was used up by the run and not left as the
// start of a command.
TEST(RunLoop, AnotherKeyIsThrownAwayAndTheRunGoesOn) {
  KeyedRun keyed;
  EXPECT_EQ(keyed.run_after("r 3 1", {'z'}), "running . . .\n    1  " + kHalfLine + "    2  " +
                                                 kHalfLine + "    3  " + kHalfLine + kPrompt +
                                                 "\n");
  EXPECT_EQ(keyed.session.state.network.pass_count, 3);
}

// The o 2 shows that the interrupt is over once the prompt is back and that commands work again.
TEST(RunLoop, CtrlCReturnsToThePromptAndTheProgramGoesOn) {
  KeyedRun keyed;
  std::vector<int> keys{kInterruptKey};
  auto rest = typed({"o 2", "q"});
  keys.insert(keys.end(), rest.begin(), rest.end());
  EXPECT_EQ(keyed.run_after("r 100 1", keys),
            "running . . .\n    1  " + kHalfLine + kPrompt + "o 2\n 1.00\n" + kPrompt + "q\n");
  EXPECT_EQ(keyed.session.state.network.pass_count, 1);
}

TEST(RunLoop, QAtMoreStopsTheRun) {
  KeyedRun keyed(true);
  // The running message and the first status line fill a page of two lines, so "More?" comes after
  // pass 1.
  keyed.session.state.settings.lines_per_page = 2;
  EXPECT_EQ(keyed.run_after("r 10 1", {'q'}),
            "running . . .\n    1  " + kHalfLine + kMoreShown + kPrompt + "\n");
  EXPECT_EQ(keyed.session.state.network.pass_count, 1);
}

// With rates above 1 each step overshoots, and with values near the float limit the weights
// overflow: from 0 toward 3e38 at rate 3 is 9e38, beyond the largest float of about 3.4e38. The
// run must still do all its passes, and p and q must still work.
TEST(RunLoop, HugeWeightsEndNormally) {
  Session session(
      "m 2 3 2\nrt { 1e38 -32767 3e38 -30000  0 3e38 0 1 }\ne 2 3\nci 3e38\nr 20 5\np\nq\n");
  std::string screen = session.run();
  EXPECT_NE(screen.find("   20 "), std::string::npos);
  EXPECT_EQ(session.state.network.pass_count, 20);
  EXPECT_EQ(screen.substr(screen.size() - kPrompt.size() - 2), kPrompt + "q\n");
}

}  // namespace
}  // namespace qnet::testing
