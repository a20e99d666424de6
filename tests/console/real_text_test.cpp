// The real's text is read as strtod reads it: the same prefix, the same bits.
#include "console/real_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace qnet::testing {
namespace {

std::uint64_t bits(double value) {
  std::uint64_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

void expect_as_strtod(const std::string& text) {
  char* end = nullptr;
  const double expected = std::strtod(text.c_str(), &end);
  const RealText real = read_real_text(text);
  EXPECT_EQ(real.length, static_cast<std::size_t>(end - text.c_str())) << '"' << text << '"';
  EXPECT_EQ(bits(real.value), bits(expected)) << '"' << text << '"';
}

TEST(ReadRealText, TakesThePrefixAndTheValueOfStrtod) {
  const char* const cases[] = {
      // Prefixes: what follows the longest number is left.
      "",
      "-",
      ".",
      "-.",
      "+",
      "e5",
      ".e5",
      "1e",
      "1e+",
      "1e-",
      "1E+-3",
      "1.5.3",
      "1..5",
      "5.",
      "0.5-0.3",
      "1+2",
      "1e5e5",
      "1e5.5",
      "--3",
      "-+3",
      "00012",
      "0.000",
      "-0",
      // A '+' before the number, which from_chars refuses.
      "+3",
      "+.5",
      "+1e3",
      "+",
      "+-1",
      // Beyond a double's range both ways, and a float's.
      "1e-50",
      "1e39",
      "-1e39",
      "1e400",
      "-1e400",
      "1e-400",
      "-1e-400",
      "1e99999999999999999999",
      "1e-99999999999999999999",
      "0e99999",
      // Denormals, the smallest and largest doubles, and the halfway points about them.
      "4.9406564584124654e-324",
      "2.4703282292062327e-324",
      "2.4703282292062328e-324",
      "2.2250738585072011e-308",
      "2.2250738585072014e-308",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "1.4e-45",
      "1.17549435e-38",
      "3.4028234663852886e38",
      "3.4028235677973366e38",
      // Exactly halfway between two doubles, and just off it.
      "9007199254740993",
      "9007199254740995",
      "9007199254740993.0000000000000000000001",
      "9007199254740992.9999999999999999999999",
      "0.1",
      "0.3",
      "1.00000000000000011102230246251565",
      "1.000000000000000111022302462515654042363166809082031250000000000000001",
      // About the limits of the exact product or quotient.
      "9007199254740992",
      "9007199254740992e-3",
      "9007199254740993e-3",
      "1e22",
      "1e23",
      "1e-22",
      "0.0000000000000000000001",
      "0.00000000000000000000001",
      "123456789e-22",
      "1234567890123456789",
      "12345678901234567890",
      "18446744073709551616",
      "18446744073709551617e-5",
      "1e0022",
      "1e00022",
      "1e0000",
      "0e50",
      // Float halfway points, as a pattern file may hold them.
      "16777217",
      "1.00000005960464477539062",
      "0.100000001490116119384765625",
  };
  for (const char* text : cases)
    expect_as_strtod(text);
  // Mantissas as long as a line.
  expect_as_strtod(std::string(255, '9'));
  expect_as_strtod("0." + std::string(250, '0') + "1");
  expect_as_strtod(std::string(200, '1') + "e-250");
  expect_as_strtod("4.4501477170144022" + std::string(230, '7') + "e-308");
}

TEST(ReadRealText, AgreesWithStrtodOnRandomTexts) {
  std::mt19937 generator(20);
  const std::string alphabet = "0123456789+-eE.";
  // Mostly digits, so that numbers form; the other characters break them up.
  std::discrete_distribution<int> pick({8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 1, 2, 2, 1, 3});
  std::uniform_int_distribution<int> length(1, 30);
  for (int k = 0; k < 200000; ++k) {
    std::string text;
    for (int n = length(generator); n > 0; --n)
      text.push_back(alphabet[static_cast<std::size_t>(pick(generator))]);
    expect_as_strtod(text);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(ReadRealText, ReadsEveryShortestFloatTextBack) {
  // Floats spread over their whole range, as qnet-prep and hand-written files give them.
  std::mt19937 generator(21);
  for (int k = 0; k < 100000; ++k) {
    const std::uint32_t word = static_cast<std::uint32_t>(generator()) & 0x7f7fffffu;
    float value;
    std::memcpy(&value, &word, sizeof value);
    char text[64];
    std::snprintf(text, sizeof text, k % 2 == 0 ? "%.9g" : "%.6g", static_cast<double>(value));
    expect_as_strtod(text);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace qnet::testing
