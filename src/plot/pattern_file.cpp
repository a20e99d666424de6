/*
 * Turns the text of a pattern file into rows of inputs, each with a class, and with a target when
 * there is one output unit. The text is first flattened into one list of numbers, without regard
 * to where its lines break. That list is tested for class numbers, which settles how many values a
 * pattern takes, and is then cut into patterns of that width.
 */
#include "plot/pattern_file.h"

#include <cmath>
#include <limits>
#include <optional>

#include "plot/numbers.h"

namespace qnet::plot {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Every value of the set up to its end: the end of the text or a '}' where a
// value would stand. Comments run from '*' to the end of their line.
bool read_values(std::string_view text, std::vector<double>& values, std::string& error) {
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (is_space(c)) {
      ++i;
    } else if (c == '*') {
      // Stops on the line break, not past it, so that the next turn of the loop still counts the
      // line.
      while (i < text.size() && text[i] != '\n')
        ++i;
    } else if (c == '}') {
      return true;
    } else {
      std::size_t end = i;
      while (end < text.size() && !is_space(text[end]) && text[end] != '*' && text[end] != '}')
        ++end;
      std::string_view word = text.substr(i, end - i);
      if (word == "x" || word == "X" || word == "-x" || word == "-X") {
        // NaN keeps the place of the unknown value, so the total still divides into whole
        // patterns.
        values.push_back(std::numeric_limits<double>::quiet_NaN());
      } else if (std::optional<double> value = leading_real(word)) {
        values.push_back(*value);
      } else {
        error =
            "line " + std::to_string(line) + ": not a value: " + std::string(word.substr(0, 40));
        return false;
      }
      i = end;
    }
  }
  return true;
}

// With 2 inputs and 3 outputs the width is 3, so of six values those at indexes 2 and 5 must each
// be 1, 2 or 3. NaN fails the range test too.
bool holds_classes(const std::vector<double>& values, int inputs, int outputs) {
  const std::size_t width = std::size_t(inputs) + 1;
  if (outputs < 2 || values.empty() || values.size() % width != 0) return false;
  for (std::size_t at = inputs; at < values.size(); at += width) {
    const double number = values[at];
    if (!(number >= 1 && number <= outputs) || number != std::floor(number)) return false;
  }
  return true;
}

// Starting from 0 with a strict comparison gives 0 when no target is positive and the lowest unit
// on a tie: 0.2, 0.7, 0.7 gives 2.
int largest_target(const double* targets, int outputs) {
  int unit = 0;
  double largest = 0;
  for (int o = 0; o < outputs; ++o) {
    if (targets[o] > largest) {
      largest = targets[o];
      unit = o + 1;
    }
  }
  return unit;
}

}  // namespace

bool read_pattern_file(std::string_view text, int inputs, int outputs, Patterns& patterns,
                       std::string& error) {
  patterns = Patterns{};
  std::vector<double> values;
  if (!read_values(text, values, error)) return false;
  const bool classes = holds_classes(values, inputs, outputs);
  const std::size_t width = std::size_t(inputs) + (classes ? 1 : std::size_t(outputs));
  if (values.empty() || values.size() % width != 0) {
    error = std::to_string(values.size()) + " values do not make whole patterns of " +
            std::to_string(inputs) + " inputs and " +
            (outputs == 1 ? "a target" : "a class or " + std::to_string(outputs) + " targets");
    return false;
  }
  for (std::size_t at = 0; at < values.size(); at += width) {
    const double* pattern = values.data() + at;
    patterns.inputs.emplace_back(pattern, pattern + inputs);
    if (classes) {
      patterns.classes.push_back(static_cast<int>(pattern[inputs]));
    } else {
      patterns.classes.push_back(largest_target(pattern + inputs, outputs));
    }
    if (outputs == 1) patterns.targets.push_back(pattern[inputs]);
  }
  return true;
}

}  // namespace qnet::plot
