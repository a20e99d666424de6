#include "prep/prep.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <ostream>

#include "platform/shell_word.h"
#include "prep/csv_table.h"
#include "prep/dataset.h"
#include "prep/error.h"
#include "prep/files.h"
#include "prep/options.h"
#include "prep/scale_file.h"
#include "version.h"

namespace qnet::prep {

namespace {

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
  std::vector<std::string> lines(1);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find(' ', start), text.size());
    std::string word = text.substr(start, end - start);
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() > 76) lines.emplace_back();
    lines.back() += (lines.back().empty() ? "" : " ") + word;
    start = end + 1;
  }
  return lines;
}

// New rows may come without their target; qnet still reads one.
std::string placeholder_note(const std::vector<const Row*>& rows, const Scales& scales) {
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

std::vector<const Row*> all_rows(const Dataset& data) {
  std::vector<const Row*> rows;
  for (const Row& row : data.rows)
    rows.push_back(&row);
  return rows;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// qnet as the next: line runs it: beside qnet-prep when qnet-prep was run by
// a path (absolute when a cd comes first, which would change what a relative
// one means), else by its name, as the PATH finds it.
std::string qnet_command(const std::string& invoked_as, bool after_cd) {
  const std::string folder = folder_of(invoked_as);
  if (folder.empty() || ::access((folder + "qnet").c_str(), X_OK) != 0) return "qnet";
  std::filesystem::path path = folder + "qnet";
  std::error_code ignored;
  if (after_cd && path.is_relative()) path = std::filesystem::absolute(path, ignored);
  return path.lexically_normal().string();
}

void prepare(const Options& options, std::ostream& out, const std::string& invoked_as) {
  const std::string prefix =
      options.prefix.empty() ? without_extension(options.csv_path) : options.prefix;
  const std::string name = base_name(prefix);
  std::vector<std::string> inputs = {options.csv_path};
  std::vector<std::string> outputs = {prefix + ".pat"};
  if (options.apply.empty()) {
    if (std::string why = unreadable_name(name); !why.empty()) {
      throw PrepError(prefix + ": the starter file could not name its files so: " + why +
                      "; choose another prefix with --out");
    }
    outputs = {prefix + ".train", prefix + ".test", prefix + ".scale", prefix + ".qnet"};
  } else {
    inputs.push_back(options.apply);
  }
  refuse_inputs_as_outputs(outputs, inputs);
  CsvTable table = read_csv_file(options.csv_path, options.delimiter);
  OutputFiles files;
  if (!options.apply.empty()) {
    Dataset data = apply_scales(table, read_scale_file(options.apply), options.csv_path);
    data.scales.source = base_name(options.csv_path);
    check_pattern_values(data, options.csv_path);
    std::vector<const Row*> rows = all_rows(data);
    files.add(prefix + ".pat", pattern_text(rows, data.scales,
                                            heading(name + ".pat", "patterns", rows, data.scales,
                                                    base_name(options.apply))));
    files.commit(folder_of(prefix));
    out << "wrote " << shown(prefix) << ".pat: " << rows.size() << " patterns\n";
    return;
  }
  Dataset data = make_dataset(table, options, options.csv_path);
  data.scales.source = base_name(options.csv_path);
  Split split = split_rows(data, options.test_fraction, options.seed);
  compute_scales(data.scales, split.training);
  check_pattern_values(data, options.csv_path);
  const Scales& scales = data.scales;

  Starter starter;
  starter.name = name + ".qnet";
  starter.training_file = name + ".train";
  starter.weights_file = name + ".weights";
  starter.training_count = static_cast<int>(split.training.size());
  starter.test_count = static_cast<int>(split.test.size());
  files.add(prefix + ".train", pattern_text(split.training, scales,
                                            heading(starter.training_file, "training patterns",
                                                    split.training, scales, name + ".scale")));
  if (!split.test.empty()) {
    starter.test_file = name + ".test";
    files.add(prefix + ".test", pattern_text(split.test, scales,
                                             heading(starter.test_file, "test patterns", split.test,
                                                     scales, name + ".scale")));
  }
  files.add(prefix + ".scale", scale_file_text(scales));
  files.add(prefix + ".qnet", starter_text(starter, scales));
  files.commit(folder_of(prefix));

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
  out << ", " << shown_prefix << ".scale, " << shown_prefix << ".qnet\n";
  const std::string folder = folder_of(prefix);
  out << "next:  " << (folder.empty() ? "" : "cd " + shown(shell_word(folder, true)) + " && ")
      << shown(shell_word(qnet_command(invoked_as, !folder.empty()), false)) << " "
      << shown(shell_word(starter.name, false)) << "\n";
}

}  // namespace

int run_prep(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors,
             const std::string& invoked_as) {
  CommandLine line = parse_command_line(arguments);
  const int status = answer_early(line.action, line.error, "qnet-prep", usage_text, out, errors);
  if (status >= 0) return status;
  try {
    prepare(line.options, out, invoked_as);
  } catch (const PrepError& error) {
    errors << shown(error.what()) << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    errors << "qnet-prep: out of memory\n";
    return 1;
  }
  return 0;
}

}  // namespace qnet::prep
