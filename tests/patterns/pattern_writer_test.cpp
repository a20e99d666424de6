// What the pattern writer writes, rt's own reader reads back as the values
// pattern_value promises, however long the pattern and whatever its note.
#include "patterns/pattern_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "library/qnet.h"

namespace qnet {
namespace {

// Leaves out the newlines, and also text after the last one, so a final line without an end would
// go unchecked.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(PatternWriter, RtReadsBackWhatItWrites) {
  // 100 inputs wrap over several lines; some are missing; the notes hold
  // control characters and more than a line takes.
  constexpr int kInputs = 100, kOutputs = 3;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-2000.0, 2000.0);
  std::string text;
  // The writer hands over its text in pieces and the callback holds a reference to text, which is
  // therefore declared first.
  PatternWriter writer([&](std::string_view piece) { text += piece; });
  writer.comment("a heading\twith a tab and " + std::string(300, 'h'));
  std::vector<std::vector<double>> written;
  for (int p = 0; p < 20; ++p) {
    std::vector<double> inputs(kInputs);
    for (double& input : inputs)
      input = random() % 10 == 0 ? std::numeric_limits<double>::quiet_NaN() : value(random);
    written.push_back(inputs);
    // Classes count from 1: p = 4 gives 4 % 3 + 1 = 2. The notes grow to 380 letters and hold a
    // newline, which must not end the comment early.
    writer.pattern(inputs, p % kOutputs + 1, "class\n" + std::string(p * 20, 'n'));
  }
  writer.finish();

  for (const std::string& line : lines_of(text))
    EXPECT_LE(line.size(), kLongestReadLine) << line;
  PatternReading reading;
  // What an x in the file turns into; with a NaN the missing inputs can be told from real ones
  // below.
  reading.x_value = std::numeric_limits<float>::quiet_NaN();
  const PatternFile file = read_pattern_text(text, kInputs, kOutputs, reading);
  EXPECT_EQ(file.error, "");
  // Stops here on failure, since the loops index by this count.
  ASSERT_EQ(file.count, 20);
  for (int p = 0; p < 20; ++p) {
    for (int i = 0; i < kInputs; ++i) {
      const double input = written[p][i];
      // Patterns lie one after another, so input i of pattern p is at p * 100 + i.
      const float got = file.inputs[std::size_t(p * kInputs + i)];
      if (std::isnan(input)) {
        EXPECT_TRUE(std::isnan(got));
      } else {
        // Writing rounds the number, so the result is compared with pattern_value(input) and not
        // with the input itself.
        EXPECT_EQ(got, pattern_value(input)) << input;
      }
    }
    // Class 2 of pattern 4 sets the target at 4 * 3 + 1 = 13 to 1.
    EXPECT_EQ(file.targets[std::size_t(p * kOutputs + p % kOutputs)], 1.0f);
  }
}

TEST(PatternWriter, TargetsFollowTheInputsAfterThreeBlanks) {
  std::string text;
  PatternWriter writer([&](std::string_view piece) { text += piece; });
  // -0.0 is written as a plain 0, and a third is cut to six digits.
  const std::vector<double> inputs{0.5, -0.0, 1.0 / 3};
  // A vector writes the targets one by one; the int in the next call writes a class number.
  writer.pattern(inputs, std::vector<double>{1e-7, 12345678}, "line 2");
  // An empty note leaves out the blanks and the * too.
  writer.pattern(inputs, 2, "");
  writer.finish();
  EXPECT_EQ(text, "0.5 0 0.333333   1e-07 1.23457e+07  * line 2\n0.5 0 0.333333   2\n");
}

}  // namespace
}  // namespace qnet
