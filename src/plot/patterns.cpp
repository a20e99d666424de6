#include "plot/patterns.h"

#include <charconv>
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

// The value as the file wrote it, where it wrote no more digits than a float
// tells apart (as qnet-prep writes them): the shortest decimal that reads as
// the float qnet holds, read as a double.
double as_written(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  double written = value;
  std::from_chars(text, end, written);
  return written;
}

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
