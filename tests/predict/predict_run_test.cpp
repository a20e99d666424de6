// The real qnet-predict on real files: data sets through qnet-prep and the
// starter file, then new rows, checked against the real qnet's listing and
// report and against the core library's own evaluation of the same rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "library/qnet.h"
#include "prep/case_names.h"
#include "prep/csv_table.h"
#include "scales/scale_file.h"
#include "support/disk_files.h"
#include "support/program_folder.h"
#include "version.h"

namespace qnet::predict {
namespace {

namespace fs = std::filesystem;
using prep::CsvRecord;
using prep::CsvTable;
using qnet::testing::Outcome;
using qnet::testing::read_disk_file;
using qnet::testing::write_disk_file;

// A pattern file's rows as qnet reads them: the inputs, and the CSV line
// that the comment after each pattern names.
struct Patterns {
  // Rows lie end to end: with k inputs, row r starts at r * k, the flat form that library_outputs
  // passes on to the session.
  std::vector<float> inputs;
  // One entry for each pattern, in the order of the rows in inputs; csv_of looks these numbers up
  // among the records of the CSV file.
  std::vector<int> lines;
};

// Gathers values in pending until a line with a comment behind its values closes the pattern, so a
// pattern may spread over several lines. The first `inputs` values are kept and whatever follows
// them is dropped, so a pattern must hold at least that many.
Patterns read_patterns(const std::string& text, size_t inputs) {
  Patterns patterns;
  std::vector<std::string> pending;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A line that is all comment is skipped first, or its words would be gathered as values.
    if (line.rfind("* ", 0) == 0) continue;
    const size_t comment = line.find("  * ");
    // Without a comment the position is npos, and substr then gives the whole line.
    std::istringstream values(line.substr(0, comment));
    for (std::string value; values >> value;)
      pending.push_back(value);
    if (comment == std::string::npos) continue;
    for (size_t i = 0; i < inputs; ++i)
      patterns.inputs.push_back(static_cast<float>(std::strtod(pending[i].c_str(), nullptr)));
    patterns.lines.push_back(std::stoi(line.substr(line.rfind(' ') + 1)));
    pending.clear();
  }
  return patterns;
}

// Reads straight into a float, which rounds once, so that the bits can be compared with the
// library's. The whole text has to be used up: "0.5x" or a leading blank marks the test as failed.
float read_float(const std::string& text) {
  float value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
  return value;
}

// The rows of a CSV file at the given lines, columns in the given order,
// written by the library's own writer.
std::string csv_of(const CsvTable& table, const std::vector<int>& lines,
                   const std::vector<size_t>& order, bool with_header) {
  // Header and rows go through the same choice of columns, so they stay in step. A column missing
  // from order is dropped, and one line is built for each call, its end included by csv_line.
  auto pick = [&](const std::vector<std::string>& fields) {
    std::vector<std::string> picked;
    for (size_t column : order)
      picked.push_back(fields[column]);
    return prep::csv_line(picked);
  };
  std::string text = with_header ? pick(table.header) : "";
  const std::vector<CsvRecord> records = table.records();
  for (int line : lines) {
    // Rows come out in the order of `lines`, not of the file, to match the patterns one by one.
    // Each line asked for must exist in the table, which holds for numbers that come from a
    // pattern file made from the same CSV file.
    auto found = std::find_if(records.begin(), records.end(),
                              [&](const CsvRecord& record) { return record.line == line; });
    text += pick(found->fields);
  }
  return text;
}

// The outputs of the library's own evaluation of the rows, with the weights of a file.
std::vector<float> library_outputs(const fs::path& weights, const std::vector<float>& inputs) {
  // The sizes come from the weight file itself, so the network fits before the weights are
  // restored into it.
  WeightFileHeader header = read_weight_file_header(weights.string());
  Session session;
  session.make_network(header.layer_sizes[0], header.layer_sizes[1], header.layer_sizes[2]);
  session.restore_weights(weights.string());
  // The division comes first and gives the number of rows: 45 rows of 4 inputs are 180 values, and
  // 180 / 4 * 3 makes room for 135 outputs.
  std::vector<float> outputs(inputs.size() / header.layer_sizes[0] * header.layer_sizes[2]);
  session.outputs(inputs, outputs);
  return outputs;
}

// The identity order for csv_of: 3 gives {0, 1, 2}.
std::vector<size_t> all_columns(size_t count) {
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i)
    order[i] = i;
  return order;
}

// The fields after the line number of each answer.
std::vector<std::vector<std::string>> answers_of(const std::string& csv) {
  std::vector<std::vector<std::string>> answers;
  for (const CsvRecord& record : prep::parse_csv(csv, "answers.csv").records())
    answers.emplace_back(record.fields.begin() + 1, record.fields.end());
  return answers;
}

// Shortcuts to the three programs. Tests write their files into folder_ and name them in the
// arguments without a path.
class PredictRun : public qnet::testing::ProgramFolder {
 protected:
  Outcome prep(const std::string& arguments) { return run(QNET_PREP_BINARY, arguments); }
  Outcome predict(const std::string& arguments) { return run(QNET_PREDICT_BINARY, arguments); }
  // The commands go through a file with a closing q added, so the caller has to end the last
  // command with a line feed.
  Outcome qnet(const std::string& commands) {
    write_disk_file(folder_ / "commands.qnet", commands + "q\n");
    return run(QNET_BINARY, "commands.qnet");
  }
  // Trains on a data set of the examples as a new user would.
  std::string train(const std::string& data, const std::string& options) {
    // The data set is copied first, so that the files made from it land in the test's own folder
    // and not in the source tree.
    fs::copy(fs::path(QNET_SOURCE_DIR) / "examples/data" / data, folder_);
    Outcome prepared = prep(options + " " + data);
    // EXPECT and not ASSERT, which needs a function that returns void; a failed step is recorded
    // and the function goes on.
    EXPECT_EQ(prepared.status, 0) << prepared.errors;
    // The name up to the first dot leads to the other files: iris.csv gives iris.qnet and
    // iris.weights.
    const std::string name = data.substr(0, data.find('.'));
    Outcome session = run(QNET_BINARY, name + ".qnet");
    EXPECT_EQ(session.status, 0) << session.errors;
    EXPECT_TRUE(fs::exists(folder_ / (name + ".weights")));
    // The caller searches this output for the figures that qnet reported itself.
    return session.out;
  }
};

// Trains once, then holds the answers of qnet-predict against three other sources: the library's
// outputs, the listing of qnet's t command, and the "(MAX)" figures from the training session.
// After that it varies the form of the CSV file and where the output goes, and expects the same
// answers.
TEST_F(PredictRun, ClassesAreThoseOfQnetsOwnEvaluation) {
  // The usual middle layer, m 4 35 3, which the commands below make.
  const std::string session = train("iris.csv", "--tune none");
  // The starter file's last lines say how to go on.
  EXPECT_NE(read_disk_file(folder_ / "iris.qnet")
                .find("*   qnet-predict iris.weights new.csv > predictions.csv\n"),
            std::string::npos);
  // The matches point into session, which therefore has to stay alive and unchanged while they are
  // used. Group 1 is the percentage, 2 the number right and 3 the number wrong.
  std::smatch maximum;
  ASSERT_TRUE(std::regex_search(
      session, maximum, std::regex(R"(\(MAX\) +([0-9.]+) % \((\d+) right +(\d+) wrong\))")));

  // The test rows, back in CSV form.
  const Patterns test = read_patterns(read_disk_file(folder_ / "iris.test"), 4);
  const CsvTable iris = prep::read_csv_file((folder_ / "iris.csv").string());
  // All five columns are written, the label among them, so that the run can report on its answers
  // as well.
  write_disk_file(folder_ / "new.csv", csv_of(iris, test.lines, all_columns(5), true));
  Outcome predicted = predict("--scores iris.weights new.csv");
  ASSERT_EQ(predicted.status, 0) << predicted.errors;

  // Bit for bit the library's outputs, and the label of the largest.
  CsvTable answers = prep::parse_csv(predicted.out, "answers.csv");
  // In the order of the network's output units, which is also the order of the score columns and
  // of the confusion matrix.
  const std::vector<std::string> labels = {"setosa", "versicolor", "virginica"};
  EXPECT_EQ(answers.header,
            (std::vector<std::string>{"line", "label", "setosa", "versicolor", "virginica"}));
  // These inputs come from iris.test, while qnet-predict starts from the raw values in new.csv.
  // Equal bits below therefore also need the scaling on both ways to agree exactly.
  const std::vector<float> outputs = library_outputs(folder_ / "iris.weights", test.inputs);
  ASSERT_EQ(answers.size(), test.lines.size());
  std::string listing_expected;
  for (size_t r = 0; r < test.lines.size(); ++r) {
    const std::vector<std::string>& fields = answers.fields(r);
    // The line in new.csv, after its header.
    EXPECT_EQ(fields[0], std::to_string(r + 2));
    // Each row has three outputs, so row r starts at 3 * r.
    std::span<const float> row(outputs.data() + 3 * r, 3);
    // class_by_maximum counts classes from 1, the labels here are indexed from 0.
    EXPECT_EQ(fields[1], labels[class_by_maximum(row) - 1]);
    char line[160];
    // Builds the line that t would print: five characters for the number and 13 for each of three
    // outputs, 44 in all, well inside the buffer.
    int length = std::snprintf(line, sizeof line, "%5zu", r + 1);
    for (size_t unit = 0; unit < 3; ++unit) {
      const float score = read_float(fields[2 + unit]);
      // Comparing bits is stricter than comparing values: it tells 0 from -0, and it does not fail
      // on two equal NaNs.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(score), std::bit_cast<std::uint32_t>(row[unit]));
      length += std::snprintf(line + length, sizeof line - length, " %12.4e", double(score));
    }
    listing_expected += std::string(line) + "\n";
  }

  // As qnet's own t lists the same weights on the same test set.
  Outcome listing = qnet("f p c\nf o e\nm 4 35 3\nrw iris.weights\ntf iris.test\nt\n");
  // Lines of patterns start with blanks and a number and carry an "e" figure. Cutting them at "  e
  // " leaves the number and the outputs, which is the part that listing_expected holds.
  std::string listed;
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);)
    if (std::regex_match(line, std::regex(R"( +\d+ .*e \d\.\d+.*)")))
      listed += line.substr(0, line.find("  e ")) + "\n";
  EXPECT_EQ(listed, listing_expected) << listing.out;

  // The report: qnet's "(MAX)" figures, and a confusion matrix that adds up to them.
  const std::string heading = "confusion matrix (rows: true label, columns: predicted label):\n";
  // rfind with position 0 matches only at the start, so the comparison with 0 means "begins with".
  // The confusion matrix that follows the heading is left for the checks below.
  EXPECT_EQ(predicted.errors.rfind("rows with a target: 45\nright by the largest output: " +
                                       maximum[1].str() + " % (" + maximum[2].str() + " right, " +
                                       maximum[3].str() + " wrong)\n" + heading,
                                   0),
            0u)
      << predicted.errors;
  // What follows the heading is itself CSV, with an empty cell above the row labels.
  CsvTable matrix = prep::parse_csv(
      predicted.errors.substr(predicted.errors.find(heading) + heading.size()), "report");
  EXPECT_EQ(matrix.header, (std::vector<std::string>{"", "setosa", "versicolor", "virginica"}));
  long right = 0, total = 0;
  for (size_t row = 0; row < matrix.size(); ++row) {
    EXPECT_EQ(matrix.fields(row)[0], labels[row]);
    // Column 0 is the true label, so the counts start at 1, and a right answer lies where the
    // column is row + 1.
    for (size_t column = 1; column < 4; ++column) {
      total += std::stol(matrix.fields(row)[column]);
      if (column == row + 1) right += std::stol(matrix.fields(row)[column]);
    }
  }
  EXPECT_EQ(total, 45);
  // The diagonal has to add up to the number right that qnet counted itself, which ties the matrix
  // to a figure from another program.
  EXPECT_EQ(std::to_string(right), maximum[2].str());

  // The same answers whatever the columns' order, with or without a header or the target.
  struct Variant {
    const char* what;
    // Indexes into the columns of iris.csv. Leaving out 4 drops the label.
    std::vector<size_t> order;
    bool with_header;
  };
  // Columns can change places only where a header names them; without one the position decides,
  // and the number of columns tells whether the target is there.
  for (const Variant& variant : {Variant{"columns by name in another order", {4, 2, 0, 3, 1}, true},
                                 Variant{"without the target", {0, 1, 2, 3}, true},
                                 Variant{"no header", {0, 1, 2, 3, 4}, false},
                                 Variant{"no header and no target", {0, 1, 2, 3}, false}}) {
    SCOPED_TRACE(variant.what);
    write_disk_file(folder_ / "other.csv",
                    csv_of(iris, test.lines, variant.order, variant.with_header));
    Outcome other = predict("--scores iris.weights other.csv");
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(answers_of(other.out), answers_of(predicted.out));
    // Five columns include the label. Without it there is nothing to compare with, so the run
    // succeeds and prints no report.
    const bool with_target = variant.order.size() == 5;
    EXPECT_EQ(other.errors, with_target ? predicted.errors : "");
  }

  // To a file, and the report alone.
  Outcome to_file = predict("--scores -o answers.csv iris.weights new.csv");
  // With -o the answers go to the file and standard output stays empty.
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(read_disk_file(folder_ / "answers.csv"), predicted.out);
  Outcome report = predict("--report-only iris.weights new.csv");
  EXPECT_EQ(report.status, 0);
  // The text that otherwise goes to standard error moves to standard output when the report is all
  // that is asked for.
  EXPECT_EQ(report.out, predicted.errors);
  EXPECT_EQ(report.errors, "");

  // rw into a network of another size says so, and restores by position.
  Outcome smaller = qnet("f p c\nm 4 10 3\nrw iris.weights\ntf iris.test\nt0\n");
  EXPECT_NE(smaller.out.find("note: weight file is for m 4 35 3, the network is m 4 10 3\n"),
            std::string::npos)
      << smaller.out;
  // The difference in size is a note and not an error, so the session ends with status 0.
  EXPECT_EQ(smaller.status, 0);
}

// Trains on a numeric target and checks that the answers are taken back from the network's scale
// to that of z, both value by value and through the mean error.
TEST_F(PredictRun, FunctionAnswersComeBackInTheTargetsUnits) {
  const std::string session = train("surface.csv", "--type function --target z --scale symmetric");
  // The test set's report comes last.
  const std::regex report(R"(\(TOL\) .* ([0-9.]+) err/unit)");
  std::string error_per_unit;
  // Each match overwrites the one before, so the last report in the session is the one that
  // remains.
  for (auto match = std::sregex_iterator(session.begin(), session.end(), report);
       match != std::sregex_iterator(); ++match)
    error_per_unit = (*match)[1];
  ASSERT_FALSE(error_per_unit.empty()) << session;

  const Patterns test = read_patterns(read_disk_file(folder_ / "surface.test"), 2);
  const CsvTable surface = prep::read_csv_file((folder_ / "surface.csv").string());
  write_disk_file(folder_ / "new.csv", csv_of(surface, test.lines, all_columns(3), true));
  Outcome predicted = predict("surface.weights new.csv");
  ASSERT_EQ(predicted.status, 0) << predicted.errors;

  const Scales scales = read_scale_file((folder_ / "surface.scale").string());
  // The scaling of the only target; at() throws if the scale file has none.
  const Column& z = scales.targets.at(0);
  const std::vector<float> outputs = library_outputs(folder_ / "surface.weights", test.inputs);
  CsvTable answers = prep::parse_csv(predicted.out, "answers.csv");
  EXPECT_EQ(answers.header, (std::vector<std::string>{"line", "z"}));
  ASSERT_EQ(answers.size(), test.lines.size());
  // The limits start far outside the data, so the first record replaces both.
  double least = 1e300, greatest = -1e300, error_sum = 0;
  const std::vector<CsvRecord> surface_records = surface.records();
  // The range is taken over the whole data set and not just the test rows. Field 2 is z.
  for (const CsvRecord& record : surface_records) {
    least = std::min(least, std::stod(record.fields[2]));
    greatest = std::max(greatest, std::stod(record.fields[2]));
  }
  for (size_t r = 0; r < test.lines.size(); ++r) {
    // The way back to z's units is computed in double and rounded to float only for the comparison
    // with the written answer.
    const double answer = z.original(double(outputs[r]));
    const float written = read_float(answers.fields(r)[1]);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(written),
              std::bit_cast<std::uint32_t>(static_cast<float>(answer)));
    // In z's own range, not the network's [0, 1].
    EXPECT_GE(written, least - 0.1 * (greatest - least));
    // An answer may overshoot the data by a tenth of their range: for values from -2 to 8 the
    // limits would be -3 and 9.
    EXPECT_LE(written, greatest + 0.1 * (greatest - least));
    // The true value is looked up by line number in the original file, so it has not been through
    // any scaling.
    std::vector<std::string> row =
        std::find_if(surface_records.begin(), surface_records.end(), [&](const CsvRecord& record) {
          return record.line == test.lines[r];
        })->fields;
    error_sum += std::fabs(answer - std::stod(row[2]));
  }
  // Divided by z.spread this becomes an error on the network's scale: 0.5 with a spread of 10
  // would be 0.05. The figure from the session was rounded for printing, hence the tolerance in
  // the last check.
  const double mean_error = error_sum / double(test.lines.size());
  char expected[80];
  std::snprintf(expected, sizeof expected, "mean absolute error of z: %.6g\n", mean_error);
  EXPECT_EQ(predicted.errors,
            "rows with a target: " + std::to_string(test.lines.size()) + "\n" + expected);
  // qnet's error per unit, on the scaled targets, is the same error in z's units.
  EXPECT_NEAR(mean_error / z.spread, std::stod(error_per_unit), 2e-5);
}

// A network of two inputs, two middle units and two classes, and its scale file.
const std::string scale_text =
    "qnet-prep-scale 1\ntype classification\nscale standard\ncolumns 3\nheader yes\n"
    "input 1 4 2 \"a\"\ninput 2 5 2 \"b\"\ntarget 3 0 1 \"class\"\nclass 1 \"p\"\nclass 2 \"q\"\n";
// Makes a weight file with the given sizes in its header and any number of weights, so that the
// two can be made to disagree. The values repeat 0, 0.1, 0.2, and the text after them is the same
// on each line, as the order alone counts.
std::string weight_text(const std::string& sizes, int weights) {
  std::string text = "10r  " + sizes + "  file = x\n";
  for (int i = 0; i < weights; ++i)
    text += "  " + std::to_string(i % 3) + ".000000e-01  1 1 to 2 1\n";
  return text;
}
// m 2 2 2 needs 2 * 2 weights into the middle layer and 2 * 2 into the output layer, 8 in all.
const std::string weights = weight_text("m 2 2 2", 8);

using qnet::testing::FailureCase;

// Rows of a and b, with a text in b at each of the given lines.
std::string rows_with_texts(int rows, const std::map<int, std::string>& texts) {
  std::string csv = "a,b\n";
  for (int line = 2; line <= rows + 1; ++line) {
    auto text = texts.find(line);
    csv += "1," + (text == texts.end() ? std::string("2") : text->second) + "\n";
  }
  return csv;
}

// Joins the program shortcuts of PredictRun with a FailureCase as parameter, so that one test body
// serves the whole table.
class PredictFailures : public PredictRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PredictFailures, ComplainOnStandardErrorAndWriteNothing) {
  const FailureCase& c = GetParam();
  // A working weight file and scale file are the starting point, so a case lists just what it
  // changes.
  std::map<std::string, std::string> files = {{"w.weights", weights}, {"w.scale", scale_text}};
  // A file of the same name replaces the default: the case with too few weights brings its own
  // w.weights.
  for (const auto& [name, text] : c.files)
    files[name] = text;
  for (const auto& [name, text] : files)
    write_disk_file(folder_ / name, text);
  // Taken after the inputs are written, so that a new name afterwards can only come from the
  // program, be it an answer file or a temporary. The local map hides the fixture's files(), hence
  // this->.
  const std::set<std::string> before = this->files();
  qnet::testing::expect_complaint(predict(c.arguments), c, "qnet-predict");
  EXPECT_EQ(this->files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PredictFailures,
    ::testing::Values(
        FailureCase{"a missing column",
                    {{"new.csv", "a,class\n1,p\n"}},
                    "w.weights new.csv",
                    1,
                    "new.csv:1: no column b, which the scale file has\n"},
        FailureCase{"an extra column",
                    {{"new.csv", "b,a,c\n1,2,3\n"}},
                    "w.weights new.csv",
                    1,
                    "new.csv:1: column 3 (c) is not among the columns of the scale file\n"},
        FailureCase{"a text input, named by its column in the new file",
                    {{"new.csv", "b,a\n1,2\n3,x\n"}},
                    "w.weights new.csv",
                    1,
                    "new.csv:3: column 2 (a): \"x\" is not a number\n"},
        FailureCase{"two faulty rows read by different threads: the first is named",
                    {{"new.csv", rows_with_texts(3000, {{2600, "y"}, {700, "x"}})}},
                    "--threads 4 w.weights new.csv",
                    1,
                    "new.csv:700: column 2 (b): \"x\" is not a number\n"},
        FailureCase{"without a header, neither all columns nor the inputs",
                    {{"new.csv", "1,2,p,4\n"}},
                    "w.weights new.csv",
                    1,
                    "new.csv:1: 4 columns, the scale file has 3 (2 without the target)\n"},
        FailureCase{"a weight file of other sizes than the scale file's",
                    {{"w.weights", weight_text("m 3 2 2", 10)}, {"new.csv", "a,b\n1,2\n"}},
                    "w.weights new.csv",
                    1,
                    "w.weights:1: the weight file is for m 3 2 2, the scale file w.scale calls "
                    "for m 2 N 2 (2 inputs, 2 classes)\n"},
        FailureCase{"no weight file header",
                    {{"w.weights", "hello\n"}, {"new.csv", "a,b\n1,2\n"}},
                    "w.weights new.csv",
                    1,
                    "w.weights:1: no pass count at the start of the header\n"},
        FailureCase{"too few weights",
                    {{"w.weights", weight_text("m 2 2 2", 3)}, {"new.csv", "a,b\n1,2\n"}},
                    "w.weights new.csv",
                    1,
                    "w.weights: ran out of weights\n"},
        FailureCase{"no weight file",
                    {{"new.csv", "a,b\n1,2\n"}},
                    "--scale w.scale none.weights new.csv",
                    1,
                    "none.weights: No such file or directory\n"},
        FailureCase{"no scale file",
                    {{"new.csv", "a,b\n1,2\n"}},
                    "--scale none.scale w.weights new.csv",
                    1,
                    "none.scale: No such file or directory\n"},
        FailureCase{
            "no CSV file", {}, "w.weights none.csv", 1, "none.csv: No such file or directory\n"},
        FailureCase{"a report without a target",
                    {{"new.csv", "a,b\n1,2\n"}},
                    "--report-only w.weights new.csv",
                    1,
                    "new.csv:1: no target column: nothing to report\n"},
        FailureCase{"an output in a folder that is not there",
                    {{"new.csv", "a,b\n1,2\n"}},
                    "-o missing/answers.csv w.weights new.csv",
                    1,
                    "missing/answers.csv: cannot be written (No such file or directory)\n"},
        FailureCase{"no CSV file named", {}, "w.weights", 2, "qnet-predict: no CSV file named\n"},
        FailureCase{"no threads",
                    {},
                    "--threads 0 w.weights new.csv",
                    2,
                    "qnet-predict: bad value for --threads: 0\n"},
        FailureCase{"an unknown option",
                    {},
                    "--frobnicate w.weights new.csv",
                    2,
                    "qnet-predict: unknown option --frobnicate\n"}),
    prep::named<FailureCase>);

TEST_F(PredictRun, AnUnknownLabelIsCountedWrongAndNamedOnce) {
  write_disk_file(folder_ / "w.weights", weights);
  write_disk_file(folder_ / "w.scale", scale_text);
  write_disk_file(folder_ / "new.csv", "a,b,class\n1,2,p\n3,4,r\n5,6,r\n7,8,\"q\"\n");
  Outcome outcome = predict("w.weights new.csv");
  // The unknown label makes the status 1, although the answers are written in full.
  EXPECT_EQ(outcome.status, 1);
  // Every row is answered all the same.
  std::vector<std::string> lines;
  for (const CsvRecord& record : prep::parse_csv(outcome.out, "answers.csv").records())
    lines.push_back(record.fields[0]);
  EXPECT_EQ(lines, (std::vector<std::string>{"2", "3", "4", "5"}));
  const std::string named =
      "new.csv:3: the class r in class is not among the 2 classes of the scale file: counted as "
      "wrong\n";
  EXPECT_EQ(outcome.errors.rfind(named + "rows with a target: 4\n", 0), 0u) << outcome.errors;
  // The second row with r is counted without another message.
  EXPECT_EQ(outcome.errors.find("new.csv:4"), std::string::npos);
  std::smatch row;
  // The unknown class gets a row of its own in the matrix, but no column, since the network cannot
  // answer it.
  ASSERT_TRUE(std::regex_search(outcome.errors, row, std::regex(R"(\nr,(\d+),(\d+)\n)")));
  // How the two rows divide between p and q depends on the weights, so just their sum is fixed.
  EXPECT_EQ(std::stoi(row[1]) + std::stoi(row[2]), 2);
}

TEST_F(PredictRun, HelpAndVersionGoToStandardOutput) {
  Outcome help = predict("--help");
  EXPECT_EQ(help.status, 0);
  // Only the usage line is fixed here; the options listed below it can change without breaking the
  // test.
  EXPECT_EQ(help.out.rfind("usage: qnet-predict [options] WEIGHTS DATA.csv\n", 0), 0u);
  Outcome version = predict("--version");
  EXPECT_EQ(version.out, "qnet-predict " QNET_VERSION "\n");
}

}  // namespace
}  // namespace qnet::predict
