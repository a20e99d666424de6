/*
 * Runs the text reader for pattern sets on short in-memory texts and compares what it fills in
 * with inputs, classes and targets worked out by hand. Each test passes the number of inputs and
 * of outputs; with these the reader has to settle whether a class number or a row of targets
 * follows the inputs. A refused text must return false and leave its reason in the error string.
 */
#include "plot/pattern_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qnet::plot {
namespace {

TEST(PatternFile, ClassNumbersAfterTheInputs) {
  // Comments, a pattern over two lines, two on one line, and commands after
  // the '}' that ends the set.
  const char* text =
      "* two inputs, then the class\n"
      "0.1 0.2   1   * first\n"
      "0.3\n0.4 3\n"
      "0.5 0.6 2 -0.7 x 1\n"
      "}\n"
      "r 10 1\n";
  Patterns patterns;
  std::string error;
  ASSERT_TRUE(read_pattern_file(text, 2, 3, patterns, error)) << error;
  ASSERT_EQ(patterns.inputs.size(), 4u);
  EXPECT_EQ(patterns.inputs[1], (std::vector<double>{0.3, 0.4}));
  EXPECT_EQ(patterns.classes, (std::vector<int>{1, 3, 2, 1}));
  EXPECT_EQ(patterns.inputs[3][0], -0.7);
  EXPECT_TRUE(std::isnan(patterns.inputs[3][1]));
  EXPECT_TRUE(patterns.targets.empty());
}

TEST(PatternFile, TargetsAfterTheInputsGiveTheLargestAsTheClass) {
  // Targets that cannot be class numbers: 0 stands after the first pattern.
  Patterns patterns;
  std::string error;
  // Twelve values divide evenly into patterns of three (two inputs, a class) and of four (two
  // inputs, two targets), so the count alone cannot choose. The last pattern has no largest target
  // and gets class 0.
  ASSERT_TRUE(read_pattern_file("1 1  0 1\n2 2  1 0\n3 3  0 0\n", 2, 2, patterns, error)) << error;
  EXPECT_EQ(patterns.classes, (std::vector<int>{2, 1, 0}));
}

TEST(PatternFile, OneOutputKeepsEachTarget) {
  Patterns patterns;
  std::string error;
  ASSERT_TRUE(read_pattern_file("0 0 0.5\n0 1 0.9\n", 2, 1, patterns, error)) << error;
  EXPECT_EQ(patterns.targets, (std::vector<double>{0.5, 0.9}));
}

TEST(PatternFile, WhatDoesNotMakePatternsSaysWhy) {
  const struct {
    const char* text;
    int outputs;
    const char* message;
  } kBroken[] = {
      {"", 3, "0 values do not make whole patterns of 2 inputs and a class or 3 targets"},
      {"0.1 0.2 1\n0.3 0.4 2 0.5\n", 3,
       "7 values do not make whole patterns of 2 inputs and a class or 3 targets"},
      {"0.1 0.2\n", 1, "2 values do not make whole patterns of 2 inputs and a target"},
      {"0.1 0.2 1\n0.3 abc 2\n", 3, "line 2: not a value: abc"},
  };
  for (const auto& broken : kBroken) {
    // Made anew for each case, so an earlier message cannot satisfy a later check.
    Patterns patterns;
    std::string error;
    EXPECT_FALSE(read_pattern_file(broken.text, 2, broken.outputs, patterns, error)) << broken.text;
    EXPECT_EQ(error, broken.message) << broken.text;
  }
}

}  // namespace
}  // namespace qnet::plot
