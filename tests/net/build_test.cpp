/*
 * Exercises building, clearing, seeding and unit lookup mostly through typed commands:
 * run_commands feeds lines to the interpreter and returns one printed piece per line, so
 * printed[1] belongs to the second command. The tests then compare the network and settings in
 * session.state with exact values. State carries over between calls on one Session, so the order
 * of commands matters. The weight checks rest on the generator arithmetic checked first, where
 * each weight takes two draws, one for the sign and one for the size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "net/build.h"
#include "net/random.h"
#include "net_session.h"

namespace qnet::testing {
namespace {

// Joins the weights in layer order, and within a layer unit by unit with the bias weight last. The
// first layer has no incoming weights and adds nothing, so m 2 2 gives 2 * (2 + 1) = 6 entries.
std::vector<float> all_weights(const Network& network) {
  std::vector<float> weights;
  for (const Layer& layer : network.layers)
    weights.insert(weights.end(), layer.weights.begin(), layer.weights.end());
  return weights;
}

std::vector<int> layer_sizes(const Network& network) {
  std::vector<int> sizes;
  for (const Layer& layer : network.layers)
    sizes.push_back(layer.unit_count);
  return sizes;
}

TEST(RandomTest, FirstDrawsFollowTheFormula) {
  // state = state * 1103515245 + 12345 mod 2^32; draw = (state >> 16) & 0x7FFF.
  // Seed 0:
  //   0 * 1103515245 + 12345 = 12345; 12345 >> 16 = 0 -> 0
  //   12345 * 1103515245 + 12345 = 13622895711870 = 3171 * 2^32 + 3554416254;
  //     3554416254 >> 16 = 54236; 54236 & 0x7FFF = 54236 - 32768 = 21468
  //   3554416254 * 1103515245 + 12345 = 3922352523364804575, mod 2^32 = 2802067423;
  //     >> 16 = 42756; - 32768 = 9988
  //   2802067423 * 1103515245 + 12345 = 3092124118798375980, mod 2^32 = 3596950572;
  //     >> 16 = 54885; - 32768 = 22117
  // Seed 7:
  //   7 * 1103515245 + 12345 = 7724619060 = 2^32 + 3429651764; >> 16 = 52332 -> 19564
  //   3429651764 * 1103515245 + 12345 = 3784673006615154525, mod 2^32 = 642666333;
  //     >> 16 = 9806 -> 9806
  //   642666333 * 1103515245 + 12345 = 709192095913758930, mod 2^32 = 712265938;
  //     >> 16 = 10868 -> 10868
  struct Case {
    std::uint32_t seed;
    std::vector<int> draws;
  };
  for (const Case& c : {Case{0, {0, 21468, 9988, 22117}}, Case{7, {19564, 9806, 10868}}}) {
    Random random;
    // The same generator serves both rounds, so the second starts from the state the first left
    // behind. It matches only if seed() restarts the sequence completely.
    for (int round = 0; round < 2; ++round) {
      random.seed(c.seed);
      std::vector<int> drawn;
      for (std::size_t i = 0; i < c.draws.size(); ++i)
        drawn.push_back(random.draw());
      EXPECT_EQ(drawn, c.draws) << "seed " << c.seed << " round " << round;
    }
  }
}

TEST(MakeTest, ShapesAndWeightCounts) {
  struct Case {
    const char* command;
    std::vector<int> sizes;
    std::int64_t total_weights;
  };
  // A unit has one weight for each unit of the layer before it plus a bias weight, hence 3 * (4 +
  // 1) + 2 * (3 + 1) = 23. The blank after m is optional, commas separate as well as blanks do,
  // and a * ends the sizes.
  const Case cases[] = {
      {"m 4 3 2", {4, 3, 2}, 23},  // 3 * 5 + 2 * 4
      {"m4 3 2", {4, 3, 2}, 23},
      {"m 4,3,2", {4, 3, 2}, 23},
      {"m 4 3 2 * a comment", {4, 3, 2}, 23},
      {"m 5", {5}, 0},
      {"m 3 4 2 5", {3, 4, 2, 5}, 41},  // 4 * 4 + 2 * 5 + 5 * 3
  };
  for (const Case& c : cases) {
    Session session;
    EXPECT_EQ(run_joined(session, std::string(c.command) + "\n"), "") << c.command;
    const Network& network = session.state.network;
    EXPECT_EQ(layer_sizes(network), c.sizes) << c.command;
    EXPECT_EQ(network.total_weights, c.total_weights) << c.command;
    std::vector<float> weights = all_weights(network);
    // The stored count is compared with the weights really held, so the total and the layers
    // cannot drift apart unnoticed.
    EXPECT_EQ(static_cast<std::int64_t>(weights.size()), c.total_weights) << c.command;
    // A new network starts with zero weights; random ones come only from a later ci.
    for (float weight : weights)
      EXPECT_EQ(weight, 0.0f) << c.command;
  }
}

TEST(MakeTest, RejectedOrMissingSizesLeaveNoNetwork) {
  struct Case {
    const char* command;
    const char* printed;
  };
  // One bad size throws away the whole command, including good sizes before it: m 4 0 2 does not
  // keep the layer of 4. With no sizes at all, nothing is printed, but the old network still goes.
  const Case cases[] = {
      {"m 4 0 2", "out of range value: 0\n"},
      {"m 4 40000", "out of range value: 40000\n"},
      {"m", ""},
      {"m*4 3", ""},
      {"m -3", "out of range value: -3\n"},
  };
  for (const Case& c : cases) {
    Session session;
    // The leading m 2 2 gives the command under test a network to lose. The c, ci and w after it
    // must each find none, which are the pieces 2 to 4 checked in the loop below.
    std::vector<std::string> printed =
        run_commands(session, "m 2 2\n" + std::string(c.command) + "\nc\nci\nw 2 1\n");
    // Stops the test here if a piece is missing, because the indexing below would otherwise read
    // past the end.
    ASSERT_EQ(printed.size(), 5u) << c.command;
    EXPECT_EQ(printed[1], c.printed) << c.command;
    EXPECT_FALSE(session.state.network.exists()) << c.command;
    EXPECT_EQ(session.state.network.total_weights, 0) << c.command;
    for (std::size_t i = 2; i < 5; ++i)
      EXPECT_EQ(printed[i], "there is no network\n") << c.command;
  }
}

// Seed 0 on m 2 2 draws (r1, r2): (0, 21468) (9988, 22117) (3498, 16927)
// (16045, 19741) (12122, 8410) (12261, 27052); every r1 is at most 16383, so
// every weight is -range * r2 / 32768. The third and sixth are bias weights.
const std::vector<float> kSeedZeroTwoTwo = {
    -21468.0f / 32768, -22117.0f / 32768, -16927.0f / 32768,
    -19741.0f / 32768, -8410.0f / 32768,  -27052.0f / 32768,
};

// Exact float comparison works because the draws are below 32768 and the divisor is a power of
// two, so no quotient is rounded.
TEST(ClearTest, InitializeDrawsTheWeightsOfTheSeed) {
  Session session;
  std::vector<std::string> printed = run_commands(session, "m 2 2\nci\n");
  EXPECT_EQ(printed[1], "seed = 0, range = - 1.00 to + 1.00\n");
  EXPECT_EQ(all_weights(session.state.network), kSeedZeroTwoTwo);

  // A second ci gives the same weights, which shows that it seeds the generator again instead of
  // drawing on from where the first one stopped.
  run_commands(session, "ci\n");
  EXPECT_EQ(all_weights(session.state.network), kSeedZeroTwoTwo);

  // Seed 7 begins with r1 = 19564 > 16383, so the first weight is positive.
  printed = run_commands(session, "s 7\nci\n");
  EXPECT_EQ(printed[1], "seed = 7, range = - 1.00 to + 1.00\n");
  EXPECT_EQ(session.state.network.layers[1].weights[0], 9806.0f / 32768);
  // The second pair of draws starts with r1 = 10868, not above 16383, so this weight is negative
  // again. The sign is chosen anew for each weight.
  EXPECT_EQ(session.state.network.layers[1].weights[1], -22674.0f / 32768);

  // Going back to seed 0 must bring back the first weights, with nothing left over from seed 7.
  run_commands(session, "s 0\nci\n");
  EXPECT_EQ(all_weights(session.state.network), kSeedZeroTwoTwo);
}

TEST(ClearTest, RangeStaysForLaterInitializations) {
  Session session;
  // The second ci names no range and must reuse 0.5, since the range is kept in the settings.
  std::vector<std::string> printed = run_commands(session, "m 2 2\nci 0.5\nci\n");
  EXPECT_EQ(printed[1], "seed = 0, range = - 0.50 to + 0.50\n");
  EXPECT_EQ(printed[2], "seed = 0, range = - 0.50 to + 0.50\n");
  // Halving changes only the exponent of these floats, so the halves are exact and can be compared
  // with ==.
  std::vector<float> halves;
  for (float weight : kSeedZeroTwoTwo)
    halves.push_back(weight / 2);
  EXPECT_EQ(all_weights(session.state.network), halves);
}

TEST(ClearTest, RejectedRangeChangesNothing) {
  Session session;
  run_commands(session, "m 2 2\nci\n");
  // Set by hand to a nonzero value, so that a rejected ci that still reset the count would be
  // noticed.
  session.state.network.pass_count = 12;
  std::vector<std::string> printed = run_commands(session, "ci -1\nci abc\n");
  EXPECT_EQ(printed[0], "erroneous value: -1.000000\n");
  EXPECT_EQ(printed[1], "unexpected text:  abc\n");
  EXPECT_EQ(all_weights(session.state.network), kSeedZeroTwoTwo);
  EXPECT_EQ(session.state.network.pass_count, 12);
  EXPECT_EQ(session.state.settings.init_range, 1.0f);
}

TEST(ClearTest, ZeroRangeGivesSignedZeros) {
  struct Case {
    const char* seed_command;
    bool first_negative;
  };
  // Seed 0 draws r1 <= 16383 for every weight; seed 7 starts above it.
  for (const Case& c : {Case{"s 0", true}, Case{"s 7", false}}) {
    Session session;
    std::vector<std::string> printed =
        run_commands(session, "m 2 2\n" + std::string(c.seed_command) + "\nci 0\n");
    // Cuts off the text before the comma, which names the seed, so one expected string serves both
    // cases.
    EXPECT_EQ(printed[2].substr(printed[2].find(',')), ", range = - 0.00 to + 0.00\n");
    std::vector<float> weights = all_weights(session.state.network);
    for (float weight : weights)
      EXPECT_EQ(weight, 0.0f);
    // -0.0f equals 0.0f, so the loop above cannot tell them apart; only the sign bit shows which
    // way the first draw went.
    EXPECT_EQ(std::signbit(weights[0]), c.first_negative) << c.seed_command;
  }
}

TEST(ClearTest, ClearZeroesWeightsCountsAndValues) {
  Session session;
  run_commands(session, "m 2 2\nci\n");
  Network& network = session.state.network;
  // Everything is made nonzero first, so that each zero found after c was put there by c. The
  // targets are given values too, because they must survive.
  network.pass_count = 40;
  network.last_save_at = 30;
  network.layers[0].values = {0.5f, 0.25f};
  network.layers[1].values = {0.75f, 1.0f};
  network.layers[1].targets = {0.125f, 0.0f};
  std::vector<std::string> printed = run_commands(session, "c\n");
  EXPECT_EQ(printed[0], "seed = 0\n");
  EXPECT_EQ(all_weights(network), std::vector<float>(6, 0.0f));
  EXPECT_EQ(network.pass_count, 0);
  EXPECT_EQ(network.last_save_at, 0);
  EXPECT_EQ(network.layers[0].values, std::vector<float>(2, 0.0f));
  EXPECT_EQ(network.layers[1].values, std::vector<float>(2, 0.0f));
  EXPECT_EQ(network.layers[1].targets, (std::vector<float>{0.125f, 0.0f}));
  // Any other letter after c still clears.
  run_commands(session, "ci\n");
  EXPECT_EQ(run_joined(session, "cx\n"), "seed = 0\n");
  EXPECT_EQ(all_weights(network), std::vector<float>(6, 0.0f));
}

// A single layer has no weights to draw or zero, yet both commands accept it as a network and
// still report the seed.
TEST(ClearTest, OneLayerNetworkPrintsTheSeedLineOnly) {
  Session session;
  std::vector<std::string> printed = run_commands(session, "m 5\nc\nci\n");
  EXPECT_EQ(printed[1], "seed = 0\n");
  EXPECT_EQ(printed[2], "seed = 0, range = - 1.00 to + 1.00\n");
  EXPECT_EQ(session.state.network.total_weights, 0);
}

TEST(SeedTest, SeedForms) {
  struct Case {
    const char* commands;
    const char* printed;
    std::vector<int> seed_list;
    int current_seed;
  };
  // The first accepted number replaces the old list, so s 9 99999 leaves only 9, while s x accepts
  // none and leaves 3 5 7 alone. A line read to its end makes the first seed current; one stopped
  // by bad text keeps the last seed read, so s 3 5 q ends with 5. After an i, a further number is
  // unexpected text.
  const Case cases[] = {
      {"s 3 5 7\n", "", {3, 5, 7}, 3},
      {"s 3 5 7\ns i +\n", "", {3, 5, 7}, 3},
      {"s 3 5 7\ns 9 99999\ns i -\n", "out of range value: 99999\n", {9}, 9},
      {"s 3 5 7\ns x\n", "unexpected text:  x\n", {3, 5, 7}, 3},
      {"s 3 5 q\n", "unexpected text:  q\n", {3, 5}, 5},
      {"s 3 i 5\n", "unexpected text:  5\n", {3}, 3},
      {"s4 2 * the rest\n", "", {4, 2}, 4},
  };
  for (const Case& c : cases) {
    Session session;
    EXPECT_EQ(run_joined(session, c.commands), c.printed) << c.commands;
    EXPECT_EQ(session.state.settings.seed_list, c.seed_list) << c.commands;
    EXPECT_EQ(session.state.settings.current_seed, c.current_seed) << c.commands;
  }
}

TEST(SeedTest, SeedOnlyListCommandKeepsListAndTakesItsFirst) {
  Session session;
  // The rejected 99999 leaves the list 3 5 with 5 current; i + goes back to 3.
  run_commands(session, "s 3 5 99999\n");
  EXPECT_EQ(session.state.settings.current_seed, 5);
  run_commands(session, "s i +\n");
  EXPECT_EQ(session.state.settings.seed_list, (std::vector<int>{3, 5}));
  EXPECT_EQ(session.state.settings.current_seed, 3);
}

TEST(LocateTest, FindsUnitsAndReportsOthers) {
  Session session;
  run_commands(session, "m 4 3 2\n");
  // Drops the echo and prompts of the m command, so the final comparison sees only what the
  // lookups print.
  session.terminal.output.clear();
  // Layer and unit are counted from 1 but the result is an index from 0, so unit 3 gives 2.
  // Failure gives -1 and one message, and the layer is checked by its own message.
  EXPECT_EQ(locate_unit(session.state, 2, 3), 2);
  EXPECT_EQ(locate_unit(session.state, 2, 4), -1);
  EXPECT_EQ(locate_unit(session.state, 4, 1), -1);
  EXPECT_EQ(session.terminal.output, "there is no unit   4 in layer   2\nbad layer number\n");
}

}  // namespace
}  // namespace qnet::testing
