/*
 * Checks the text of the unit value and weight listings character by character, including blanks
 * and line breaks. Some tests build layers directly and call the listing functions, while others
 * type l and w through the interpreter, which adds the range checks. In both cases values, targets
 * and weights are written straight into the network first, so the expected figures can be worked
 * out by hand. Paging tests supply a q in advance to answer the prompt that interrupts a long
 * listing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/build.h"
#include "net/listing.h"
#include "net_session.h"

namespace qnet::testing {
namespace {

// A session whose network has the given layer sizes, built without commands.
struct Listing {
  explicit Listing(const std::vector<int>& sizes, bool can_page = false)
      : session("", can_page, can_page) {
    for (int size : sizes)
      make_layer(session.state.network, size);
  }
  // Takes the layer number as the commands count it, from 1, and turns it into an index from 0.
  Layer& layer(int number) { return session.state.network.layers[number - 1]; }
  std::string values(int number, std::int64_t pattern = 0, float error = 0.0f, bool tol = false,
                     bool max = false) {
    // Clearing first makes the result the text of this one call, so the helper can be called
    // repeatedly on one Listing.
    session.terminal.output.clear();
    list_unit_values(session.state, pattern, layer(number), error, {tol, max});
    return session.terminal.output;
  }
  Session session;
};

// Unit k holds k / 100.
void fill_ramp(Layer& layer) {
  for (int k = 1; k <= layer.unit_count; ++k)
    layer.values[k - 1] = static_cast<float>(k) / 100;
}

// Repeats the float division of fill_ramp before widening to double, so both sides format the same
// rounded number. An empty range, such as from 11 to 10, gives an empty string.
std::string ramp_text(int from, int to, const char* format) {
  std::string text;
  char piece[32];
  for (int k = from; k <= to; ++k) {
    std::snprintf(piece, sizeof piece, format, double(static_cast<float>(k) / 100));
    text += piece;
  }
  return text;
}

TEST(UnitValuesTest, RealFormsBreakAfterEveryTenthValue) {
  struct Case {
    char format;
    const char* piece;
    int units;
  };
  for (const Case& c : {Case{'r', "%6.3f ", 25}, Case{'e', "%12.4e ", 25}, Case{'r', "%6.3f ", 10},
                        Case{'r', "%6.3f ", 9}}) {
    Listing listing({c.units});
    listing.session.state.settings.output_format = c.format;
    fill_ramp(listing.layer(1));
    std::string expected = "      " + ramp_text(1, std::min(c.units, 10), c.piece);
    // The test is >= and not >: with exactly 10 units the break is still printed, followed by an
    // indent and no values, since ramp_text(11, 10) is empty. With 9 units there is no break.
    if (c.units >= 10) expected += "\n      " + ramp_text(11, std::min(c.units, 20), c.piece);
    if (c.units >= 20) expected += "\n      " + ramp_text(21, c.units, c.piece);
    expected += "\n\n";
    EXPECT_EQ(listing.values(1), expected) << c.format << " " << c.units;
  }
  // The break after exactly ten values is printed too.
  Listing ten({10});
  // Skips the indent of 6 and ten values of 7 characters each, leaving just the break and the end
  // of the listing.
  EXPECT_EQ(ten.values(1).substr(6 + 70), "\n      \n\n");
  EXPECT_EQ(ramp_text(1, 2, "%6.3f "), " 0.010  0.020 ");
}

TEST(UnitValuesTest, CompressedMarksUseTheToleranceStrictly) {
  Listing listing({5});
  listing.session.state.settings.output_format = 'c';
  // Near the ends the marks are 1 for 0.95 and 0 for 0.05. In between, 0.6 gives ^ and 0.3 gives
  // v; 0.5 itself is not above the middle and gives v.
  listing.layer(1).values = {0.95f, 0.6f, 0.5f, 0.05f, 0.3f};
  EXPECT_EQ(listing.values(1), "      1^v0v\n\n");
}

TEST(UnitValuesTest, AnalogMarksCompareWithTheTarget) {
  Listing listing({6});
  listing.session.state.settings.output_format = 'a';
  // Closeness to the target is tried first: 0.8 against 0.75 gives c. Next come the extremes, 0.95
  // giving 1 and 0.05 giving 0 whatever the target. What remains is compared with the target: 0.8
  // over 0.3 gives ^, 0.3 under 0.8 gives v.
  listing.layer(1).values = {0.8f, 0.8f, 0.3f, 0.95f, 0.05f, 1.0f};
  listing.layer(1).targets = {0.75f, 0.3f, 0.8f, 0.0f, 0.5f, 0.95f};
  // The last is within the tolerance of its target, so c although above 0.9.
  EXPECT_EQ(listing.values(1), "      c^v10c\n\n");
}

TEST(UnitValuesTest, CharacterFormsPutABlankAtEachBreak) {
  for (char format : {'a', 'c'}) {
    Listing listing({25});
    listing.session.state.settings.output_format = format;
    for (float& value : listing.layer(1).values)
      value = 1.0f;
    // Targets far from the values keep form a from printing c, so both forms give the same row of
    // ones.
    for (float& target : listing.layer(1).targets)
      target = 0.0f;
    EXPECT_EQ(listing.values(1), "      1111111111 1111111111 11111\n\n") << format;
  }
  // A break after the last unit still leaves its blank, just as the real forms leave an empty
  // indented line.
  Listing ten({10});
  ten.session.state.settings.output_format = 'c';
  EXPECT_EQ(ten.values(1), "      0000000000 \n\n");
}

TEST(UnitValuesTest, RepeatedBreakPositionBreaksOnce) {
  Listing listing({12});
  listing.session.state.settings.output_format = 'c';
  auto& breaks = listing.session.state.settings.break_positions;
  // Entries are used from index 1. Breaks after units 3 and 8 split 12 units into 3, 5 and 4; the
  // repeated 8s must not add more blanks.
  breaks[1] = 3;
  for (std::size_t j = 2; j <= 20; ++j)
    breaks[j] = 8;
  EXPECT_EQ(listing.values(1), "      000 00000 0000\n\n");
}

TEST(UnitValuesTest, NumberedPatternShowsErrorAndMarks) {
  struct Case {
    bool tol;
    bool max;
    const char* tail;
  };
  // The first mark fills a column of three characters, blank when it is not earned, so the second
  // stays in place. An unearned second mark adds nothing. A numbered pattern ends with one
  // newline, where pattern 0 leaves an empty line as well.
  const Case cases[] = {
      {true, false, " e 0.250 ok\n"},
      {false, true, " e 0.250    ok\n"},
      {true, true, " e 0.250 ok ok\n"},
      {false, false, " e 0.250   \n"},
  };
  for (const Case& c : cases) {
    Listing listing({2});
    listing.layer(1).values = {0.5f, 1.0f};
    EXPECT_EQ(listing.values(1, 3, 0.25f, c.tol, c.max),
              "    3  0.500  1.000 " + std::string(c.tail));
  }
}

TEST(UnitValuesTest, StopAtMoreEndsTheListing) {
  Listing listing({25}, true);
  // With one line to a page the prompt comes right after the first break, and q is already
  // waiting. The return value 1 tells the caller that the listing was stopped.
  listing.session.state.settings.lines_per_page = 1;
  listing.session.terminal.add_keys({'q'});
  listing.session.terminal.output.clear();
  EXPECT_EQ(list_unit_values(listing.session.state, 0, listing.layer(1)), 1);
  std::string first_line = "      ";
  for (int k = 0; k < 10; ++k)
    first_line += " 0.000 ";
  EXPECT_EQ(listing.session.terminal.output, first_line + "\n" + kMoreShown);
}

TEST(ListCommandTest, GuardsAndRanges) {
  struct Case {
    const char* commands;
    const char* printed;
  };
  // l accepts layers from 1, but w starts at 2 because the first layer has no incoming weights; a
  // network of one layer therefore has no valid layer for w. Unit 0 fails as a range error, while
  // unit 9 is a possible number that this layer lacks.
  const Case cases[] = {
      {"l 1\n", "there is no network\n"},
      {"w 2 1\n", "there is no network\n"},
      {"m 4 3 2\nl 0\n", "out of range value: 0\n"},
      {"m 4 3 2\nl 4\n", "out of range value: 4\n"},
      {"m 4 3 2\nw 1 1\n", "out of range value: 1\n"},
      {"m 4 3 2\nw 4 1\n", "out of range value: 4\n"},
      {"m 4 3 2\nw 2 0\n", "out of range value: 0\n"},
      {"m 4 3 2\nw 2 9\n", "there is no unit   9 in layer   2\n"},
      {"m 5\nw 2 1\n", "out of range value: 2\n"},
  };
  for (const Case& c : cases) {
    Session session;
    // Only the last line's output counts; the m before it is just preparation.
    EXPECT_EQ(run_commands(session, c.commands).back(), c.printed) << c.commands;
  }
}

TEST(ListCommandTest, ListsTheChosenLayer) {
  Session session;
  run_commands(session, "m 4 3 2\n");
  session.state.network.layers[2].values = {0.25f, -1.5f};
  EXPECT_EQ(run_joined(session, "l 3\n"), "       0.250 -1.500 \n\n");
}

const char* kWeightHeading = "layer unit  unit value    weight    input from unit\n";
const std::string kSumIndent(44, ' ');

// Each row shows a source unit, its value and the weight from it, and the last column is (weight -
// value) squared. The layer column names the source layer, so w 2 prints 1 there.
TEST(WeightListingTest, MiddleLayerSumsSquaredDifferences) {
  Session session;
  run_commands(session, "m 2 2\n");
  Network& network = session.state.network;
  network.layers[0].values = {0.5f, 0.25f};
  // Unit 2's weights, the bias weight last: never listed, never added.
  float* weights = network.layers[1].unit_weights(1);
  weights[0] = 1.0f;
  weights[1] = -0.25f;
  weights[2] = 99.0f;
  // (1 - 0.5)^2 = 0.25, (-0.25 - 0.25)^2 = 0.25.
  EXPECT_EQ(run_joined(session, "w 2 2\n"),
            std::string(kWeightHeading) +
                "  1     1     0.50000     1.00000         0.25000\n"
                "  1     2     0.25000    -0.25000         0.25000\n" +
                kSumIndent + "sum =   0.50000\n\n");
}

// Here the last column is value times weight: 0.5 * 0.5 = 0.25, 2 * -0.125 = -0.25 and -1 * 3 =
// -3, which add up to -3. The bias weight of 99 would show at once if it were added.
TEST(WeightListingTest, OutputLayerSumsProducts) {
  Session session;
  run_commands(session, "m 1 3 1\n");
  Network& network = session.state.network;
  network.layers[1].values = {0.5f, 2.0f, -1.0f};
  float* weights = network.layers[2].unit_weights(0);
  weights[0] = 0.5f;
  weights[1] = -0.125f;
  weights[2] = 3.0f;
  weights[3] = 99.0f;
  EXPECT_EQ(run_joined(session, "w 3 1\n"),
            std::string(kWeightHeading) +
                "  2     1     0.50000     0.50000         0.25000\n"
                "  2     2     2.00000    -0.12500        -0.25000\n"
                "  2     3    -1.00000     3.00000        -3.00000\n" +
                kSumIndent + "sum =  -3.00000\n\n");
}

// Layer 4 is the last one here and still uses (1 - 3)^2 = 4, where a product would give 3. Being
// last is thus not what selects the product form.
TEST(WeightListingTest, LaterLayersSumSquaredDifferences) {
  Session session;
  run_commands(session, "m 1 1 1 1\n");
  Network& network = session.state.network;
  network.layers[2].values = {3.0f};
  network.layers[3].unit_weights(0)[0] = 1.0f;
  EXPECT_EQ(run_joined(session, "w 4 1\n"),
            std::string(kWeightHeading) + "  3     1     3.00000     1.00000         4.00000\n" +
                kSumIndent + "sum =   4.00000\n\n");
}

TEST(WeightListingTest, ListsOneLinePerSourceUnit) {
  Session session;
  std::vector<std::string> printed = run_commands(session, "m 4 3 2\nci\nw 2 1\nw 3 2\n");
  // Counts newlines, so the trailing empty line counts as one: four sources give 1 + 4 + 1 + 1 =
  // 7.
  auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  // Heading, one line per weight, the sum and the blank line.
  EXPECT_EQ(lines(printed[2]), 4 + 3);
  EXPECT_EQ(lines(printed[3]), 3 + 3);
}

TEST(WeightListingTest, StopAtMoreEndsTheListing) {
  Session session("", true, true);
  make_layer(session.state.network, 30);
  make_layer(session.state.network, 1);
  session.state.settings.lines_per_page = 3;
  session.terminal.add_keys({'q'});
  // Takes the layer counted from 1 but the unit as an index from 0, so this is what w 2 1 would
  // list.
  list_weights(session.state, 2, 0);
  const std::string& output = session.terminal.output;
  // The whole listing would have 33 lines, so three newlines and no sum show that q ended it at
  // the first page.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 3);
  EXPECT_EQ(output.find("sum"), std::string::npos);
}

}  // namespace
}  // namespace qnet::testing
