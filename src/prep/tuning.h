// The network a starter file begins with: prototypes copied from training
// patterns (the initial weight file), and the middle layer's size and the
// schedule of rates and passes, chosen by validation on the training rows.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "prep/dataset.h"

namespace qnet::prep {

// The training patterns as qnet reads them from the training file: every
// value parsed from its written text, a missing input as the x value.
struct TrainingRows {
  bool classification = true;
  int inputs = 0;
  int outputs = 0;
  float tolerance = 0.4f;
  std::vector<float> values;   // row after row, `inputs` a row
  std::vector<int> classes;    // from 1, for a classification
  std::vector<float> targets;  // `outputs` a row, for a function
  std::size_t count() const { return values.size() / static_cast<std::size_t>(inputs); }
};

TrainingRows training_rows(const std::vector<const Row*>& rows, const Scales& scales);

// `e UPPER LOWER` then `r PASSES 10`.
struct Stage {
  float upper = 0;
  float lower = 0;
  int passes = 0;
};

// The random start's schedule: large steps, then smaller ones.
std::vector<Stage> default_schedule();

// The bytes qnet's `sw` writes for a network of `middle` prototypes started
// on the patterns from seed, in a session whose command file is file_name.
std::string initial_weights_text(const TrainingRows& rows, int middle, std::uint64_t seed,
                                 const std::string& file_name);

struct Tuning {
  int middle = 0;
  bool on_patterns = true;  // else random weights, as s 1 and ci 0.25 draw them
  std::vector<Stage> schedule;
  // Comment lines for the starter file: what was tried and how it did.
  std::vector<std::string> report;
};

// The starts that candidates are tried from: prototypes on the patterns,
// random weights as the starter file's s 1 and ci 0.25 draw them, or both.
enum class Starts { patterns, random, either };

// Trains candidates on part of the rows and measures them on the rest, on
// every processor; the same rows and seed give the same choice. progress:
// standard error (a terminal: one line updated in place).
Tuning tune(const TrainingRows& rows, std::uint64_t seed, Starts starts, std::ostream& progress,
            bool progress_is_terminal);

}  // namespace qnet::prep
