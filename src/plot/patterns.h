// The patterns drawn under the prototypes: a pattern file read by qnet's own
// reader, as rt reads it in the real form, an x taken as a value not known.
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
// units. The file does not say whether a pattern ends in a class number or in
// targets: with more than one output unit it is read with class numbers when
// the whole of it reads so, else with targets. On failure (no patterns, or
// data that rt would stop at) returns false with the reader's message.
bool read_patterns(std::string_view text, int inputs, int outputs, Patterns& patterns,
                   std::string& error);

// A value qnet holds as the file wrote it, where it wrote no more digits than
// a float tells apart (as qnet-prep writes them): the shortest decimal that
// reads as the value, read as a double.
double as_written(float value);
// The same by way of that decimal's text.
double shortest_as_double(float value);

}  // namespace qnet::plot
