// The texts that qnet-prep writes: pattern files and the starter command
// file, and the way they reach the disk, all or none.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "patterns/pattern_writer.h"
#include "platform/file_writer.h"
#include "prep/dataset.h"
#include "prep/tuning.h"

namespace qnet::prep {

// One pattern per row, written by the core's pattern writer, with a comment
// that names its class and its line in the CSV file. heading: the comment
// lines at the top, without their '*'.
void write_patterns(const std::vector<const Row*>& rows, const Scales& scales,
                    const std::vector<std::string>& heading, const TextSink& sink);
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
  // The initial weight file, or empty for random weights.
  std::string init_file;
  std::uint64_t seed = 1;
  // 0: the usual size for the training set.
  int middle = 0;
  std::vector<Stage> schedule = default_schedule();
  // Comment lines on how the size and the schedule were chosen; none for the usual ones.
  std::vector<std::string> tuning_report;
  std::vector<std::string> summary;  // what qnet-prep decided, as it told the user
};

std::string starter_text(const Starter& starter, const Scales& scales);

// Why qnet could not read name back from a line of the starter file ("rt
// NAME.train"), or empty when it can: a name runs up to a blank, a control
// character would break or end the line, '{' and '*' after a command begin
// patterns and comments, and a line holds at most 255 characters.
std::string unreadable_name(const std::string& name);

// data/iris.csv gives data/iris; a name without an extension stays as it is.
std::string without_extension(const std::string& path);

// Throws PrepError, before anything is written, when an output is one of the
// inputs (the same file, through links as well).
void refuse_inputs_as_outputs(const std::vector<std::string>& outputs,
                              const std::vector<std::string>& inputs);

// Text for a message: control characters shown as '?'.
std::string shown(const std::string& name);

// Writes every file as qnet saves its weights (platform/file_writer.h), each
// to a temporary beside it until commit, which renames them all at once under
// a lock on their folder: a failure, or a signal that ends the program,
// leaves none of the new files, and two runs on one prefix never mix their
// files. A run that finds the lock taken waits for it.
class OutputFiles {
 public:
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  ~OutputFiles();

  void add(const std::string& path, const std::string& text);
  // The text given piece by piece to the sink, never whole.
  void add(const std::string& path, const std::function<void(const TextSink&)>& text);
  // folder: where the lock is taken, the prefix's folder ("" for the current one).
  void commit(const std::string& folder);

 private:
  std::vector<std::unique_ptr<FileWriter>> pending_;
  std::vector<std::string> paths_;
};

}  // namespace qnet::prep
