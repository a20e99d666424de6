// What a scale file holds: how each column of a CSV file became the inputs
// (and function targets) of the patterns, and which class number each label
// got, so that new rows become pattern values exactly as the first did.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qnet {

// A scale file holds classification or function; automatic is qnet-prep's
// option to tell them from the data.
enum class ProblemType { automatic, classification, function };
enum class Scaling { standard, minmax, symmetric, none };

// "standard", "minmax", "symmetric", "none": the names the scale file uses.
const char* scaling_name(Scaling scaling);

// The forms of dates and times that a column may hold, each with an
// optional time of day after the date ("2023-01-31 12:30", "31/01/2023T08:00:00").
enum class DateForm { none, year_month_day, day_month_year, month_day_year, time_of_day };

// "yyyy-mm-dd", "dd/mm/yyyy", "mm/dd/yyyy", "hh:mm:ss": the names the scale file uses.
const char* date_form_name(DateForm form);
DateForm date_form_named(std::string_view name);

// One input of the patterns (or one function target), and the CSV column it
// comes from.
struct Column {
  int number = 0;    // from 1, as in the CSV file
  std::string name;  // the column's header name, or "column N"
  double centre = 0;
  double spread = 1;    // never 0: a constant column keeps 1
  std::string level{};  // not empty: 1 where the column holds this text, 0 for its other levels
  DateForm date = DateForm::none;  // not none: a date or time, in days since 1970
  double scaled(double value) const { return (value - centre) / spread; }
  double original(double scaled) const { return scaled * spread + centre; }
  // "colour=red" for a level, the column's name otherwise.
  std::string input_name() const { return level.empty() ? name : name + "=" + level; }
};

// The texts that a column held in the training rows; any other is a level
// unseen in training, which gives 0 in each of the column's inputs.
struct TextLevels {
  int number = 0;
  std::vector<std::string> levels;
};

// A column that gives no input, and why.
struct LeftOut {
  int number = 0;
  std::string name;
  std::string why;
  std::string keep;  // what --keep would make of it; empty: --keep cannot take it back
};

struct Scales {
  ProblemType type = ProblemType::classification;
  Scaling scaling = Scaling::standard;
  std::string source;  // the CSV file the scales were computed on
  int column_count = 0;
  bool has_header = false;
  char decimal = '.';  // the decimal mark the numbers had
  std::vector<Column> inputs;
  std::vector<Column> targets;      // one for a classification: its class column
  std::vector<std::string> labels;  // class k is labels[k - 1]
  std::vector<TextLevels> text_levels;
  std::vector<LeftOut> left_out;  // their reasons are the scale file's comments, not read back
};

}  // namespace qnet
