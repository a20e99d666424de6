// The rows of a CSV file as qnet sees them: the inputs that each column
// gives (numbers, a 0/1 input per level of a text column, dates as days; a
// missing value is NaN), and a class or one or more numeric targets, with the
// scaling that turns them into pattern values.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "prep/csv_table.h"
#include "prep/numbers.h"
#include "prep/options.h"
#include "scales/scales.h"

namespace qnet::prep {

struct Row {
  int line = 0;
  int class_number = 0;         // 1 to the number of classes
  bool has_target = true;       // false for a new row whose target is left out or empty
  std::string label;            // a class's label, as the row has it
  std::vector<double> inputs;   // raw values; NaN where missing
  std::vector<double> targets;  // function targets, raw
};

struct Dataset {
  Scales scales;
  std::vector<Row> rows;
  std::string target_note;         // how the target was chosen, when not by default
  std::vector<std::string> notes;  // levels unseen in training, one line a column
};

// "column 3 (colour)", or "column 3" when that is its name too.
std::string column_where(int number, const std::string& name);

// The largest network qnet makes: at most this many units in a layer.
constexpr int largest_layer = 32767;

// Reads the columns as the options say, each column's kind decided on the
// training rows of the split that options.test_fraction and options.seed
// make (split_rows gives the same split); the scales are not computed yet.
// Refuses data that cannot train: one class, no more rows than classes, no
// input left, a layer larger than qnet makes.
Dataset make_dataset(const CsvTable& table, const Options& options, const std::string& file_name);
// The same, giving back the table's memory as its rows are made.
Dataset make_dataset(CsvTable&& table, const Options& options, const std::string& file_name);

// Where the columns of the training CSV stand in a new file: the scale
// file's columns, each numbered as the new file's field (from 1) that holds
// it, so that a complaint names the new file's column.
struct ColumnMatch {
  Scales scales;
  bool has_targets = true;                   // false: the target columns are left out
  std::map<std::string, int> class_numbers;  // the scale file's labels
  // An unknown label gives class_number 0, its label kept, instead of an error.
  bool keep_unknown_labels = false;
  std::map<int, std::set<std::string>> known_levels;  // each text column's, by its number here
  char decimal = '.';                                 // the new file's decimal mark
};

// By header name when the new file and the scale file both have a header
// (header empty: none), else by position; the target columns may be left
// out. Throws PrepError naming a missing or extra column (line: the new
// file's first record).
ColumnMatch match_columns(const Scales& scales, const std::vector<std::string>& header,
                          size_t field_count, int line, const std::string& file_name);

// The texts of new rows that training never saw, column by column, for one
// note a column.
class UnseenLevels {
 public:
  void add(const Column& column, int line, std::string_view text);
  // What the rows after these met (qnet-predict reads a batch on several threads).
  void add_later(const UnseenLevels& later);
  // "FILE: column 3 (colour): 2 rows have a value not seen in training (...)"
  std::vector<std::string> notes(const std::string& file_name) const;

 private:
  struct Seen {
    std::string name;
    size_t rows = 0;
    int last_line = 0;
    std::vector<std::string> first;  // the first few, in the order met
    size_t more = 0;                 // how many others
  };
  std::map<int, Seen> columns_;
};

// Reads one new row with the columns, levels, labels and scales of a match;
// without its target (left out or empty) the row has has_target false. A
// text unseen in training gives 0 in each input of its column, and goes to
// unseen when there is one.
Row apply_row(CsvRecord record, const ColumnMatch& match, const std::string& file_name,
              UnseenLevels* unseen = nullptr);

// Every row of a new file, through apply_row, with the notes of unseen texts.
// decimal 0: the new file's own decimal mark, or the scale file's.
Dataset apply_scales(const CsvTable& table, const Scales& scales, const std::string& file_name,
                     char decimal = 0);
Dataset apply_scales(CsvTable&& table, const Scales& scales, const std::string& file_name,
                     char decimal = 0);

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
