// The texts that qnet-prep writes: pattern files and the starter command
// file, and the way they reach the disk, all or none.
#pragma once

#include <string>
#include <vector>

#include "prep/dataset.h"

namespace qnet::prep {

// qnet reads at most this many characters of a line.
constexpr size_t longest_line = 256;

// One pattern per row, each starting on a new line, with a comment that
// names its class and its line in the CSV file. heading: the comment lines at
// the top, without their '*'.
std::string pattern_text(const std::vector<const Row*>& rows, const Scales& scales,
                         const std::vector<std::string>& heading);

// What the starter file sets as qnet's value for a missing input (f x).
double missing_input_value(Scaling scaling);

// A row's inputs as qnet holds them after reading pattern_text's line for it
// under the starter file's settings: into inputs[0] to inputs[row.inputs.size() - 1].
void pattern_inputs(const Row& row, const Scales& scales, float* inputs);

// What the starter command file needs to know beyond the scales.
struct Starter {
  std::string name;  // the file names below are relative to its folder
  std::string training_file;
  std::string test_file;  // empty without a test set
  std::string weights_file;
  int training_count = 0;
  int test_count = 0;
};

std::string starter_text(const Starter& starter, const Scales& scales);

// The middle layer for that many training rows and output units.
int middle_units(int training_rows, int outputs);

// data/iris.csv gives data/iris; a name without an extension stays as it is.
std::string without_extension(const std::string& path);

// Writes every file to a temporary beside it and renames them all at the
// end, so that a failure leaves none of them behind.
class OutputFiles {
 public:
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  ~OutputFiles();

  void add(const std::string& path, const std::string& text);
  void commit();

 private:
  struct Pending {
    std::string path;
    std::string temporary;
  };
  std::vector<Pending> pending_;
};

}  // namespace qnet::prep
