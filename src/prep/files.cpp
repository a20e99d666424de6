/*
 * Turns scaled rows into pattern text and a starter's settings into a commented script of qnet
 * commands, then puts the finished files in place as a group. Text goes piece by piece to a sink,
 * so the same pattern code can fill a file or a string. Each output is first written in full
 * through its own writer and kept pending; a later commit, under a lock on the folder, moves them
 * to their names in the order they were added. The names and the input/output clash are checked by
 * separate functions, which have to run before that commit to be of use. Failures to open, write,
 * lock or place a file end in a PrepError that begins with the path.
 */
#include "prep/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "library/qnet.h"
#include "patterns/pattern_writer.h"
#include "prep/error.h"
#include "prep/numbers.h"
#include "version.h"

namespace qnet::prep {

namespace {

// What the initial weight file holds: it has room for no comment of its own.
template <typename Comment>
void initial_weights_comment(Comment comment, const Starter& starter, bool classification,
                             int middle) {
  // middle is the count starter_text has already settled, not starter.middle, which may be 0
  // there.
  comment(starter.init_file + " holds the first weights: each of the " + std::to_string(middle) +
          " prototypes is");
  comment(classification ? "a copy of a training pattern, chosen by class in proportion (seed " +
                               std::to_string(starter.seed) + "),"
                         : "a copy of a training pattern, chosen at random (seed " +
                               std::to_string(starter.seed) + "),");
  if (classification) {
    comment("with weight 1 into its class's output and 0 into the others. Before any");
    comment("learning the network is a distance-weighted 3-nearest-neighbour");
    comment("classifier over those patterns; every prototype starts among the data.");
  } else {
    comment("with its targets as its weights into the outputs. Before any learning");
    comment("the network gives the distance-weighted mean of the 3 nearest patterns'");
    comment("targets; every prototype starts among the data.");
  }
}

// Writes the training part of the script, in one of three forms: the usual schedule with its
// explanation, no training at all, or a list of stages under one general comment.
template <typename Line, typename Comment>
void schedule_lines(Line line, Comment comment, const std::vector<Stage>& schedule) {
  // A stage with upper 0.1, lower 0.01 and 50 passes becomes "e 0.1 0.01" and then "r 50 10". The
  // rates come before the run that uses them. %g keeps six significant digits, so two rates fit
  // easily in the 64 bytes.
  auto step = [&](const Stage& stage) {
    char rates[64];
    std::snprintf(rates, sizeof rates, "e %g %g", double(stage.upper), double(stage.lower));
    line(rates);
    line("r " + std::to_string(stage.passes) + " 10");
  };
  const std::vector<Stage> usual = default_schedule();
  // The sizes are compared first because std::equal reads as many stages from usual as schedule
  // has. The rates must match exactly.
  const bool same =
      schedule.size() == usual.size() &&
      std::equal(schedule.begin(), schedule.end(), usual.begin(),
                 [](const Stage& a, const Stage& b) {
                   return a.upper == b.upper && a.lower == b.lower && a.passes == b.passes;
                 });
  // The wording and the indices 0 to 2 fit a default schedule of three stages, so a change to
  // default_schedule needs a change here too.
  if (same) {
    comment("Rates: the output weights' (upper), then the prototypes' (lower). Large");
    comment("steps first, so that the prototypes find the data; a status line every");
    comment("10 passes.");
    step(schedule[0]);
    comment("Then smaller steps, so that the prototypes settle among their patterns.");
    step(schedule[1]);
    step(schedule[2]);
    return;
  }
  // No e or r line is written, so the report and the saved weights are those of the start.
  if (schedule.empty()) {
    comment("No training: the start did best on the held-out rows.");
    return;
  }
  comment("Rates: the output weights' (upper), then the prototypes' (lower), then");
  comment("the passes, with a status line every 10.");
  for (const Stage& stage : schedule)
    step(stage);
}

}  // namespace

// Each row needs a scale for each of its inputs and, in function problems, for each of its
// targets, matched by position. The two vectors are reused from row to row to spare allocations.
void write_patterns(const std::vector<const Row*>& rows, const Scales& scales,
                    const std::vector<std::string>& heading, const TextSink& sink) {
  PatternWriter writer(sink);
  for (const std::string& line : heading)
    writer.comment(line);
  std::vector<double> inputs, targets;
  for (const Row* row : rows) {
    inputs.resize(row->inputs.size());
    for (size_t i = 0; i < row->inputs.size(); ++i) {
      const double value = row->inputs[i];
      // A missing value goes to the writer as NaN, unscaled; the number that stands for it is set
      // by the starter's "f x" line instead.
      inputs[i] = std::isnan(value) ? value : scales.inputs[i].scaled(value);
    }
    const bool classification = scales.type == ProblemType::classification;
    if (!row->has_target) {
      // qnet reads a target for every pattern: the first class, or 0 for each target.
      const std::string note = "no target, line " + std::to_string(row->line);
      if (classification) {
        writer.pattern(inputs, 1, note);
      } else {
        // assign, unlike resize, also overwrites the scaled targets left by the row before.
        targets.assign(scales.targets.size(), 0.0);
        writer.pattern(inputs, targets, note);
      }
    } else if (classification) {
      const size_t k = static_cast<size_t>(row->class_number);
      writer.pattern(
          inputs, row->class_number,
          (k >= 1 && k <= scales.labels.size() ? scales.labels[k - 1] + ", " : std::string()) +
              "line " + std::to_string(row->line));
    } else {
      targets.resize(row->targets.size());
      for (size_t i = 0; i < row->targets.size(); ++i)
        targets[i] = scales.targets[i].scaled(row->targets[i]);
      writer.pattern(inputs, targets, "line " + std::to_string(row->line));
    }
  }
  writer.finish();
}

// Holds the whole text in memory, for callers that want a string and not a stream.
std::string pattern_text(const std::vector<const Row*>& rows, const Scales& scales,
                         const std::vector<std::string>& heading) {
  std::string out;
  write_patterns(rows, scales, heading, [&](std::string_view text) { out += text; });
  return out;
}

// Shared by pattern_inputs and the starter's "f x" line, so that a missing input has the same
// value in both.
double missing_input_value(Scaling scaling) {
  // The middle of [0, 1]; the other scalings centre the data on 0.
  return scaling == Scaling::minmax ? 0.5 : 0.0;
}

// Fills the caller's array, which must have room for row.inputs.size() floats. Here a missing
// value is replaced at once, since no "f x" command stands between this array and its reader.
void pattern_inputs(const Row& row, const Scales& scales, float* inputs) {
  const float missing = static_cast<float>(missing_input_value(scales.scaling));
  for (size_t i = 0; i < row.inputs.size(); ++i) {
    double value = row.inputs[i];
    inputs[i] = std::isnan(value) ? missing : pattern_value(scales.inputs[i].scaled(value));
  }
}

// Builds the script in the order qnet is to carry it out: pattern format, network size, pattern
// files, tolerance, first weights, training, report, and last the saving of what was learned.
std::string starter_text(const Starter& starter, const Scales& scales) {
  const bool classification = scales.type == ProblemType::classification;
  const int inputs = static_cast<int>(scales.inputs.size());
  const int outputs = classification ? static_cast<int>(scales.labels.size())
                                     : static_cast<int>(scales.targets.size());
  // A middle of 0 or less asks for the suggested size. The "m" line and the comments use this one
  // result, so they agree.
  const int middle =
      starter.middle > 0 ? starter.middle : suggested_middle_units(starter.training_count, outputs);
  std::string out;
  // Both lambdas append to out, and comment goes through line, so each call ends its own line.
  auto line = [&](const std::string& text) { out += text + "\n"; };
  auto comment = [&](const std::string& text) { line(comment_line(text)); };
  comment(starter.name + ": a first session for " + scales.source + ", written by qnet-prep " +
          QNET_VERSION + ".");
  comment("Start it in the folder that holds it:  qnet " + starter.name);
  comment("(the file names below are relative to that folder).");
  line("*");
  for (const std::string& text : starter.summary)
    comment(text);
  if (!starter.summary.empty()) line("*");
  if (classification) {
    comment("Classification: a pattern ends with its class number, 1 to " +
            std::to_string(outputs) + ".");
    line("f p c");
  } else {
    comment(
        "Function approximation: a pattern ends with " +
        (outputs == 1 ? std::string("its target") : "its " + std::to_string(outputs) + " targets") +
        ", scaled to [0, 1].");
    line("f p g");
  }
  const bool centred = scales.scaling == Scaling::standard || scales.scaling == Scaling::symmetric;
  const std::string missing = format_value(missing_input_value(scales.scaling));
  if (scales.scaling == Scaling::minmax) {
    comment("A missing input (x in the pattern files) reads as 0.5, the middle of its range.");
  } else if (centred) {
    comment(
        std::string("A missing input (x in the pattern files) reads as 0, ") +
        (scales.scaling == Scaling::standard ? "its column's mean." : "the middle of its range."));
  } else {
    comment("A missing input (x in the pattern files) reads as 0.");
  }
  line("f x " + missing);
  comment(
      std::to_string(inputs) + " inputs, " + std::to_string(middle) +
      " prototype units in the middle layer, " + std::to_string(outputs) +
      (classification ? " outputs (one per class)." : (outputs == 1 ? " output." : " outputs.")));
  // Four inputs, ten prototypes and three classes give "m 4 10 3".
  line("m " + std::to_string(inputs) + " " + std::to_string(middle) + " " +
       std::to_string(outputs));
  comment("The training set: " + std::to_string(starter.training_count) + " patterns.");
  line("rt " + starter.training_file);
  // Without a test file there is no "tf" line, and the report further down must then be "p0" and
  // not "t0"; the two conditions belong together.
  if (!starter.test_file.empty()) {
    comment("The test set, which the network never learns from: " +
            std::to_string(starter.test_count) + " patterns.");
    line("tf " + starter.test_file);
  }
  if (classification) {
    comment("Right by the tolerance: every output within 0.4 of its target (1 for the");
    comment("pattern's class, 0 for the others).");
    line("t 0.4");
  } else {
    comment("Right by the tolerance: every output within 0.1 of its target.");
    line("t 0.1");
  }
  if (starter.init_file.empty()) {
    comment("Seed 1, then random weights between -0.25 and 0.25: the prototypes start");
    comment(centred ? "in the middle of the data, which are centred on 0."
                    : "around 0; inputs that are not centred on 0 leave many of them unused.");
    // The seed comes before the draw, so that each run of the script starts from the same weights.
    line("s 1");
    line("ci 0.25");
  } else {
    initial_weights_comment(comment, starter, classification, middle);
    line("rw " + starter.init_file);
  }
  for (const std::string& text : starter.tuning_report)
    comment(text);
  schedule_lines(line, comment, starter.schedule);
  if (!starter.test_file.empty()) {
    comment(classification
                ? "The test set's report: right by the tolerance (TOL) and by the largest"
                : "The test set's report: right by the tolerance (TOL).");
    if (classification) comment("output (MAX).");
    line("t0");
  } else {
    comment("The training set's report.");
    line("p0");
  }
  comment("Save the weights.");
  line("sw " + starter.weights_file);
  comment("Then the prompt: p and t list the patterns, h gives help, q quits.");
  comment("Afterwards, answers for new rows (a CSV file with the same input columns):");
  comment("  qnet-predict " + starter.weights_file + " new.csv > predictions.csv");
  return out;
}

// A dot counts when it lies in the last path component and does not open it after a slash:
// "data/iris.csv" gives "data/iris", while "a.b/c" and "data/.hidden" come back whole. Just the
// last extension goes: "x.tar.gz" gives "x.tar".
std::string without_extension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return has_extension ? path.substr(0, dot) : path;
}

// Returns the reason as a clause for the caller's message, or an empty string when the name can be
// used. The first bad character met decides the reason.
std::string unreadable_name(const std::string& name) {
  for (char c : name) {
    if (c == ' ') return "it holds a blank, where qnet's commands end a file name";
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 names
    // would be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return "it holds a control character, which would break the starter file's lines";
    }
    if (c == '*') return "it holds a '*', which begins a comment in qnet's commands";
  }
  if (!name.empty() && name.front() == '{') return "it begins with '{', which begins patterns";
  // "sw NAME.weights", the longest line that names a file.
  if (name.size() + std::string("sw .weights").size() > kLongestReadLine) {
    return "it is too long for a line of qnet's commands";
  }
  return {};
}

// Keeps a message on one line whatever the name holds: a newline or a tab becomes '?', and the
// length stays the same.
std::string shown(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

// Compares device and inode, not text, so another spelling, a symbolic link or a hard link to an
// input is caught too. A path that stat cannot reach is passed over, which is the usual case for
// an output not yet made.
void refuse_inputs_as_outputs(const std::vector<std::string>& outputs,
                              const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    struct stat in {};
    if (::stat(input.c_str(), &in) != 0) continue;
    for (const std::string& output : outputs) {
      struct stat out {};
      if (::stat(output.c_str(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
        throw PrepError(output + ": is the input " + input +
                        "; qnet-prep writes nothing over its inputs (name the outputs with --out)");
      }
    }
  }
}

OutputFiles::~OutputFiles() = default;

// Writes the whole text now, but the file gets its name in commit. A path and its writer have the
// same index in paths_ and pending_, which commit relies on for its messages.
void OutputFiles::add(const std::string& path, const std::function<void(const TextSink&)>& text) {
  std::string error;
  std::unique_ptr<FileWriter> file = FileWriter::open(path, error);
  if (!file) throw PrepError(path + ": " + error);
  // Kept before it is written, so that a failure below removes its temporary.
  FileWriter& written = *file;
  pending_.push_back(std::move(file));
  paths_.push_back(path);
  bool good = true;
  // After the first failed write the remaining pieces are dropped, though text still runs to its
  // end; finish is then skipped as well.
  text([&](std::string_view piece) { good = good && written.write(piece); });
  if (!good || !written.finish()) throw PrepError(path + ": " + written.error());
}

void OutputFiles::add(const std::string& path, const std::string& text) {
  add(path, [&](const TextSink& sink) { sink(text); });
}

namespace {

// An exclusive flock on a folder, held while it lives.
class FolderLock {
 public:
  // Waits until any other holder lets go. An empty folder means the current one.
  explicit FolderLock(const std::string& folder) {
    const std::string name = folder.empty() ? "." : folder;
    fd_ = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int result = fd_ < 0 ? -1 : 0;
    // A signal may interrupt the wait; setting result back to 0 tries again, while any other error
    // leaves it nonzero and ends the loop.
    while (result == 0 && (result = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR)
      result = 0;
    if (result != 0) {
      // errno is saved before close can change it. The descriptor is closed by hand because a
      // constructor that throws gets no destructor call.
      int error = errno;
      if (fd_ >= 0) ::close(fd_);
      throw PrepError(name + ": cannot lock the folder (" + std::strerror(error) + ")");
    }
  }
  // Closing the descriptor releases the lock. A copy would close it a second time, hence the
  // deleted copies.
  ~FolderLock() { ::close(fd_); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace

// The lock is advisory: it holds back others that also take it, such as a second commit in the
// same folder. folder should be the one the paths lie in, or the fsync covers the wrong directory.
// If the third file fails, the first two are already in place and the lists are not cleared.
void OutputFiles::commit(const std::string& folder) {
  FolderLock lock(folder);
  // Added last, the starter file comes last: it names the others.
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (!pending_[i]->put_in_place()) {
      throw PrepError(paths_[i] + ": " + pending_[i]->error());
    }
  }
  // The renames themselves on disk.
  ::fsync(lock.fd());
  pending_.clear();
  paths_.clear();
}

}  // namespace qnet::prep
