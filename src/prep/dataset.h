// The rows of a CSV file as qnet sees them: numeric inputs (a missing value
// is NaN), and a class or one or more numeric targets, with the scaling that
// turns them into pattern values.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "prep/csv_table.h"
#include "prep/options.h"

namespace qnet::prep {

struct Column {
  int number = 0;    // from 1, as in the CSV file
  std::string name;  // the header's name, or "column N"
  double centre = 0;
  double spread = 1;  // never 0: a constant column keeps 1
  double scaled(double value) const { return (value - centre) / spread; }
  double original(double scaled) const { return scaled * spread + centre; }
};

// What a scale file holds: enough to scale new rows exactly as the first.
struct Scales {
  ProblemType type = ProblemType::classification;
  Scaling scaling = Scaling::standard;
  std::string source;  // the CSV file the scales were computed on
  int column_count = 0;
  bool has_header = false;
  std::vector<Column> inputs;
  std::vector<Column> targets;      // one for a classification: its class column
  std::vector<std::string> labels;  // class k is labels[k - 1]
};

struct Row {
  int line = 0;
  std::vector<double> inputs;   // raw values; NaN where missing
  std::vector<double> targets;  // function targets, raw
  int class_number = 0;         // 1 to the number of classes
  std::string label;
  bool has_target = true;  // false for a new row whose target is left out or empty
};

struct Dataset {
  Scales scales;
  std::vector<Row> rows;
};

// Reads the columns as the options say; the scales are not computed yet.
Dataset make_dataset(const CsvTable& table, const Options& options, const std::string& file_name);

// Where the columns of the training CSV stand in a new file: the scale
// file's columns, each numbered as the new file's field (from 1) that holds
// it, so that a complaint names the new file's column.
struct ColumnMatch {
  Scales scales;
  bool has_targets = true;                   // false: the target columns are left out
  std::map<std::string, int> class_numbers;  // the scale file's labels
  // An unknown label gives class_number 0, its label kept, instead of an error.
  bool keep_unknown_labels = false;
};

// By header name when the new file and the scale file both have a header
// (header empty: none), else by position; the target columns may be left
// out. Throws PrepError naming a missing or extra column (line: the new
// file's first record).
ColumnMatch match_columns(const Scales& scales, const std::vector<std::string>& header,
                          size_t field_count, int line, const std::string& file_name);

// Reads one new row with the columns, labels and scales of a scale file;
// without its target (left out or empty) the row has has_target false.
Row apply_row(CsvRecord record, const ColumnMatch& match, const std::string& file_name);

// Every row of a new file, through apply_row.
Dataset apply_scales(const CsvTable& table, const Scales& scales, const std::string& file_name);

// Computes the scales of the inputs (and of function targets, to [0, 1]) on the given rows.
void compute_scales(Scales& scales, const std::vector<const Row*>& training);

// qnet reads no pattern value below -32767 nor beyond the float range: a row
// whose scaled value would be one is refused, naming its line and column.
void check_pattern_values(const Dataset& data, const std::string& file_name);
void check_row_values(const Row& row, const Scales& scales, const std::string& file_name);

// The training and test rows: each class split by the fraction at random, the
// training rows in a random order, the test rows in the file's order.
struct Split {
  std::vector<const Row*> training;
  std::vector<const Row*> test;
};
Split split_rows(const Dataset& data, double test_fraction, std::uint64_t seed);

}  // namespace qnet::prep
