/*
 * Feeds read_weight_file complete texts, good and broken, and looks at the WeightFile or the
 * message that results. Weights count by their position in the text: first those into the middle
 * layer, unit by unit, then those into the output layer. A failure is reported by a false return
 * together with a message that names the line or the layer.
 */
#include "plot/weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qnet::plot {
namespace {

// A network m 2 2 1 as qnet saves it.
constexpr const char* kSaved =
    "5r  m 2 2 1  file = xor\n"
    "  1.757202e-01  1 1 to 2 1\n"
    " -5.345154e-01  1 2 to 2 1\n"
    "  7.075310e-03  1 1 to 2 2\n"
    "           inf  1 2 to 2 2\n"
    "          -inf  2 1 to 3 1\n"
    "           nan  2 2 to 3 1\n";

// Turns line feeds into carriage return and line feed, the form of a text file from Windows.
std::string with_crlf(std::string text) {
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

TEST(WeightFile, ReadsTheHeaderAndEveryWeightByPosition) {
  const std::string kForms[] = {
      kSaved,
      with_crlf(kSaved),
      // Written by hand: plain decimals, a blank line, a plus sign, no last line feed.
      "5r  m 2 2 1  file = xor\n0.1757202\n\n-0.5345154 anything\n+7.07531e-3\nINF\n-Infinity\nNaN",
  };
  // All three forms hold the same six values, so one set of expectations serves them; in the last,
  // the words after a number are missing or meaningless.
  for (const std::string& text : kForms) {
    SCOPED_TRACE(text);
    WeightFile file;
    std::string error;
    ASSERT_TRUE(read_weight_file(text, file, error)) << error;
    EXPECT_EQ(file.pass_count, 5);
    EXPECT_EQ(file.layer_sizes, (std::vector<int>{2, 2, 1}));
    EXPECT_DOUBLE_EQ(file.prototype(0, 0), 0.1757202);
    EXPECT_DOUBLE_EQ(file.prototype(0, 1), -0.5345154);
    // The third weight, "1 1 to 2 2": the first index is the middle unit and the second the input,
    // both from 0.
    EXPECT_DOUBLE_EQ(file.prototype(1, 0), 0.00707531);
    EXPECT_EQ(file.prototype(1, 1), INFINITY);
    EXPECT_EQ(file.output_weight(0, 0), -INFINITY);
    EXPECT_TRUE(std::isnan(file.output_weight(1, 0)));
  }
}

TEST(WeightFile, OutputWeightsAreTakenUnitByUnit) {
  // m 1 2 2: the weights into output unit 1 come first.
  WeightFile file;
  std::string error;
  ASSERT_TRUE(read_weight_file("0r  m 1 2 2  file = x\n1\n2\n3\n4\n5\n6\n", file, error));
  // One input and two middle units take the weights 1 and 2, so the output weights start at 3. The
  // first index is the middle unit, the second the output unit.
  EXPECT_EQ(file.output_weight(0, 0), 3);
  EXPECT_EQ(file.output_weight(1, 0), 4);
  EXPECT_EQ(file.output_weight(0, 1), 5);
  EXPECT_EQ(file.output_weight(1, 1), 6);
}

// m 1 1 calls for one weight, so reading stops after 0.5.
TEST(WeightFile, ALineAfterTheLastWeightIsNotRead) {
  WeightFile file;
  std::string error;
  EXPECT_TRUE(read_weight_file("0r  m 1 1  file = x\n0.5\nnot a weight\n", file, error));
}

TEST(WeightFile, WhatDoesNotParseSaysWhere) {
  const struct {
    const char* text;
    const char* message;
  } kBroken[] = {
      {"", "empty, not a weight file"},
      {"\n  \n", "empty, not a weight file"},
      {"r  m 2 2 1\n", "line 1: no pass count at the start of the header"},
      {"5r  file = xor\n", "line 1: no layer sizes (m ...) in the header"},
      {"5r  m  file = xor\n", "line 1: no layer sizes (m ...) in the header"},
      {"5r  m 2 0 1  file = xor\n", "line 1: a layer of 0 units"},
      {"5r  m 2 99999  file = xor\n", "line 1: a layer of 99999 units"},
      {"99999999999999999999r  m 2 2\n", "line 1: no pass count at the start of the header"},
      {"5r  m 2 2 1  file = xor\n0.1\n0.2\n0.3\n", "ran out of weights at layer 2: 3 of 4"},
      {"5r  m 2 2 1  file = xor\n0.1\n0.2\n0.3\n0.4\n0.5\n",
       "ran out of weights at layer 3: 1 of 2"},
      {"5r  m 2 2 1  file = xor\n0.1\n0.2\nabc  1 1 to 2 2\n", "line 4: not a weight: abc"},
      {"5r  m 2 2 1  file = xor\n0.1\n1e999\n", "line 3: not a weight: 1e999"},
  };
  for (const auto& broken : kBroken) {
    WeightFile file;
    std::string error;
    EXPECT_FALSE(read_weight_file(broken.text, file, error)) << broken.text;
    EXPECT_EQ(error, broken.message) << broken.text;
  }
}

}  // namespace
}  // namespace qnet::plot
