// Reading a pattern file as rt and tf read it, in the real form: the input
// values of each pattern, then its class number or its targets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qnet::plot {

struct Patterns {
  // One row per pattern; an x (a value not known) is NaN.
  std::vector<std::vector<double>> inputs;
  // Per pattern, its class: the output unit of the class number, or the one
  // with the largest target, from 1; 0 when no target is positive.
  std::vector<int> classes;
  // Per pattern, its target when the network has one output unit.
  std::vector<double> targets;
};

// Reads the patterns of a network with `inputs` input and `outputs` output
// units. Whether a pattern ends in a class number or in targets is told from
// the values: class numbers are whole numbers from 1 to `outputs` at every
// pattern's end. On failure returns false with a message that says why.
bool read_pattern_file(std::string_view text, int inputs, int outputs, Patterns& patterns,
                       std::string& error);

}  // namespace qnet::plot
