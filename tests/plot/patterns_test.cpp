#include "plot/patterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qnet::plot {
namespace {

TEST(PatternFile, ClassNumbersAfterTheInputs) {
  // Comments, a pattern over two lines, two on one line, carriage returns,
  // and commands after the '}' that ends the set.
  const char* text =
      "* two inputs, then the class\r\n"
      "0.1 0.2   1   * first\n"
      "0.3\n0.4 3\n"
      "0.5 0.6 2 -0.7 x 1\n"
      "0.5 -x 2\n"
      "}\n"
      "r 10 1\n";
  Patterns patterns;
  std::string error;
  ASSERT_TRUE(read_patterns(text, 2, 3, patterns, error)) << error;
  ASSERT_EQ(patterns.inputs.size(), 5u);
  EXPECT_EQ(patterns.inputs[1], (std::vector<double>{0.3, 0.4}));
  EXPECT_EQ(patterns.classes, (std::vector<int>{1, 3, 2, 1, 2}));
  EXPECT_EQ(patterns.inputs[3][0], -0.7);
  // An x, signed or not, is a value not known.
  EXPECT_TRUE(std::isnan(patterns.inputs[3][1]));
  EXPECT_TRUE(std::isnan(patterns.inputs[4][1]));
  EXPECT_TRUE(patterns.targets.empty());
}

TEST(PatternFile, TargetsAfterTheInputsGiveTheLargestAsTheClass) {
  // Targets that cannot be class numbers: 0 stands after the first pattern.
  Patterns patterns;
  std::string error;
  ASSERT_TRUE(read_patterns("1 1  0 1\n2 2  1 0\n3 3  0 0\n", 2, 2, patterns, error)) << error;
  EXPECT_EQ(patterns.classes, (std::vector<int>{2, 1, 0}));
}

TEST(PatternFile, OneOutputKeepsEachTarget) {
  Patterns patterns;
  std::string error;
  ASSERT_TRUE(read_patterns("0 0 0.5\n0 1 0.9\n", 2, 1, patterns, error)) << error;
  EXPECT_EQ(patterns.targets, (std::vector<double>{0.5, 0.9}));
}

TEST(PatternFile, ValuesAreWhatQnetHoldsAsWritten) {
  // More digits than a float holds: the float that rt stores.
  Patterns patterns;
  std::string error;
  ASSERT_TRUE(read_patterns("0.123456789 1e-3 1\n", 2, 2, patterns, error)) << error;
  EXPECT_EQ(patterns.inputs[0], (std::vector<double>{0.12345679, 0.001}));
}

// The value as written without its text is the value by way of its text,
// bit for bit: about the edges of the way without it, on float midpoints,
// and over floats of every size (all 2^32 agree, checked once apart).
TEST(PatternFile, ValuesAsWrittenAgreeWithTheirShortestText) {
  std::vector<float> values = {0.0f,
                               -0.0f,
                               1.0f,
                               -1.0f,
                               0.1f,
                               0.3f,
                               1e-16f,
                               9.99999e-17f,
                               1e-17f,
                               16777215.0f,
                               16777216.0f,
                               16777218.0f,
                               1234560.0f,
                               999999.5f,
                               9999995.0f,
                               0.000999999f,
                               1e-5f,
                               3.4028235e38f,
                               1.17549435e-38f,
                               1.4e-45f,
                               268452992.0f,
                               std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
  std::mt19937 generator(22);
  for (int k = 0; k < 300000; ++k) {
    const std::uint32_t word = static_cast<std::uint32_t>(generator());
    float value;
    std::memcpy(&value, &word, sizeof value);
    values.push_back(value);
    // Values with six digits or fewer, as qnet-prep writes them, and their neighbours.
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", 1 + k % 6,
                  std::ldexp(word / 4294967296.0, k % 60 - 40));
    const float written = std::strtof(text, nullptr);
    values.insert(values.end(),
                  {written, std::nextafter(written, 0.0f), std::nextafter(written, 1e30f)});
  }
  for (float value : values) {
    const double fast = as_written(value), text = shortest_as_double(value);
    ASSERT_EQ(std::memcmp(&fast, &text, sizeof fast), 0) << std::hexfloat << value;
  }
}

// What rt would not take whole is no picture's data: the reader's message,
// with the pattern and the line where it stopped.
TEST(PatternFile, WhatRtWouldStopAtSaysWhere) {
  const std::string long_line = "0.1 0.2 1 " + std::string(250, ' ') + "\n";
  const struct {
    std::string text;
    int outputs;
    const char* message;
  } kBroken[] = {
      {"", 3, "no patterns"},
      {"* only a comment\n}\n0.1 0.2 1\n", 3, "no patterns"},
      {"0.1 0.2 1\n0.3 0.4 2 0.5\n", 3, "pattern 3: unexpected end of file"},
      {"0.1 0.2\n", 1, "pattern 1: unexpected end of file"},
      {"0.1 0.2 1\n0.3 abc 2\n", 3, "pattern 2, line 2: unexpected text:  abc 2"},
      {"0.1 0.2 1\n\n0.3 } 2\n", 3, "pattern 2, line 3: unexpected }"},
      {"0.1 0.2 4\n", 3, "pattern 1, line 1: out of range value: 4"},
      {"0.1 -40000 1\n", 3, "pattern 1, line 1: erroneous value: -40000.000000"},
      {"0.1 1e39 1\n", 3, "pattern 1, line 1: bad real value"},
      // Where the reader qnet-plot had before took what rt does not: an X
      // for an x, a class written as a real, a line longer than qnet reads.
      {"0.1 X 1\n", 3, "pattern 1, line 1: bad real value"},
      {"0.1 0.2 2.0\n", 3, "pattern 2: unexpected end of file"},
      {long_line, 3, "line 1: line too long"},
  };
  for (const auto& broken : kBroken) {
    Patterns patterns;
    std::string error;
    EXPECT_FALSE(read_patterns(broken.text, 2, broken.outputs, patterns, error)) << broken.text;
    EXPECT_EQ(error, broken.message) << broken.text;
  }
}

}  // namespace
}  // namespace qnet::plot
