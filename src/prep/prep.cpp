/*
 * Runs qnet-prep from its arguments to its exit status. prepare checks the names, reads the CSV
 * file and then takes one of two ways: with a scale file it writes a single pattern file,
 * otherwise it splits the rows, computes the scales, may tune the network and writes the starter
 * file with all that it names. Each output goes into one OutputFiles object and appears under its
 * own name only at commit, the last step that can leave files behind. The report to the user
 * follows the commit, so a failed run does not claim files it did not write. Errors travel as
 * exceptions to run_prep, which prints them and returns 1.
 */
#include "prep/prep.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <new>
#include <ostream>

#include "library/qnet.h"
#include "platform/shell_word.h"
#include "prep/csv_table.h"
#include "prep/dataset.h"
#include "prep/error.h"
#include "prep/files.h"
#include "prep/numbers.h"
#include "prep/options.h"
#include "prep/tuning.h"
#include "scales/scale_file.h"
#include "version.h"

namespace qnet::prep {

namespace {

// data/iris gives iris, the form in which the starter file names its companions, relative to its
// own folder.
std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string describe_inputs(const Scales& scales) {
  switch (scales.scaling) {
    case Scaling::standard:
      return "standardised to mean 0 and standard deviation 1 on the training rows";
    case Scaling::minmax:
      return "scaled to [0, 1] on the training rows";
    case Scaling::symmetric:
      return "scaled to [-1, 1] on the training rows";
    case Scaling::none:
      return "as they are in the CSV file";
  }
  return "";
}

// The words of a paragraph in lines of a screen's width.
std::vector<std::string> wrapped(const std::string& text) {
  // Begins with one empty line, so that lines.back() exists from the first word on.
  std::vector<std::string> lines(1);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find(' ', start), text.size());
    std::string word = text.substr(start, end - start);
    // The 1 is the blank between words: a line of 70 characters takes a word of 5 and reaches 76,
    // but a word of 6 starts a new line. A longer word than 76 is not cut; it gets a line of its
    // own.
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() > 76) lines.emplace_back();
    lines.back() += (lines.back().empty() ? "" : " ") + word;
    start = end + 1;
  }
  return lines;
}

// New rows may come without their target; qnet still reads one.
std::string placeholder_note(const std::vector<const Row*>& rows, const Scales& scales) {
  // The result is appended to a finished sentence, so it begins with a blank, or is empty when
  // each row has its target.
  size_t without =
      std::count_if(rows.begin(), rows.end(), [](const Row* row) { return !row->has_target; });
  if (without == 0) return "";
  const bool classification = scales.type == ProblemType::classification;
  std::string note;
  if (without == rows.size()) {
    note = " These rows have no target: each pattern ends with";
  } else {
    note = " Rows without a target: ";
    note += std::to_string(without);
    note += "; their patterns end with";
  }
  note += classification ? " class 1" : " 0 for each target";
  note += " as a placeholder";
  note += without == rows.size() ? "." : ", and their comment says \"no target\".";
  return note;
}

std::vector<std::string> heading(const std::string& file, const std::string& what,
                                 const std::vector<const Row*>& rows, const Scales& scales,
                                 const std::string& scale_file) {
  const size_t count = rows.size();
  // The wording follows the kind of problem and the number of targets: three labels give "1 to 3",
  // a single function target gives the singular.
  std::string target =
      scales.type == ProblemType::classification
          ? "then its class number, 1 to " + std::to_string(scales.labels.size())
      : scales.targets.size() == 1
          ? "then its target scaled to [0, 1]"
          : "then its " + std::to_string(scales.targets.size()) + " targets scaled to [0, 1]";
  return wrapped(file + ": " + std::to_string(count) + " " + what + " from " + scales.source +
                 ", written by qnet-prep " + QNET_VERSION + ". Each has " +
                 std::to_string(scales.inputs.size()) + " inputs, " + describe_inputs(scales) +
                 " as " + scale_file + " records, " + target +
                 ". A missing input is x. The comment after a pattern names its line in " +
                 scales.source + "." + placeholder_note(rows, scales));
}

// The pointers go into data.rows, so data must stay alive and its rows unmoved while the result is
// in use.
std::vector<const Row*> all_rows(const Dataset& data) {
  std::vector<const Row*> rows;
  for (const Row& row : data.rows)
    rows.push_back(&row);
  return rows;
}

// Keeps the final slash, so that a file name can be added directly: data/iris gives "data/". A
// path without a slash gives an empty string, the current folder.
std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Names joined by commas, cut short with a count of the rest past a length
// that keeps the line readable.
std::string listed(const std::vector<std::string>& items, size_t room = 160) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // The first item is listed whatever its length, so the result is not just a count. With room
    // 5, "abc" and "def" give "abc, and 1 more", because 3 + 3 is over 5; the ", " between them is
    // not counted.
    if (!out.empty() && out.size() + items[i].size() > room) {
      return out + ", and " + std::to_string(items.size() - i) + " more";
    }
    out += (out.empty() ? "" : ", ") + items[i];
  }
  return out;
}

// What qnet-prep decided, in the lines it says on standard error and puts at
// the top of the starter file.
std::vector<std::string> summary(const Dataset& data, const CsvTable& shape, const Split& split,
                                 const Options& options) {
  const Scales& scales = data.scales;
  std::vector<std::string> lines;
  std::string read = scales.source + ": " + std::to_string(data.rows.size()) + " rows of " +
                     std::to_string(scales.column_count) + " columns";
  if (shape.delimiter == ';') read += ", semicolons";
  if (shape.delimiter == '\t') read += ", Tabs";
  if (scales.decimal == ',') read += ", decimal commas";
  lines.push_back(read);
  if (!data.target_note.empty()) lines.push_back(data.target_note);
  std::vector<std::string> columns;
  // Counts CSV columns, not inputs. A text column becomes several inputs, one for each level, with
  // the same column number; two plain columns and one with three levels make 5 inputs from 3
  // columns. The levels of a column must stand next to each other in scales.inputs, or it would be
  // counted more than once.
  size_t from = 0;
  for (size_t i = 0; i < scales.inputs.size(); ++from) {
    const Column& column = scales.inputs[i];
    size_t end = i;
    while (end < scales.inputs.size() && scales.inputs[end].number == column.number)
      ++end;
    if (end - i == 1) {
      columns.push_back(column.input_name());
    } else {
      std::vector<std::string> levels;
      for (size_t k = i; k < end; ++k)
        levels.push_back(scales.inputs[k].level);
      columns.push_back(column.name + " (" + std::to_string(end - i) +
                        " levels: " + listed(levels, 40) + ")");
    }
    if (column.date != DateForm::none) columns.back() += " (days since 1970)";
    i = end;
  }
  lines.push_back("inputs: " + std::to_string(scales.inputs.size()) + " from " +
                  std::to_string(from) + (from == 1 ? " column: " : " columns: ") +
                  listed(columns));
  for (const LeftOut& column : scales.left_out) {
    std::string line = "left out: " + column_where(column.number, column.name) + ": " + column.why;
    if (!column.keep.empty()) {
      // The name is offered for --keep only when it consists of characters that need no quoting on
      // a command line; otherwise the column's number stands in for it.
      bool plain = !column.name.empty() && column.name != "column " + std::to_string(column.number);
      for (char c : column.name)
        plain = plain &&
                (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-');
      line += "; --keep " + (plain ? column.name : std::to_string(column.number)) +
              " takes it back " + column.keep;
    }
    lines.push_back(line);
  }
  // Relies on at least one target column in the scales.
  const Column& target = scales.targets.front();
  if (scales.type == ProblemType::classification) {
    std::vector<size_t> counts(scales.labels.size(), 0);
    // Class numbers start at 1 and the counts at 0, so a row of class 1 adds to counts[0]. Each
    // row's class number must lie between 1 and the number of labels.
    for (const Row& row : data.rows)
      ++counts[static_cast<size_t>(row.class_number - 1)];
    std::vector<std::string> classes;
    for (size_t k = 0; k < counts.size(); ++k)
      classes.push_back(scales.labels[k] + " " + std::to_string(counts[k]));
    lines.push_back("classes: " + std::to_string(counts.size()) + " in " +
                    column_where(target.number, target.name) + ": " + listed(classes));
  } else {
    std::vector<std::string> targets;
    for (const Column& column : scales.targets)
      targets.push_back(column_where(column.number, column.name));
    lines.push_back((targets.size() == 1 ? "target: " : "targets: ") + listed(targets) +
                    ", scaled to [0, 1]");
  }
  std::string split_line = "split: " + std::to_string(split.training.size()) + " training rows, ";
  if (split.test.empty()) {
    split_line += "no test set";
  } else {
    std::string fraction = format_value(options.test_fraction);
    split_line += std::to_string(split.test.size()) + " test rows (" + fraction +
                  (scales.type == ProblemType::classification ? " of each class" : " of the rows") +
                  ", seed " + std::to_string(options.seed) + ")";
  }
  lines.push_back(split_line);
  return lines;
}

// Says what a long run is at, on a terminal: for a file of more than a few
// megabytes, whose reading, rows and patterns take seconds.
class ProgressLine {
 public:
  // Keeps a reference to the file's name, so the string must outlive this object. When stat fails
  // nothing is shown.
  ProgressLine(std::ostream& errors, const std::string& file, bool terminal)
      : errors_(errors), file_(file) {
    struct stat status {};
    shown_ = terminal && ::stat(file.c_str(), &status) == 0 &&
             status.st_size > static_cast<off_t>(shown_from);
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  // Also runs when an exception leaves prepare, before run_prep prints the error, which therefore
  // starts on a blank line.
  ~ProgressLine() { clear(); }

  void reading(std::uint64_t read, std::uint64_t size) {
    auto now = std::chrono::steady_clock::now();
    // Redraws at most four times a second, however often the reader calls; say itself has no such
    // limit.
    if (now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    say("reading " + file_ + ": " + std::to_string(read / 1000000) + " of " +
        std::to_string(size / 1000000) + " MB");
  }

  void say(const std::string& text) {
    if (!shown_) return;
    std::string line = "qnet-prep: " + shown(text);
    // The carriage return only moves back to the start of the line, so a shorter text is padded
    // with blanks to cover the old one: 40 characters after 60 get 20 blanks, and width_ stays 60.
    if (line.size() < width_) line.append(width_ - line.size(), ' ');
    width_ = line.size();
    errors_ << "\r" << line << std::flush;
  }

  // The line blanked, so that what follows starts at its beginning.
  void clear() {
    // A width of 0 means that nothing stands on the line, which makes a second call, or one when
    // progress is not shown, print nothing.
    if (width_ == 0) return;
    errors_ << "\r" << std::string(width_, ' ') << "\r" << std::flush;
    width_ = 0;
  }

 private:
  static constexpr std::uint64_t shown_from = 20'000'000;
  std::ostream& errors_;
  const std::string& file_;
  bool shown_ = false;
  size_t width_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

CsvTable read_table(const Options& options, ProgressLine& progress) {
  return read_csv_file(
      options.csv_path, options.delimiter,
      [&](std::uint64_t read, std::uint64_t size) { progress.reading(read, size); });
}

// The network the starter file begins with, its initial weight file added to files.
void choose_start(Starter& starter, const Options& options, const std::vector<const Row*>& training,
                  const Scales& scales, const std::string& prefix, OutputFiles& files,
                  std::ostream& errors) {
  // Set before the early return, since the starter carries the seed with random weights as well.
  // The caller must already have filled in name and training_count, which the initial weight file
  // uses.
  starter.seed = options.seed;
  using Init = Options::Init;
  bool on_patterns = options.init != Init::random;
  // Random weights without tuning need no work on the rows: the starter keeps its default
  // schedule, a middle of 0 and no initial file.
  if (!on_patterns && !options.tune) return;
  const TrainingRows rows = training_rows(training, scales);
  if (options.tune) {
    const Starts starts = options.init == Init::chosen     ? Starts::either
                          : options.init == Init::patterns ? Starts::patterns
                                                           : Starts::random;
    Tuning tuning = tune(rows, options.seed, starts, errors, ::isatty(2) == 1);
    starter.middle = tuning.middle;
    starter.schedule = tuning.schedule;
    starter.tuning_report = tuning.report;
    // The tuning has the last word on the start. With Init::chosen it was free to take either one,
    // so the value set above no longer holds.
    on_patterns = tuning.on_patterns;
  }
  if (!on_patterns) return;
  starter.init_file = base_name(prefix) + ".init";
  // A weight file needs a definite number of units, so a middle of 0, as left without tuning, is
  // replaced here by the suggested size.
  const int middle = starter.middle > 0
                         ? starter.middle
                         : suggested_middle_units(starter.training_count, rows.outputs);
  files.add(prefix + ".init", initial_weights_text(rows, middle, options.seed, starter.name));
}

// qnet as the next: line runs it: beside qnet-prep when qnet-prep was run by
// a path (absolute when a cd comes first, which would change what a relative
// one means), else by its name, as the PATH finds it.
std::string qnet_command(const std::string& invoked_as, bool after_cd) {
  const std::string folder = folder_of(invoked_as);
  // Without a folder in the name the program was found through the PATH, and a plain qnet will be
  // looked up the same way. The same answer is given when no executable qnet stands beside it.
  if (folder.empty() || ::access((folder + "qnet").c_str(), X_OK) != 0) return "qnet";
  std::filesystem::path path = folder + "qnet";
  std::error_code ignored;
  if (after_cd && path.is_relative()) path = std::filesystem::absolute(path, ignored);
  return path.lexically_normal().string();
}

void prepare(const Options& options, std::ostream& out, std::ostream& errors, bool progress,
             const std::string& invoked_as) {
  const std::string prefix =
      options.prefix.empty() ? without_extension(options.csv_path) : options.prefix;
  const std::string name = base_name(prefix);
  std::vector<std::string> inputs = {options.csv_path};
  // The two ways write different files, and so check different names against the inputs.
  std::vector<std::string> outputs = {prefix + ".pat"};
  if (options.apply.empty()) {
    // Asked only without --apply, because only then is a starter file written that has to name the
    // others.
    if (std::string why = unreadable_name(name); !why.empty()) {
      throw PrepError(prefix + ": the starter file could not name its files so: " + why +
                      "; choose another prefix with --out");
    }
    // Names .test and .init too, although it is not yet known whether this run will write them.
    outputs = {prefix + ".train", prefix + ".test", prefix + ".scale", prefix + ".init",
               prefix + ".qnet"};
  } else {
    // The scale file is read as well, so it must not be overwritten either.
    inputs.push_back(options.apply);
  }
  refuse_inputs_as_outputs(outputs, inputs);
  OutputFiles files;
  if (!options.apply.empty()) {
    Scales scales = read_scale_file(options.apply);
    // The table goes before the patterns are written, to keep memory to about two copies.
    ProgressLine line(errors, options.csv_path, progress);
    Dataset data =
        apply_scales(read_table(options, line), scales, options.csv_path, options.decimal);
    line.say("writing " + prefix + ".pat");
    // heading takes the source from the scales, and the patterns come from this CSV file, so its
    // name has to be set before the patterns are written.
    data.scales.source = base_name(options.csv_path);
    check_pattern_values(data, options.csv_path);
    std::vector<const Row*> rows = all_rows(data);
    files.add(prefix + ".pat", [&](const TextSink& sink) {
      write_patterns(
          rows, data.scales,
          heading(name + ".pat", "patterns", rows, data.scales, base_name(options.apply)), sink);
    });
    files.commit(folder_of(prefix));
    line.clear();
    for (const std::string& note : data.notes)
      errors << "note: " << shown(note) << "\n";
    out << "wrote " << shown(prefix) << ".pat: " << rows.size() << " patterns\n";
    return;
  }
  // Outlives the table to carry its delimiter to summary; its other members stay as they were
  // made.
  CsvTable shape;
  ProgressLine line(errors, options.csv_path, progress);
  // The lambda bounds the table's life: the delimiter is copied out before the move, and what is
  // left of the table is released on return, before any patterns are written.
  Dataset data = [&] {
    CsvTable table = read_table(options, line);
    line.say("deciding the columns and making the rows of " + options.csv_path);
    shape.delimiter = table.delimiter;
    return make_dataset(std::move(table), options, options.csv_path);
  }();
  data.scales.source = base_name(options.csv_path);
  Split split = split_rows(data, options.test_fraction, options.seed);
  // Comes after the split because it is given the training rows alone; test rows have no part in
  // the means or ranges. The checks and the pattern files below need the finished scales.
  compute_scales(data.scales, split.training);
  check_pattern_values(data, options.csv_path);
  const Scales& scales = data.scales;

  Starter starter;
  starter.name = name + ".qnet";
  starter.training_file = name + ".train";
  starter.weights_file = name + ".weights";
  starter.training_count = static_cast<int>(split.training.size());
  starter.test_count = static_cast<int>(split.test.size());
  // Needs both the split and the computed scales. The same lines go into the starter file and,
  // after the commit, to standard error.
  starter.summary = summary(data, shape, split, options);
  line.say("writing " + prefix + ".train");
  files.add(prefix + ".train", [&](const TextSink& sink) {
    write_patterns(split.training, scales,
                   heading(starter.training_file, "training patterns", split.training, scales,
                           name + ".scale"),
                   sink);
  });
  if (!split.test.empty()) {
    // Set only here, so an empty test_file is what marks a starter without a test set.
    starter.test_file = name + ".test";
    line.say("writing " + prefix + ".test");
    files.add(prefix + ".test", [&](const TextSink& sink) {
      write_patterns(
          split.test, scales,
          heading(starter.test_file, "test patterns", split.test, scales, name + ".scale"), sink);
    });
  }
  files.add(prefix + ".scale", scale_file_text(scales));
  // The tuning gets the same stream for its own messages, so the progress line has to be gone
  // first.
  line.clear();
  // Must come before starter_text, as it fills in the seed, the middle layer, the schedule and the
  // initial file that the starter records.
  choose_start(starter, options, split.training, scales, prefix, files, errors);
  files.add(prefix + ".qnet", starter_text(starter, scales));
  // Up to here the new files exist only as temporaries, so an exception from any earlier step
  // leaves none of them.
  files.commit(folder_of(prefix));
  line.clear();
  for (const std::string& text : starter.summary)
    errors << shown(text) << "\n";
  for (const std::string& note : data.notes)
    errors << "note: " << shown(note) << "\n";

  out << shown(options.csv_path) << ": " << data.rows.size() << " rows, " << scales.inputs.size()
      << " inputs, ";
  if (scales.type == ProblemType::classification) {
    out << scales.labels.size() << " classes in " << shown(scales.targets.front().name) << "\n";
  } else {
    out << scales.targets.size() << (scales.targets.size() == 1 ? " target\n" : " targets\n");
  }
  const std::string shown_prefix = shown(prefix);
  out << "wrote " << shown_prefix << ".train (" << split.training.size() << " patterns)";
  if (!split.test.empty()) out << ", " << shown_prefix << ".test (" << split.test.size() << ")";
  out << ", " << shown_prefix << ".scale, ";
  // init_file is set by choose_start just before it adds that file, so the list names .init only
  // when it was written.
  if (!starter.init_file.empty()) out << shown_prefix << ".init, ";
  out << shown_prefix << ".qnet\n";
  const std::string folder = folder_of(prefix);
  // The starter's names are relative to its folder, so a prefix with a folder needs the cd first:
  // data/iris leads to data/ and then to iris.qnet. The same condition tells qnet_command to give
  // an absolute path.
  out << "next:  " << (folder.empty() ? "" : "cd " + shown(shell_word(folder, true)) + " && ")
      << shown(shell_word(qnet_command(invoked_as, !folder.empty()), false)) << " "
      << shown(shell_word(starter.name, false)) << "\n";
}

}  // namespace

int run_prep(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors,
             const std::string& invoked_as, bool progress) {
  CommandLine line = parse_command_line(arguments);
  const int status = answer_early(line.action, line.error, "qnet-prep", usage_text, out, errors);
  // Help and version end here with 0 and a usage error with 2; -1 means that the run goes on.
  if (status >= 0) return status;
  try {
    prepare(line.options, out, errors, progress, invoked_as);
  } catch (const PrepError& error) {
    errors << shown(error.what()) << "\n";
    return 1;
  } catch (const ScaleFileError& error) {
    errors << shown(error.what()) << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    // A fixed text, since building a message with shown would need memory again.
    errors << "qnet-prep: out of memory\n";
    return 1;
  }
  return 0;
}

}  // namespace qnet::prep
