#include "plot/patterns.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "library/qnet.h"

namespace qnet::plot {
namespace {

PatternFile read_as(std::string_view text, int inputs, int outputs, Problem problem) {
  PatternReading reading;
  reading.problem = problem;
  reading.x_value = std::numeric_limits<float>::quiet_NaN();
  return read_pattern_text(text, inputs, outputs, reading);
}

}  // namespace

double shortest_as_double(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  double written = value;
  std::from_chars(text, end, written);
  return written;
}

double as_written(float value) {
  // The common case without the text: a decimal of at most six significant
  // digits that reads as the value is its shortest one (six digits of any two
  // such decimals tell normal floats apart). D * 10^E, or D / 10^-E, is
  // rounded once, so it is the double that decimal reads as; and the float
  // it rounds to is the decimal's own unless it lies on the midpoint of two
  // floats. A candidate that fails a check takes the text's way.
  static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const double magnitude = std::fabs(static_cast<double>(value));
  // Within these the powers of ten needed are the table's, and the text
  // holds no digit beyond the shortest: from 2^24 on it may spell out the
  // whole integer. Beyond them, and for zeros, infinities and NaN, the text.
  if (!(magnitude >= 1e-16 && magnitude < 16777216.0)) return shortest_as_double(value);
  int power;
  std::frexp(magnitude, &power);
  // The decimal exponent of the sixth digit, or one below: 78913 / 2^18 is
  // just above log10(2).
  int e = (((power - 1) * 78913) >> 18) - 5;
  const auto scaled = [&] { return e >= 0 ? magnitude / kTens[e] : magnitude * kTens[-e]; };
  const auto nearest = [](double x) {
    return static_cast<double>(static_cast<std::int64_t>(x + 0.5));
  };
  double digits = nearest(scaled());
  if (digits >= 1e6) {
    ++e;
    digits = nearest(scaled());
  }
  if (digits >= 1e6) return shortest_as_double(value);
  const auto decimal = [&] { return e >= 0 ? digits * kTens[e] : digits / kTens[-e]; };
  const double read = decimal();
  std::uint64_t bits;
  std::memcpy(&bits, &read, sizeof bits);
  constexpr std::uint64_t kBelowFloat = (std::uint64_t{1} << 29) - 1;
  constexpr std::uint64_t kMidpoint = std::uint64_t{1} << 28;
  if ((bits & kBelowFloat) == kMidpoint || static_cast<float>(read) != std::fabs(value)) {
    return shortest_as_double(value);
  }
  return std::signbit(value) ? -read : read;
}

namespace {

int largest_target(const float* targets, int outputs) {
  int unit = 0;
  float largest = 0;
  for (int o = 0; o < outputs; ++o) {
    if (targets[o] > largest) {
      largest = targets[o];
      unit = o + 1;
    }
  }
  return unit;
}

}  // namespace

bool read_patterns(std::string_view text, int inputs, int outputs, Patterns& patterns,
                   std::string& error) {
  patterns = Patterns{};
  PatternFile file;
  try {
    if (outputs > 1) file = read_as(text, inputs, outputs, Problem::kClassification);
    if (outputs == 1 || !file.error.empty()) {
      PatternFile targets = read_as(text, inputs, outputs, Problem::kFunction);
      // Of two failures, the one that read more patterns says more; of two
      // that read as many, a value that is wrong more than too few values.
      if (targets.error.empty() || outputs == 1 || targets.count > file.count ||
          (targets.count == file.count && file.ended_inside >= targets.ended_inside)) {
        file = std::move(targets);
      }
    }
  } catch (const Error& failure) {
    error = failure.what();
    return false;
  }
  if (!file.error.empty()) {
    error = file.error;
    return false;
  }
  if (file.count == 0) {
    error = "no patterns";
    return false;
  }
  const std::size_t in = std::size_t(inputs), out = std::size_t(outputs);
  for (std::size_t p = 0; p < std::size_t(file.count); ++p) {
    const float* input = file.inputs.data() + p * in;
    const float* target = file.targets.data() + p * out;
    std::vector<double>& row = patterns.inputs.emplace_back(in);
    for (std::size_t i = 0; i < in; ++i)
      row[i] = as_written(input[i]);
    // A class is stored as 1 for its unit and 0 for the others.
    patterns.classes.push_back(largest_target(target, outputs));
    if (outputs == 1) patterns.targets.push_back(as_written(target[0]));
  }
  return true;
}

}  // namespace qnet::plot
