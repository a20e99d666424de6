// Pattern text read through the library by rt's own reader: the settings of
// f p, f i and f x as options, the set's end and its errors as rt has them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "library/qnet.h"

namespace qnet {
namespace {

PatternReading reading_of(Problem problem, bool compressed = false, float x_value = 0.5f) {
  PatternReading reading;
  reading.problem = problem;
  reading.compressed = compressed;
  reading.x_value = x_value;
  return reading;
}

TEST(PatternText, ClassNumbersBecomeTheTargetRowsRtStores) {
  const PatternFile file = read_pattern_text("* iris-like\n5.1 3.5 1.4 0.2 1\n4.9 3 1.4 0.2 3\n", 4,
                                             3, reading_of(Problem::kClassification));
  EXPECT_EQ(file.error, "");
  ASSERT_EQ(file.count, 2);
  EXPECT_EQ(file.inputs, (std::vector<float>{5.1f, 3.5f, 1.4f, 0.2f, 4.9f, 3.0f, 1.4f, 0.2f}));
  EXPECT_EQ(file.targets, (std::vector<float>{1, 0, 0, 0, 0, 1}));
}

TEST(PatternText, TheCompressedFormAndTheXValueAreOptions) {
  // Inputs 0, x, 1, x and targets 1, x.
  const PatternFile file =
      read_pattern_text("0x1x 1x\n", 4, 2, reading_of(Problem::kFunction, true, 0.25f));
  ASSERT_EQ(file.count, 1);
  EXPECT_EQ(file.inputs, (std::vector<float>{0, 0.25f, 1, 0.25f}));
  EXPECT_EQ(file.targets, (std::vector<float>{1, 0.25f}));
  // A NaN marks a value not known, in the real form too, signed or not.
  const PatternFile unknown = read_pattern_text(
      "x -x 0.5\n", 2, 1,
      reading_of(Problem::kFunction, false, std::numeric_limits<float>::quiet_NaN()));
  ASSERT_EQ(unknown.count, 1);
  EXPECT_TRUE(std::isnan(unknown.inputs[0]) && std::isnan(unknown.inputs[1]));
}

TEST(PatternText, ABraceEndsTheSetAndWhatFollowsIsNotRead) {
  const PatternFile file =
      read_pattern_text("0 1 0.5 } r 100 10\nnot patterns\n", 2, 1, reading_of(Problem::kFunction));
  EXPECT_EQ(file.error, "");
  EXPECT_EQ(file.count, 1);
}

TEST(PatternText, AnErrorKeepsTheCompletePatternsAndSaysWhere) {
  const struct {
    const char* text;
    std::int64_t count;
    const char* error;
    bool ended_inside;
  } kCases[] = {
      {"0 1 0.5\n0 1\n", 1, "pattern 2: unexpected end of file", true},
      {"0 1 0.5\n0 1 0.5\n* two\n0 q 1\n", 2, "pattern 3, line 4: unexpected text:  q 1", false},
      {"0 1 0.5\n0 }\n", 1, "pattern 2, line 2: unexpected }", false},
  };
  for (const auto& test : kCases) {
    const PatternFile file = read_pattern_text(test.text, 2, 1, reading_of(Problem::kFunction));
    EXPECT_EQ(file.count, test.count) << test.text;
    EXPECT_EQ(file.error, test.error) << test.text;
    EXPECT_EQ(file.ended_inside, test.ended_inside) << test.text;
    EXPECT_EQ(file.inputs.size(), std::size_t(test.count) * 2) << test.text;
  }
}

TEST(PatternText, TheFirstLineTooLongIsTheError) {
  // Every line from the third on is too long: rt would lose a character of each.
  std::string text = "0 1 0.5\n\n";
  for (int k = 0; k < 50; ++k)
    text += "0 1 0.5" + std::string(260, ' ') + "\n";
  const PatternFile file = read_pattern_text(text, 2, 1, reading_of(Problem::kFunction));
  EXPECT_EQ(file.error, "line 3: line too long");
}

TEST(PatternText, LayersOutsideWhatQnetMakesAreRefused) {
  for (const auto& [inputs, outputs] : {std::pair{0, 1}, std::pair{2, 32768}}) {
    try {
      read_pattern_text("0 1 1\n", inputs, outputs);
      ADD_FAILURE() << inputs << " " << outputs;
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), Error::Kind::kBadArgument);
    }
  }
}

}  // namespace
}  // namespace qnet
