/*
 * Answers the rows of a CSV file with a trained network and writes the answers as CSV. The scale
 * file is read first, because both the weight file's sizes and the CSV columns are checked against
 * it. Each batch of rows is then converted on several threads, evaluated by the session, formatted
 * in file order and written to the Sink, while another task already reads the following batch.
 * Errors travel as exceptions up to run_predict, which prints them and returns 1. The report and
 * the Sink's finish come last, because an output file is committed only there.
 */
#include "predict/predict.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <future>
#include <memory>
#include <ostream>
#include <set>
#include <span>
#include <thread>

#include "library/qnet.h"
#include "net/weight_file.h"
#include "platform/file_writer.h"
#include "platform/signals.h"
#include "predict/options.h"
#include "predict/report.h"
#include "prep/csv_table.h"
#include "prep/dataset.h"
#include "prep/error.h"
#include "prep/files.h"
#include "scales/scale_file.h"

namespace qnet::predict {

namespace {

using prep::PrepError;

// Rows read, evaluated and written at once: enough to keep every thread
// busy, few enough that memory stays small whatever the file's length.
constexpr size_t kBatchRows = 4096;

// Where the answers go: standard output, or a file written as sw writes one
// (a temporary renamed over it once complete). The writer is used directly,
// without the signals held as qnet holds them for a save: a run may be long,
// and a signal that ends it removes the temporary at once.
class Sink {
 public:
  // An empty path leaves file_ null, which the other methods take to mean the stream.
  Sink(std::ostream& out, const std::string& path) : out_(out), path_(path) {
    if (path.empty()) return;
    std::string why;
    file_ = FileWriter::open(path, why);
    if (file_ == nullptr) throw PrepError(path + ": cannot be written (" + why + ")");
  }

  void write(std::string_view text) {
    bool written =
        file_ != nullptr ? file_->write(text) : bool(out_.write(text.data(), text.size()));
    if (!written) fail();
  }

  // Has to follow the last write: an exception on the way here leaves the file uncommitted.
  void finish() {
    bool done = file_ != nullptr ? file_->commit() : bool(out_.flush());
    if (!done) fail();
  }

 private:
  [[noreturn]] void fail() const {
    if (file_ != nullptr) throw PrepError(path_ + ": cannot be written (" + file_->error() + ")");
    throw PrepError("standard output: cannot be written");
  }

  std::ostream& out_;
  std::string path_;
  std::unique_ptr<FileWriter> file_;
};

// One unit for each class label, or for each target. It is also the stride of the output values in
// predict: row r begins at r times this number.
int output_count(const Scales& scales) {
  return static_cast<int>(scales.type == ProblemType::classification ? scales.labels.size()
                                                                     : scales.targets.size());
}

// The library's "PATH: line N: what" as "PATH:N: what"; without a line, the header's.
std::string header_error(const std::string& path, const std::string& message) {
  const std::string prefix = path + ": ";
  if (message.rfind(prefix, 0) != 0) return prefix + message;
  std::string what = message.substr(prefix.size());
  int line = 1;
  if (what.rfind("line ", 0) == 0 && what.find(": ") != std::string::npos) {
    line = std::atoi(what.c_str() + 5);
    what.erase(0, what.find(": ") + 2);
  }
  return prep::at_line(path, line, what);
}

// The network of the weight file, once its sizes are those the scale file's columns call for.
Session open_network(const Options& options, const Scales& scales) {
  const std::string& path = options.weights_path;
  // Tried before the header is read, so that a file that cannot be opened is reported with the
  // system's reason.
  if (std::ifstream probe(path); !probe) throw PrepError(path + ": " + std::strerror(errno));
  WeightFileHeader header;
  try {
    header = read_weight_file_header(path);
  } catch (const Error& error) {
    throw PrepError(header_error(path, error.what()));
  }
  const std::vector<int>& sizes = header.layer_sizes;
  const int inputs = static_cast<int>(scales.inputs.size());
  const int outputs = output_count(scales);
  // Only the first and last of the three layers are compared. Nothing here fixes the size of the
  // hidden one, so it is taken from the weight file as it stands.
  if (sizes.size() != 3 || sizes[0] != inputs || sizes[2] != outputs) {
    const bool classification = scales.type == ProblemType::classification;
    throw PrepError(prep::at_line(path, 1,
                                  "the weight file is for " + layer_sizes_text(sizes) +
                                      ", the scale file " + options.scale_path + " calls for m " +
                                      std::to_string(inputs) + " N " + std::to_string(outputs) +
                                      " (" + std::to_string(inputs) + " inputs, " +
                                      std::to_string(outputs) +
                                      (classification ? " classes)"
                                       : outputs == 1 ? " target)"
                                                      : " targets)")));
  }
  Session session;
  session.make_network(sizes[0], sizes[1], sizes[2]);
  session.set_problem(scales.type == ProblemType::classification ? Problem::kClassification
                                                                 : Problem::kFunction);
  try {
    session.restore_weights(path);
  } catch (const Error& error) {
    // qnet's ">>>>> ran out of weights <<<<<" says it to a screen.
    std::string message = error.what();
    for (const char* mark : {">>>>> ", " <<<<<"}) {
      size_t at = message.find(mark);
      if (at != std::string::npos) message.erase(at, std::strlen(mark));
    }
    throw PrepError(message);
  }
  // Without --threads this is 0 and the session keeps its own number, which predict reads back for
  // convert_rows.
  if (options.threads > 0) session.set_threads(options.threads);
  return session;
}

void append_float(std::string& text, float value) {
  char number[32];
  // The shortest text that reads back as the same float.
  text.append(number, std::to_chars(number, number + sizeof number, value).ptr);
}

// The order has to match the one in which predict appends a row's values. For the targets a and b
// with scores it is line, a, b, a (scaled), b (scaled): all the answers first, then all the raw
// outputs.
std::vector<std::string> header_fields(const Scales& scales, bool scores) {
  std::vector<std::string> fields{"line"};
  if (scales.type == ProblemType::classification) {
    fields.push_back("label");
    if (scores) fields.insert(fields.end(), scales.labels.begin(), scales.labels.end());
  } else {
    for (const Column& column : scales.targets)
      fields.push_back(column.name);
    if (scores) {
      for (const Column& column : scales.targets)
        fields.push_back(column.name + " (scaled)");
    }
  }
  return fields;
}

// A line on a terminal's standard error, rewritten at most once a second,
// that says how far a long file has come; gone again at the end.
class Progress {
 public:
  // The test is on the process's standard error, whatever stream was passed in.
  explicit Progress(std::ostream& errors) : errors_(errors), shown_(::isatty(STDERR_FILENO)) {}
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void rows_done(std::int64_t rows) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first deadline is a second after construction, so a short run shows nothing.
    if (now < next_) return;
    next_ = now + std::chrono::seconds(1);
    const std::string text = "qnet-predict: " + std::to_string(rows) + " rows";
    errors_ << '\r' << text << std::flush;
    width_ = text.size();
  }
  void finish() {
    // Overwrites the text with as many blanks. A width of 0 makes a further call do nothing, so
    // the destructor may follow an explicit finish, and rows_done may show the line again.
    if (width_ > 0) errors_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    width_ = 0;
  }

 private:
  std::ostream& errors_;
  bool shown_;
  std::chrono::steady_clock::time_point next_ =
      std::chrono::steady_clock::now() + std::chrono::seconds(1);
  size_t width_ = 0;
};

// A batch's records as rows and their pattern inputs, on several threads;
// of the faulty rows, the first in the file is the one named.
void convert_rows(std::vector<prep::CsvRecord>& batch, const prep::ColumnMatch& match,
                  const std::string& csv, int threads, std::vector<prep::Row>& rows,
                  std::vector<float>& inputs, prep::UnseenLevels& unseen) {
  const size_t count = batch.size();
  const size_t width = match.scales.inputs.size();
  rows.assign(count, prep::Row{});
  inputs.resize(count * width);
  // Too few rows are not worth a thread.
  const size_t parts = std::clamp<size_t>(static_cast<size_t>(threads), 1, count / 256 + 1);
  // Each part writes only its own fault, its own unseen levels and its own range of rows and
  // inputs, so no lock is needed. Both outer vectors have their final size before a thread starts.
  std::vector<std::exception_ptr> faults(parts);
  std::vector<prep::UnseenLevels> unseen_in(parts);
  auto convert = [&](size_t part) {
    try {
      // The bounds meet without gap or overlap even when the division leaves a remainder: 10 rows
      // in 3 parts give 0 to 3, 3 to 6 and 6 to 10, each end excluded.
      for (size_t r = count * part / parts; r < count * (part + 1) / parts; ++r) {
        rows[r] = prep::apply_row(std::move(batch[r]), match, csv, &unseen_in[part]);
        prep::check_row_values(rows[r], match.scales, csv);
        prep::pattern_inputs(rows[r], match.scales, inputs.data() + r * width);
      }
    } catch (...) {
      // An exception that left a thread's function would end the program, so it is kept until the
      // threads are joined.
      faults[part] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (size_t part = 1; part < parts; ++part)
    helpers.emplace_back(convert, part);
  // The calling thread does the first part itself, so one part starts no thread at all.
  convert(0);
  for (std::thread& helper : helpers)
    helper.join();
  // Parts follow the file's order and each stops at its first fault, so the first one set belongs
  // to the earliest faulty row.
  for (const std::exception_ptr& fault : faults)
    if (fault) std::rethrow_exception(fault);
  for (const prep::UnseenLevels& part : unseen_in)
    unseen.add_later(part);
}

// Answers every row; returns 1 when a label in the target column was unknown.
int predict(const Options& options, std::ostream& out, std::ostream& errors) {
  const Scales scales = read_scale_file(options.scale_path);
  Session session = open_network(options, scales);
  const std::string& csv = options.csv_path;
  std::ifstream in(csv, std::ios::binary);
  if (!in) throw PrepError(csv + ": " + std::strerror(errno));
  prep::CsvReader reader(in, csv, options.delimiter);
  std::vector<prep::CsvRecord> batch = reader.read(kBatchRows);
  // Without a header, the first record's own line is named, which blank lines may have pushed
  // below 1.
  const int first_line = reader.has_header() || batch.empty() ? 1 : batch.front().line;
  prep::ColumnMatch match =
      prep::match_columns(scales, reader.header(), reader.field_count(), first_line, csv);
  // The loop below relies on this: it expects a label missing from the scale file as class_number
  // 0 with its text in label, and counts it.
  match.keep_unknown_labels = true;
  if (options.report_only && !match.has_targets) {
    throw PrepError(prep::at_line(csv, first_line, "no target column: nothing to report"));
  }

  // Opened only after the scale file, the weights, the first batch and the columns have passed, so
  // an error in those does not touch the output path.
  Sink sink(out, options.output_path);
  const bool classification = scales.type == ProblemType::classification;
  const char delimiter = reader.delimiter() == ';' ? ';' : ',';
  // Held back with the first batch, so that an error in it leaves standard output empty.
  std::string text =
      options.report_only ? "" : prep::csv_line(header_fields(scales, options.scores));
  Report report(scales);
  std::set<std::string> unknown_labels;
  prep::UnseenLevels unseen;
  const size_t units = static_cast<size_t>(output_count(scales));
  std::vector<prep::Row> rows;
  std::vector<float> inputs, outputs;
  std::vector<double> answers(units);
  Progress progress(errors);
  std::int64_t done = 0;
  while (!batch.empty()) {
    check_interrupt();
    // The next batch is read while this one is answered.
    std::future<std::vector<prep::CsvRecord>> next =
        std::async(std::launch::async, [&reader] { return reader.read(kBatchRows); });
    convert_rows(batch, match, csv, session.threads(), rows, inputs, unseen);
    outputs.resize(rows.size() * units);
    session.outputs(inputs, outputs);

    for (size_t r = 0; r < rows.size(); ++r) {
      const prep::Row& row = rows[r];
      std::span<const float> values(outputs.data() + r * units, units);
      text += std::to_string(row.line);
      if (classification) {
        // Classes count from 1, so label k is at k - 1. With 0, no class, the label field stays
        // empty but its delimiter is still written.
        const int predicted = class_by_maximum(values);
        text += delimiter;
        if (predicted > 0) {
          std::string label = prep::csv_line({scales.labels[predicted - 1]}, delimiter);
          // csv_line quotes the label where needed and ends it with a line feed, which is dropped
          // because the row goes on.
          text.append(label, 0, label.size() - 1);
        }
        if (row.has_target) {
          report.add_class(row.class_number, row.label, predicted);
          // The insert succeeds once per label, so each unknown label is named at its first row
          // only. The progress line is cleared first, or the message would run into it.
          if (row.class_number == 0 && unknown_labels.insert(row.label).second) {
            progress.finish();
            errors << prep::at_line(csv, row.line,
                                    "the class " + row.label + " in " +
                                        scales.targets.front().name + " is not among the " +
                                        std::to_string(scales.labels.size()) +
                                        " classes of the scale file: counted as wrong")
                   << "\n";
          }
        }
      } else {
        for (size_t j = 0; j < units; ++j) {
          answers[j] = scales.targets[j].original(double(values[j]));
          text += delimiter;
          append_float(text, static_cast<float>(answers[j]));
        }
        if (row.has_target) report.add_values(row.targets, answers);
      }
      // The file has a target column but this row's is blank: it is answered like the others and
      // only counted apart.
      if (!row.has_target && match.has_targets) report.add_without_target();
      if (options.scores) {
        for (float value : values) {
          text += delimiter;
          append_float(text, value);
        }
      }
      text += '\n';
    }
    // The rows are evaluated even for the report alone, which needs their answers; only their text
    // is thrown away.
    if (options.report_only) text.clear();
    sink.write(text);
    text.clear();
    done += static_cast<std::int64_t>(rows.size());
    progress.rows_done(done);
    // Rethrows an error met while reading. By then the current batch has been written, so standard
    // output may already hold answers when the run fails.
    batch = next.get();
  }
  progress.finish();
  // Matters for a file with a header and no rows: the loop never ran, so the column names are
  // still waiting here. Otherwise the text is empty.
  sink.write(text);
  for (const std::string& note : unseen.notes(csv))
    errors << "note: " << note << "\n";
  if (match.has_targets) {
    if (options.report_only) {
      sink.write(report.text());
    } else {
      errors << report.text() << std::flush;
    }
  }
  sink.finish();
  return unknown_labels.empty() ? 0 : 1;
}

}  // namespace

int run_predict(const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& errors) {
  CommandLine line = parse_command_line(arguments);
  // A negative status means that nothing was answered early and the run goes on.
  const int status =
      prep::answer_early(line.action, line.error, "qnet-predict", usage_text, out, errors);
  if (status >= 0) return status;
  try {
    return predict(line.options, out, errors);
  } catch (const PrepError& error) {
    // The stack is unwound by now, so the Sink and the progress line are gone before the interrupt
    // is acted on.
    if (interrupt_pending()) end_by_interrupt();
    errors << error.what() << "\n";
  } catch (const ScaleFileError& error) {
    errors << error.what() << "\n";
  } catch (const Error& error) {
    errors << error.what() << "\n";
  } catch (const Interrupted&) {
    end_by_interrupt();
  }
  return 1;
}

}  // namespace qnet::predict
