/*
 * Turns a Scales record into the scale file's text and back. The writer puts comments and general
 * settings first, then the lines for columns and class labels. The parser goes line by line: a
 * LineReader takes words, numbers and quoted names from left to right, each call moving its
 * position on, and trouble is thrown as a ScaleFileError with file and line. Checks that need the
 * whole file, such as completeness, run after the last line. read_scale_file only loads the bytes
 * and hands them to the parser.
 */
#include "scales/scale_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "scales/numbers.h"
#include "version.h"

namespace qnet {

namespace {

constexpr const char* format_line = "qnet-prep-scale 1";

std::string at_line(const std::string& file, int line, const std::string& text) {
  return file + ":" + std::to_string(line) + ": " + text;
}

// A name in double quotes, with \" \\ and \xHH for a quote, a backslash and
// control characters, so that every name stays on its line.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      // Four characters and the closing null: a line feed becomes \x0a. c is unsigned, so bytes
      // from 0x80 up, as in UTF-8 text, are not taken for control characters and pass unchanged.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

const char* type_name(ProblemType type) {
  return type == ProblemType::function ? "function" : "classification";
}

}  // namespace

std::string scale_file_text(const Scales& scales) {
  std::ostringstream out;
  out << format_line << "\n"
      << "# Written by qnet-prep " << QNET_VERSION << " from " << quoted(scales.source) << ".\n"
      << "# Each input is written to the pattern files as (value - centre) / spread, the\n"
      << "# centre and spread computed on the training rows (standard: the mean and the\n"
      << "# standard deviation; minmax: the least value and the range; symmetric: the\n"
      << "# middle and half the range; none: 0 and 1; a constant column has spread 1).\n"
      << "# A missing value is written as x.\n";
  if (scales.type == ProblemType::function) {
    out << "# Function targets are scaled to [0, 1] the same way (minmax).\n";
  } else {
    out << "# A pattern's target is the class number of its label.\n";
  }
  out << "# qnet-prep --apply FILE.scale NEW.csv scales new rows as these were.\n"
      << "# Lines: input|target COLUMN CENTRE SPREAD NAME, class NUMBER LABEL.\n";
  // A file of numbers alone stays as earlier readers know it.
  if (!scales.text_levels.empty()) {
    out << "# An input ending in level TEXT is 1 where its column holds TEXT, 0 where it\n"
        << "# holds another of the levels that its levels line lists, and 0 with a note\n"
        << "# for a text not seen in training.\n";
  }
  bool dates = false;
  for (const Column& column : scales.inputs)
    dates = dates || column.date != DateForm::none;
  if (dates) out << "# An input ending in date FORM is a date or time as days since 1970.\n";
  if (!scales.left_out.empty()) {
    out << "# An ignore line names a column that gives no input; new rows may leave it out.\n";
  }
  for (const LeftOut& column : scales.left_out) {
    out << "# Column " << column.number << " " << quoted(column.name)
        << " gives no input: " << column.why << ".\n";
  }
  // The columns line must come before the input, target, levels and ignore lines, since the reader
  // checks their column numbers against the count read so far.
  out << "type " << type_name(scales.type) << "\n"
      << "scale " << scaling_name(scales.scaling) << "\n"
      << "columns " << scales.column_count << "\n"
      << "header " << (scales.has_header ? "yes" : "no") << "\n";
  if (scales.decimal == ',') out << "decimal ,\n";
  for (const TextLevels& text : scales.text_levels) {
    out << "levels " << text.number;
    for (const std::string& level : text.levels)
      out << " " << quoted(level);
    out << "\n";
  }
  // Centre and spread are written with every digit, so a file read back scales new rows with the
  // same numbers. Column 2 with centre 5.5, spread 2 and the name age gives: input 2 5.5 2 "age".
  // A level or date follows the name.
  auto write_columns = [&](const char* kind, const std::vector<Column>& columns) {
    for (const Column& column : columns) {
      out << kind << " " << column.number << " " << format_exact(column.centre) << " "
          << format_exact(column.spread) << " " << quoted(column.name);
      if (!column.level.empty()) out << " level " << quoted(column.level);
      if (column.date != DateForm::none) out << " date " << date_form_name(column.date);
      out << "\n";
    }
  };
  for (const LeftOut& column : scales.left_out)
    out << "ignore " << column.number << " " << quoted(column.name) << "\n";
  write_columns("input", scales.inputs);
  write_columns("target", scales.targets);
  for (size_t k = 0; k < scales.labels.size(); ++k)
    out << "class " << k + 1 << " " << quoted(scales.labels[k]) << "\n";
  return out.str();
}

namespace {

// The words of one line of a scale file; a quoted name is one word.
class LineReader {
 public:
  // The line is copied, but the file name is held by reference, so that string must outlive the
  // reader.
  LineReader(const std::string& line, const std::string& file, int number)
      : text_(line), file_(file), number_(number) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw ScaleFileError(at_line(file_, number_, what));
  }

  bool at_end() {
    skip_blanks();
    return position_ == text_.size();
  }

  // A word ends at a space only, so names, which may hold spaces, must be taken with name(). An
  // empty rest of the line is an error, so callers can take a required value without testing
  // at_end first.
  std::string word() {
    skip_blanks();
    size_t start = position_;
    while (position_ < text_.size() && text_[position_] != ' ')
      ++position_;
    if (start == position_) fail("a value is missing");
    return text_.substr(start, position_ - start);
  }

  double number() {
    std::string text = word();
    // Read with a decimal point even after a "decimal ," line: that mark belongs to the CSV data,
    // not to the scale file's own numbers.
    std::optional<double> value = parse_number(text);
    if (!value) fail("\"" + text + "\" is not a number");
    return *value;
  }

  // Goes through number(), so 3.0 is taken as 3, while 2.5, -1 and 3000000000 fail.
  int count() {
    double value = number();
    // Checked before the conversion, which is undefined beyond an int.
    if (!(value >= 0 && value <= std::numeric_limits<int>::max()) || value != std::floor(value)) {
      fail("a count must be a whole number from 0 to " +
           std::to_string(std::numeric_limits<int>::max()));
    }
    return static_cast<int>(value);
  }

  // A centre or a spread: what a float holds, as the pattern values must.
  double parameter() {
    double value = number();
    if (std::fabs(value) > std::numeric_limits<float>::max()) fail("a value beyond 3.4e+38");
    return value;
  }

  std::string name() {
    skip_blanks();
    if (position_ == text_.size() || text_[position_] != '"') fail("a quoted name is missing");
    std::string out;
    // position_ starts on the opening quote, which the loop's first step passes over. At the
    // closing quote it is moved one beyond, where the next read begins.
    for (++position_; position_ < text_.size(); ++position_) {
      char c = text_[position_];
      if (c == '"') {
        ++position_;
        return out;
      }
      if (c == '\\' && position_ + 1 < text_.size()) {
        char next = text_[++position_];
        // In \x0a the digits are read as hexadecimal 10, giving one line feed, and position_ moves
        // over both. Without two hex digits the x stands for itself, so \x4 gives x4; after any
        // other backslash the next character is taken as it is.
        if (next == 'x' && position_ + 2 < text_.size() &&
            std::isxdigit(static_cast<unsigned char>(text_[position_ + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text_[position_ + 2]))) {
          out += static_cast<char>(std::stoi(text_.substr(position_ + 1, 2), nullptr, 16));
          position_ += 2;
        } else {
          out += next;
        }
      } else {
        out += c;
      }
    }
    fail("a quoted name is not closed");
  }

 private:
  void skip_blanks() {
    while (position_ < text_.size() && text_[position_] == ' ')
      ++position_;
  }

  std::string text_;
  const std::string& file_;
  int number_;
  size_t position_ = 0;
};

}  // namespace

Scales parse_scale_file(const std::string& text, const std::string& file) {
  Scales scales;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  bool typed = false;
  while (std::getline(lines, line)) {
    ++number;
    // getline leaves the carriage return of a CRLF line end, which would spoil the comparison with
    // format_line and the last word of a line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    LineReader reader(line, file, number);
    if (number == 1) {
      // The whole line must match, the format's number included, so a file with another number is
      // refused.
      if (line != format_line) reader.fail("not a scale file of qnet-prep");
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::string key = reader.word();
    if (key == "type") {
      std::string value = reader.word();
      if (value != "classification" && value != "function") reader.fail("unknown type " + value);
      scales.type = value == "function" ? ProblemType::function : ProblemType::classification;
      // Scales starts out as a classification, so its type alone could not tell that the type line
      // was absent.
      typed = true;
    } else if (key == "scale") {
      std::string value = reader.word();
      bool known = false;
      for (Scaling scaling :
           {Scaling::standard, Scaling::minmax, Scaling::symmetric, Scaling::none}) {
        if (value == scaling_name(scaling)) {
          scales.scaling = scaling;
          known = true;
        }
      }
      if (!known) reader.fail("unknown scaling " + value);
    } else if (key == "columns") {
      scales.column_count = reader.count();
    } else if (key == "header") {
      scales.has_header = reader.word() == "yes";
    } else if (key == "input" || key == "target") {
      Column column;
      column.number = reader.count();
      column.centre = reader.parameter();
      column.spread = reader.parameter();
      column.name = reader.name();
      // column_count is 0 until the columns line is read, so an input or target line before it
      // fails here whatever its number.
      if (column.number < 1 || column.number > scales.column_count) {
        reader.fail("column " + std::to_string(column.number) + " is not among the " +
                    std::to_string(scales.column_count) + " columns");
      }
      // Column::scaled divides by the spread.
      if (column.spread == 0) reader.fail("a spread of 0");
      // Only an input may go on after its name; for a target, further text meets the end-of-line
      // check at the bottom of the loop.
      if (key == "input" && !reader.at_end()) {
        std::string kind = reader.word();
        if (kind == "level") {
          column.level = reader.name();
          if (column.level.empty()) reader.fail("an empty level");
        } else if (kind == "date") {
          std::string form = reader.word();
          column.date = date_form_named(form);
          if (column.date == DateForm::none) reader.fail("unknown date form " + form);
        } else {
          reader.fail("unexpected text at the end of the line");
        }
      }
      (key == "input" ? scales.inputs : scales.targets).push_back(column);
    } else if (key == "levels") {
      TextLevels text;
      text.number = reader.count();
      if (text.number < 1 || text.number > scales.column_count) {
        reader.fail("column " + std::to_string(text.number) + " is not among the " +
                    std::to_string(scales.column_count) + " columns");
      }
      while (!reader.at_end())
        text.levels.push_back(reader.name());
      scales.text_levels.push_back(std::move(text));
    } else if (key == "ignore") {
      LeftOut column;
      column.number = reader.count();
      column.name = reader.name();
      if (column.number < 1 || column.number > scales.column_count) {
        reader.fail("column " + std::to_string(column.number) + " is not among the " +
                    std::to_string(scales.column_count) + " columns");
      }
      scales.left_out.push_back(column);
    } else if (key == "decimal") {
      std::string mark = reader.word();
      if (mark != "," && mark != ".") reader.fail("unknown decimal mark " + mark);
      scales.decimal = mark[0];
    } else if (key == "class") {
      int class_number = reader.count();
      // A label's place in the list is its class number less one, so the lines must count up from
      // 1: with two labels read, only class 3 is accepted, and gaps and repeats fail.
      if (class_number != static_cast<int>(scales.labels.size()) + 1) {
        reader.fail("class " + std::to_string(class_number) + " out of order");
      }
      scales.labels.push_back(reader.name());
    } else {
      reader.fail("unknown line " + key);
    }
    if (!reader.at_end()) reader.fail("unexpected text at the end of the line");
  }
  // An empty text never enters the loop, so the first-line check has not run.
  if (number == 0) throw ScaleFileError(at_line(file, 1, "not a scale file of qnet-prep"));
  bool classification = scales.type == ProblemType::classification;
  // A classification needs exactly one target, its class column, and at least one label; a
  // function needs one target or more.
  if (!typed || scales.inputs.empty() || scales.targets.empty() ||
      (classification && (scales.targets.size() != 1 || scales.labels.empty()))) {
    throw ScaleFileError(at_line(file, number, "the scale file is incomplete"));
  }
  // This waits for the whole file because a levels line may stand after the input that uses it. An
  // input on column 3 with level red needs a levels line for column 3 that lists red; if a column
  // has several such lines, the first one counts.
  for (const Column& column : scales.inputs) {
    if (column.level.empty()) continue;
    auto text = std::find_if(scales.text_levels.begin(), scales.text_levels.end(),
                             [&](const TextLevels& t) { return t.number == column.number; });
    if (text == scales.text_levels.end() ||
        std::find(text->levels.begin(), text->levels.end(), column.level) == text->levels.end()) {
      throw ScaleFileError(at_line(file, number,
                                   "the level " + column.level + " of column " +
                                       std::to_string(column.number) +
                                       " is not on its levels line"));
    }
  }
  return scales;
}

Scales read_scale_file(const std::string& path) {
  // Binary, so that the bytes reach the parser unaltered on each platform; the parser drops the
  // carriage returns at line ends itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScaleFileError(path + ": " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  return parse_scale_file(text.str(), path);
}

}  // namespace qnet
