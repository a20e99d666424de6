/*
 * Turns a parsed CSV table into numeric rows and the scales that describe them, and reads later
 * tables by those scales. Training goes through make_dataset: it picks targets, numbers classes,
 * draws the test rows from the seed, decides on the other rows what a column gives, then converts
 * records with make_row. New data goes through match_columns, which maps the scale file's columns
 * onto the new layout, then apply_row or apply_scales, which share make_row. compute_scales must
 * run before the value checks, since these use the centre and spread it sets. Column numbers count
 * from 1, field indexes from 0.
 */
#include "prep/dataset.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "patterns/pattern_writer.h"
#include "prep/error.h"
#include "prep/numbers.h"

namespace qnet::prep {

namespace {

// A missing input travels through the rows as this NaN. compute_scales leaves it out of its sums
// and check_row_values passes over it, so both have to test with isnan, as a NaN compares unequal
// even to itself.
constexpr double not_measured = std::numeric_limits<double>::quiet_NaN();
// More distinct integers than this in the target column make it a function.
constexpr size_t most_integer_classes = 20;
// A text column of more levels than this (or than half its rows) gives no input.
constexpr size_t most_levels = 20;
// The share of distinct values that makes a column named as an id an identifier.
constexpr double distinct_share_of_identifiers = 0.8;

// number counts from 1. An empty header cell falls back to the same "column 3" form that a table
// without a header gets.
std::string column_name(const CsvTable& table, int number) {
  if (table.has_header && !table.header[number - 1].empty()) return table.header[number - 1];
  return "column " + std::to_string(number);
}

std::string field_error(const std::string& file, int line, const Column& column,
                        const std::string& text) {
  return at_line(file, line, column_where(column.number, column.name) + ": " + text);
}

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for a negative value, which a plain char above 127 can be, hence the cast
  // to unsigned char.
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns a number from 1. The header is searched first, so a column headed "3" is found by that
// name even when it stands first; only a text that matches no header is tried as a position.
int find_column(const CsvTable& table, const std::string& wanted, const std::string& file) {
  const int count = static_cast<int>(table.width());
  for (int i = 0; i < static_cast<int>(table.header.size()); ++i) {
    if (table.header[i] == wanted) return i + 1;
  }
  std::optional<double> number = parse_number(wanted);
  // The value has to be whole and within the table's width: with 5 columns "5" is accepted, while
  // "0", "2.5" and "6" end in the error below.
  if (number && *number == std::floor(*number) && *number >= 1 && *number <= count) {
    return static_cast<int>(*number);
  }
  throw PrepError(
      at_line(file, 1, "no column " + wanted + " among the " + std::to_string(count) + " columns"));
}

// The one column whose header says it is the target, or 0.
int target_by_name(const CsvTable& table) {
  static const std::set<std::string> names = {"class", "label", "target", "y"};
  int found = 0;
  for (size_t i = 0; i < table.header.size(); ++i) {
    if (names.count(lower(trimmed(table.header[i]))) == 0) continue;
    // Two matching headers leave no clear choice, so neither is taken and target_columns falls
    // back to the last column.
    if (found != 0) return 0;
    found = static_cast<int>(i) + 1;
  }
  return found;
}

// Several names may be given in one option, separated by commas.
std::vector<int> target_columns(const CsvTable& table, const Options& options,
                                const std::string& file) {
  const int count = static_cast<int>(table.width());
  if (options.targets.empty()) {
    int named = target_by_name(table);
    return {named != 0 ? named : count};
  }
  std::vector<int> columns;
  for (const std::string& target : options.targets) {
    // A text that is itself a header is looked up whole, so a column named "a,b" can still be
    // chosen.
    bool named = std::find(table.header.begin(), table.header.end(), target) != table.header.end();
    size_t start = 0;
    // For "2,5" the pieces are "2" and then "5", after which start is 4, past the size of 3, and
    // the loop ends. The test is <= so that an empty text or an empty piece after a last comma is
    // still looked up rather than silently skipped.
    while (start <= target.size()) {
      size_t comma = named ? std::string::npos : target.find(',', start);
      if (comma == std::string::npos) comma = target.size();
      int column = find_column(table, target.substr(start, comma - start), file);
      // Compared by column number, so naming a column once by its header and once by its position
      // is also caught.
      if (std::find(columns.begin(), columns.end(), column) != columns.end()) {
        throw PrepError(at_line(file, 1, "column " + std::to_string(column) + " is named twice"));
      }
      columns.push_back(column);
      start = comma + 1;
    }
  }
  // Targets follow the order of the file, whatever order the options gave them in. The order
  // matters because Row::targets and Scales::targets are paired by index.
  std::sort(columns.begin(), columns.end());
  return columns;
}

// A comma where the delimiter leaves it free and the numbers use it; 0 when
// no number says.
char detect_decimal(const CsvTable& table) {
  // With commas between the fields the decimal sign is taken to be the point without looking at
  // the data.
  if (table.delimiter == ',') return '.';
  size_t commas = 0, points = 0;
  const size_t rows = std::min<size_t>(table.size(), 10000);
  for (size_t record = 0; record < rows; ++record) {
    for (size_t column = 0; column < table.width(); ++column) {
      std::string_view field = table.field(record, column);
      // A field votes only when it reads as a number with that sign, so commas in prose do not
      // count. One holding both signs is tried with the comma only.
      if (field.find(',') != std::string_view::npos) {
        commas += parse_number(field, ',').has_value();
      } else if (field.find('.') != std::string_view::npos) {
        points += parse_number(field, '.').has_value();
      }
    }
  }
  // A tie goes to the point: 3 votes each give '.', while no vote at all gives 0 and leaves the
  // choice to the caller.
  if (commas > points) return ',';
  return points > 0 ? '.' : 0;
}

// Tells a classification from a function by the target's values. The first text or fraction met
// settles it at once; a column of whole numbers only is judged by how many different ones it
// holds, so 20 make classes and 21 a function.
bool looks_like_classes(const CsvTable& table, int column, char decimal) {
  std::set<double> integers;
  for (size_t record = 0; record < table.size(); ++record) {
    std::string_view field = table.field(record, column - 1);
    if (is_missing(field)) continue;
    std::optional<double> value = parse_number(field, decimal);
    if (!value) return true;
    if (*value != std::floor(*value)) return false;
    integers.insert(*value);
  }
  return integers.size() <= most_integer_classes;
}

// Text order for text labels, numeric order when every label is a number.
std::vector<std::string> sorted_labels(const std::set<std::string>& labels, char decimal) {
  // The set gives byte order, in which "10" comes before "9"; the numeric sort puts 9 first. This
  // order fixes the class numbers and the order of a text column's inputs.
  std::vector<std::string> sorted(labels.begin(), labels.end());
  bool numeric = std::all_of(sorted.begin(), sorted.end(), [&](const std::string& label) {
    return parse_number(label, decimal).has_value();
  });
  if (numeric) {
    // Labels that are different texts of one value, such as "1" and "1.0", keep their byte order
    // because the sort is stable, so the result depends on the set of labels alone.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const std::string& a, const std::string& b) {
      return *parse_number(a, decimal) < *parse_number(b, decimal);
    });
  }
  return sorted;
}

// splitmix64: small, and the same numbers on every platform, unlike the
// standard library's distributions.
class SplitGenerator {
 public:
  explicit SplitGenerator(std::uint64_t seed) : state_(seed) {}
  // The state moves on by a constant and is then mixed into the result. The arithmetic is unsigned
  // and meant to wrap.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound), without the bias of a plain remainder.
  std::uint64_t below(std::uint64_t bound) {
    // This is 2^64 modulo bound, the number of draws to reject so that the rest divide evenly. For
    // a bound of 10 it is 6: draws 0 to 5 are thrown away and each remainder is then equally
    // likely. bound must not be 0; shuffle passes 2 or more.
    std::uint64_t limit = -bound % bound;
    for (;;) {
      std::uint64_t draw = next();
      if (draw >= limit) return draw % bound;
    }
  }
  template <typename T>
  void shuffle(std::vector<T>& items) {
    // Fisher-Yates from the end: each position swaps with one at or before it, itself included. An
    // empty or single-item list makes no draw and leaves the generator where it was.
    for (size_t i = items.size(); i > 1; --i)
      std::swap(items[i - 1], items[below(i)]);
  }

 private:
  std::uint64_t state_;
};

// Which rows go to the test set: the fraction of each group, at random.
std::vector<bool> test_rows(const std::vector<int>& groups_of_rows, double test_fraction,
                            SplitGenerator& generator) {
  // Function rows form one group; a classification splits each class alike.
  std::map<int, std::vector<size_t>> groups;
  // The ordered map visits groups by ascending number, so the draws, and with them the split, are
  // the same for the same seed and the same rows.
  for (size_t i = 0; i < groups_of_rows.size(); ++i)
    groups[groups_of_rows[i]].push_back(i);
  std::vector<bool> for_test(groups_of_rows.size(), false);
  for (auto& [group, members] : groups) {
    generator.shuffle(members);
    // lround takes halves away from zero: 10 members at 0.25 give 3 test rows. A class of one row
    // at 0.9 rounds to 1, which the next line cuts to 0. A group is created by its first member,
    // so size() - 1 cannot wrap.
    size_t count = static_cast<size_t>(std::lround(test_fraction * members.size()));
    // Every class keeps a training row.
    count = std::min(count, members.size() - 1);
    for (size_t k = 0; k < count; ++k)
      for_test[members[k]] = true;
  }
  return for_test;
}

// What a column gives, decided on the training rows.
struct Decision {
  // When kind is left_out, kept holds what the column would have given, so that --keep can restore
  // it without deciding again.
  enum Kind { number, text, date, left_out } kind = number;
  std::vector<std::string> levels;  // a text column's, sorted (the first few only, unless kept)
  // May be larger than levels.size(), since the gathering of texts stops early for a column with
  // many of them. Messages about the number of texts have to use this count.
  size_t level_count = 0;           // how many texts it holds
  std::string one;                  // a two-valued column's level that gives 1
  DateForm form = DateForm::none;
  Kind kept = number;  // what --keep makes of a column left out
  std::string why;
};

// "id", "patient_id", "Sample.ID", "sample id": an id after a separator.
bool named_as_identifier(const std::string& name) {
  // The separator is what keeps words that merely end in these letters out: "paid" and "valid"
  // have a letter before "id" and are not identifiers.
  std::string text = lower(trimmed(name));
  if (text == "id") return true;
  if (text.size() < 3 || text.compare(text.size() - 2, 2, "id") != 0) return false;
  char before = text[text.size() - 3];
  return before == '_' || before == '.' || before == ' ' || before == '-';
}

// The level of a two-valued column that reads as yes, or else the later one.
std::string level_of_one(const std::vector<std::string>& levels) {
  // Compared in lower case. "no" and "yes" give "yes"; "female" and "male" match nothing here and
  // give "male", the last in sorted order. levels must not be empty.
  static const std::set<std::string> positive = {"yes", "y",  "true",     "t",
                                                 "1",   "on", "positive", "present"};
  for (const std::string& level : levels) {
    if (positive.count(lower(level)) != 0) return level;
  }
  return levels.back();
}

// The date form that reads every value, given what each of them could be.
DateForm common_date_form(const DateShape& every) {
  // The order of the tests is the preference when several forms remain possible. A value such as
  // 03/04/2020 fits both day first and month first, and the day wins.
  if (every.year_month_day) return DateForm::year_month_day;
  if (every.time_of_day) return DateForm::time_of_day;
  // Where every day is 12 or less either order reads; the day first is the more common.
  if (every.day_month_year) return DateForm::day_month_year;
  return every.month_day_year ? DateForm::month_day_year : DateForm::none;
}

// 64-bit FNV-1a. It lets decide count different texts with eight bytes a row instead of keeping
// each string.
std::uint64_t text_hash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text)
    hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// Decides on the training rows, except that a column is of numbers or of
// dates only when every row's value is one, so that no test row is refused.
// Levels are gathered as text only while they are few, or for --keep: a
// column of a million names needs no million strings to be left out.
Decision decide(const CsvTable& table, int number, const std::string& name,
                const std::vector<size_t>& training, char decimal, bool kept) {
  Decision decision;
  const size_t column = static_cast<size_t>(number) - 1;
  bool numeric = true;
  // A form stays possible until a tested value rules it out.
  DateShape dates{true, true, true, true};
  // The first pass goes over every row, the test rows among them, and settles only whether the
  // column is numeric and which date forms remain. The second pass, over the training rows,
  // gathers the rest.
  for (size_t record = 0; record < table.size(); ++record) {
    std::string_view field = table.field(record, column);
    if (is_missing(field)) continue;
    if (numeric && parse_number(field, decimal)) continue;
    numeric = false;
    DateShape shape = date_shape(field);
    dates = {dates.year_month_day && shape.year_month_day,
             dates.day_month_year && shape.day_month_year,
             dates.month_day_year && shape.month_day_year, dates.time_of_day && shape.time_of_day};
  }
  size_t count = 0;
  std::vector<std::uint64_t> hashes;
  std::set<std::string> sorted;
  bool counting = true;
  // Starting below every finite number lets the first value pass the test for a rising sequence.
  double previous = -std::numeric_limits<double>::infinity();
  for (size_t record : training) {
    std::string_view field = table.field(record, column);
    if (is_missing(field)) continue;
    std::string_view value = trimmed(field);
    ++count;
    hashes.push_back(text_hash(value));
    if (numeric) {
      // Dereferenced without a test: numeric is still true only when the first pass read each
      // present value of the column as a number.
      double x = *parse_number(value, decimal);
      // Strictly rising whole numbers in file order, as training is filled in that order. Gaps are
      // allowed, because the rows drawn for the test set leave them: 1, 2, 4 still counts up,
      // while a repeated value ends it.
      counting = counting && x == std::floor(x) && x > previous;
      previous = x;
    } else if (kept || sorted.size() <= most_levels) {
      sorted.insert(std::string(value));
    }
  }
  if (count == 0) {
    // Setting kept to left_out as well makes keep_hint return nothing, so no use of --keep is
    // suggested for a column without training values.
    decision.kind = decision.kept = Decision::left_out;
    decision.why = "every value is missing";
    return decision;
  }
  // Sorted first because unique only drops neighbours that are equal.
  std::sort(hashes.begin(), hashes.end());
  const size_t distinct =
      static_cast<size_t>(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
  hashes = {};
  // Two texts with the same hash would be counted as one, so the set's size is taken as a lower
  // bound while it holds the texts themselves.
  const size_t levels = numeric ? 0 : std::max(distinct, sorted.size());
  decision.level_count = levels;
  if (!numeric) {
    decision.levels = sorted_labels(sorted, decimal);
    // Exactly two gathered texts means the column has just two, as the gathering stops only after
    // 21.
    if (decision.levels.size() == 2) decision.one = level_of_one(decision.levels);
  }
  auto leave_out = [&](Decision::Kind kind, const std::string& why) {
    decision.kept = kind;
    decision.kind = Decision::left_out;
    decision.why = why;
  };
  // Tested before the other reasons, so a column named as an id is reported as such even when it
  // also counts up. With 10 values, 9 different ones leave it out and 7 do not. A single value
  // proves nothing, hence count > 1.
  if (named_as_identifier(name) && count > 1 &&
      static_cast<double>(distinct) >= distinct_share_of_identifiers * count) {
    leave_out(numeric ? Decision::number : Decision::text,
              "an identifier by its name, " + std::to_string(distinct) + " different values in " +
                  std::to_string(count) + " rows");
    return decision;
  }
  if (numeric) {
    // Two rising whole numbers are too common by chance to mean an identifier, so at least three
    // are asked for.
    if (counting && count >= 3)
      leave_out(Decision::number, "an identifier, whole numbers counting up");
    return decision;
  }
  decision.form = common_date_form(dates);
  if (decision.form != DateForm::none) {
    // A column of dates or times gives no input by itself; kept is set to date so that --keep
    // turns it into one numeric input.
    leave_out(Decision::date,
              std::string(decision.form == DateForm::time_of_day ? "times" : "dates") + " (" +
                  date_form_name(decision.form) + ")");
    return decision;
  }
  decision.kind = Decision::text;
  if (levels == 1) {
    leave_out(Decision::text, "one value only, " + decision.levels.front());
  } else if (levels >= 3 && levels == count) {
    leave_out(Decision::text, "an identifier, a different text in every row");
  } else if (levels > 2 && (levels > most_levels || 2 * levels > count)) {
    leave_out(Decision::text, std::to_string(levels) + " different texts in " +
                                  std::to_string(count) + " rows, too many for an input each");
  }
  return decision;
}

std::string keep_hint(const Decision& decision) {
  if (decision.kept == Decision::left_out) return "";
  switch (decision.kept) {
    case Decision::number:
      return "as a number";
    case Decision::date:
      return "as days since 1970";
    case Decision::text:
      // Follows the rule of add_inputs: up to two texts share one input, more get one each.
      // level_count is used because levels may have been cut short: 500 texts are announced as 500
      // inputs although only 21 were gathered.
      return decision.level_count <= 2
                 ? "as one input of 0 and 1"
                 : "as " + std::to_string(decision.level_count) + " inputs, one a text";
    case Decision::left_out:
      break;
  }
  return "";
}

// The inputs a decided column gives.
void add_inputs(Scales& scales, int number, const std::string& name, const Decision& decision,
                Decision::Kind kind) {
  if (kind == Decision::text) {
    // Recorded for each text column, because an input knows only its own level. make_row needs the
    // full list to tell another known text, which gives 0 quietly, from one never seen in
    // training.
    scales.text_levels.push_back({number, decision.levels});
    if (decision.levels.size() <= 2) {
      Column column{number, name};
      // A kept column with a single text has no chosen level of one, so that text itself gives 1.
      column.level = decision.one.empty() ? decision.levels.back() : decision.one;
      scales.inputs.push_back(column);
    } else {
      // One input a text: with blue, green and red, a row holding green gives 0, 1, 0. The inputs
      // share the column's number, which is why match_columns and UnseenLevels go by number.
      for (const std::string& level : decision.levels) {
        Column column{number, name};
        column.level = level;
        scales.inputs.push_back(column);
      }
    }
  } else {
    Column column{number, name};
    if (kind == Decision::date) column.date = decision.form;
    scales.inputs.push_back(column);
  }
}

// What reading a row needs beyond the scales, made once for many rows.
ColumnMatch row_rules(const Scales& scales) {
  // Classes are numbered from 1 in the order of scales.labels, so reordering the labels changes
  // what the numbers mean.
  ColumnMatch rules;
  for (size_t k = 0; k < scales.labels.size(); ++k)
    rules.class_numbers[scales.labels[k]] = static_cast<int>(k) + 1;
  for (const TextLevels& text : scales.text_levels)
    rules.known_levels[text.number] = std::set<std::string>(text.levels.begin(), text.levels.end());
  return rules;
}

// One row's values, its fields in the training file's layout given by
// field(k), k from 0; a new row (target_optional) may leave its target empty.
template <typename Field>
Row make_row(int line, const Field& field, const Scales& scales, const ColumnMatch& rules,
             bool target_optional, char decimal, UnseenLevels* unseen, const std::string& file) {
  // A missing field gives NaN instead of an error; for an input that is allowed, and the targets
  // below turn it into one themselves.
  auto number = [&](const Column& column) {
    std::string_view text = field(column.number - 1);
    if (is_missing(text)) return not_measured;
    std::optional<double> value = parse_number(text, decimal);
    if (!value) {
      throw PrepError(
          field_error(file, line, column, "\"" + std::string(text) + "\" is not a number"));
    }
    return *value;
  };
  Row row;
  row.line = line;
  row.inputs.reserve(scales.inputs.size());
  for (const Column& column : scales.inputs) {
    // Has to come before the test for an empty level: a date input has no level either and would
    // otherwise go to the number reader.
    if (column.date != DateForm::none) {
      std::string_view text = field(column.number - 1);
      std::optional<double> value =
          is_missing(text) ? std::optional<double>(not_measured) : parse_date(text, column.date);
      if (!value) {
        throw PrepError(field_error(file, line, column,
                                    "\"" + std::string(text) + "\" is not a date of the form " +
                                        date_form_name(column.date)));
      }
      row.inputs.push_back(*value);
    } else if (column.level.empty()) {
      row.inputs.push_back(number(column));
    } else {
      std::string_view text = field(column.number - 1);
      std::string_view value = trimmed(text);
      // A missing text makes each input of the column NaN. Zeros would claim that the row holds
      // some other text.
      if (is_missing(text)) {
        row.inputs.push_back(not_measured);
      } else if (value == column.level) {
        row.inputs.push_back(1);
      } else {
        auto known = rules.known_levels.find(column.number);
        // unseen may be null, and then the 0 is given without a note. A column with no recorded
        // levels counts each other text as unseen.
        if (unseen != nullptr &&
            (known == rules.known_levels.end() || known->second.count(std::string(value)) == 0)) {
          unseen->add(column, line, value);
        }
        row.inputs.push_back(0);
      }
    }
  }
  if (scales.type == ProblemType::classification) {
    const Column& column = scales.targets.front();
    std::string label(trimmed(field(column.number - 1)));
    if (is_missing(label)) {
      if (!target_optional)
        throw PrepError(field_error(file, line, column, "the class is missing"));
      // The inputs are already filled at this point, so the row can still be used without its
      // class.
      row.has_target = false;
      return row;
    }
    row.label = label;
    auto found = rules.class_numbers.find(label);
    // The row keeps its label but gets no class number, so a caller that sets keep_unknown_labels
    // has to expect that.
    if (found == rules.class_numbers.end() && rules.keep_unknown_labels) return row;
    if (found == rules.class_numbers.end()) {
      throw PrepError(field_error(file, line, column,
                                  "the class " + label + " is not among the " +
                                      std::to_string(rules.class_numbers.size()) +
                                      " classes of the scale file"));
    }
    row.class_number = found->second;
  } else {
    // A training row is held to have targets whatever its fields say. A new row has them as soon
    // as one is filled, and the loop below then refuses any gap: "2" beside an empty field is an
    // error, two empty fields are a row without targets.
    row.has_target = !target_optional ||
                     std::any_of(scales.targets.begin(), scales.targets.end(),
                                 [&](const Column& c) { return !is_missing(field(c.number - 1)); });
    if (!row.has_target) return row;
    row.targets.reserve(scales.targets.size());
    for (const Column& column : scales.targets) {
      double value = number(column);
      if (std::isnan(value)) {
        throw PrepError(field_error(file, line, column, "the target is missing"));
      }
      row.targets.push_back(value);
    }
  }
  return row;
}

// Every record of a table in the training file's layout.
// Records of a table read as far as this, whose memory may go back.
void give_back(CsvTable* consumed, size_t record) {
  // True at record 0, 65536, 131072 and so on, the steps in which CsvTable holds its blocks.
  // Called before the record is read, it gives up only those in front of it. A null table is one
  // the caller wants to keep.
  if (consumed != nullptr && (record & 0xffff) == 0) consumed->release_before(record);
}

// consumed is the same table as table when its memory may go. Earlier records are then gone after
// the loop, so anything that needs the whole table has to be done before.
void read_rows(Dataset& data, const CsvTable& table, char decimal, const std::string& file,
               CsvTable* consumed = nullptr) {
  const ColumnMatch rules = row_rules(data.scales);
  // The levels come from the training rows, so what is noted here are texts that occur in test
  // rows only.
  UnseenLevels unseen;
  data.rows.reserve(table.size());
  for (size_t record = 0; record < table.size(); ++record) {
    give_back(consumed, record);
    data.rows.push_back(make_row(
        table.line(record), [&](size_t k) { return table.field(record, k); }, data.scales, rules,
        false, decimal, &unseen, file));
  }
  data.notes = unseen.notes(file);
}

std::string plural(size_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::vector<int> named_columns(const CsvTable& table, const std::vector<std::string>& names,
                               const std::string& file) {
  std::vector<int> columns;
  for (const std::string& name : names)
    columns.push_back(find_column(table, name, file));
  return columns;
}

bool contains(const std::vector<int>& columns, int column) {
  return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// A count equal to largest_layer still passes.
void refuse_layer(const std::string& file, size_t count, const std::string& what) {
  if (count <= static_cast<size_t>(largest_layer)) return;
  throw PrepError(file + ": " + std::to_string(count) + " " + what + ", more than the " +
                  std::to_string(largest_layer) + " units a layer of qnet may have");
}

}  // namespace

// A column without a header is already named "column 3", and comparing with that text avoids
// "column 3 (column 3)".
std::string column_where(int number, const std::string& name) {
  std::string out = "column " + std::to_string(number);
  return name == out ? out : out + " (" + name + ")";
}

namespace {

// The order of the steps matters: the target settles the classes, the classes form the groups of
// the split, the split decides which rows the inputs are judged on, and the rows are read last
// because that may free the table.
Dataset make_dataset(const CsvTable& table, const Options& options, const std::string& file,
                     CsvTable* consumed) {
  if (table.empty()) {
    throw PrepError(at_line(file, table.has_header ? 2 : 1, "no data rows"));
  }
  const int count = static_cast<int>(table.width());
  if (count < 2) {
    throw PrepError(
        at_line(file, table.line(0), "one column only: there must be inputs beside the target"));
  }
  Dataset data;
  Scales& scales = data.scales;
  scales.scaling = options.scaling;
  scales.column_count = count;
  scales.has_header = table.has_header;
  char decimal = options.decimal != 0 ? options.decimal : detect_decimal(table);
  // When no number in the table shows a decimal sign, the point is recorded.
  scales.decimal = decimal != 0 ? decimal : '.';
  std::vector<int> targets = target_columns(table, options, file);
  // Without a --target option a target other than the last column can only have been chosen by its
  // name, which the user should hear about.
  if (options.targets.empty() && targets.front() != count) {
    data.target_note = "the target is " +
                       column_where(targets.front(), column_name(table, targets.front())) +
                       ", by its name (--target COLUMN chooses another)";
  }
  std::vector<int> dropped = named_columns(table, options.drop, file);
  std::vector<int> kept = named_columns(table, options.keep, file);
  for (int column : dropped) {
    if (contains(targets, column)) {
      throw PrepError(file + ": --drop " + column_where(column, column_name(table, column)) +
                      ": it is the target");
    }
    if (contains(kept, column)) {
      throw PrepError(file + ": " + column_where(column, column_name(table, column)) +
                      " is both dropped and kept");
    }
  }
  if (static_cast<int>(targets.size()) == count) {
    throw PrepError(at_line(file, 1, "every column is a target: there must be inputs beside them"));
  }
  scales.type = options.type;
  if (scales.type == ProblemType::automatic) {
    scales.type = targets.size() == 1 && looks_like_classes(table, targets[0], scales.decimal)
                      ? ProblemType::classification
                      : ProblemType::function;
  }
  const bool classification = scales.type == ProblemType::classification;
  if (classification && targets.size() > 1) {
    throw PrepError(at_line(
        file, 1, "a classification has one target column, not " + std::to_string(targets.size())));
  }
  for (int number : targets)
    scales.targets.push_back({number, column_name(table, number)});

  // All zero for a function, which makes test_rows treat the table as one group.
  std::vector<int> groups(table.size(), 0);
  if (classification) {
    // Two passes are needed: a class number depends on the sorted list of all labels, so none can
    // be given before the last row is seen. Test rows count too, so that a label found only once
    // is still a class.
    std::set<std::string> labels;
    for (size_t record = 0; record < table.size(); ++record) {
      std::string_view label = trimmed(table.field(record, targets[0] - 1));
      if (!is_missing(label)) labels.insert(std::string(label));
    }
    scales.labels = sorted_labels(labels, scales.decimal);
    const ColumnMatch rules = row_rules(scales);
    const Column& column = scales.targets.front();
    for (size_t record = 0; record < table.size(); ++record) {
      std::string_view label = trimmed(table.field(record, column.number - 1));
      if (is_missing(label)) {
        throw PrepError(field_error(
            file, table.line(record), column,
            std::string("the class is missing") +
                (options.targets.empty() ? " (--target COLUMN names another column)" : "")));
      }
      // at() finds every label here, because the first pass collected it from the same rows and
      // missing ones were refused just above.
      groups[record] = rules.class_numbers.at(std::string(label));
    }
    const std::string target = column_where(targets[0], scales.targets[0].name);
    if (scales.labels.size() == 1) {
      throw PrepError(file + ": " + target + " holds one class only, " + scales.labels[0] +
                      ": there is nothing to tell apart");
    }
    // Each label has at least one row, so there can be as many labels as rows only when no class
    // has a second one, as with an identifier taken for the target.
    if (table.size() <= scales.labels.size()) {
      throw PrepError(file + ": " + std::to_string(table.size()) + " rows for " +
                      std::to_string(scales.labels.size()) + " classes in " + target +
                      ": each class has one row only (--target COLUMN names another column)");
    }
    refuse_layer(file, scales.labels.size(), "classes in " + target);
  }
  // Drawn before any column is judged, so that the levels and the reasons for leaving a column out
  // do not come from the test rows.
  SplitGenerator generator(options.seed);
  std::vector<bool> for_test = test_rows(groups, options.test_fraction, generator);
  std::vector<size_t> training;
  for (size_t record = 0; record < table.size(); ++record)
    if (!for_test[record]) training.push_back(record);

  // Going by column number puts the inputs in file order. Row::inputs follows the same order and
  // is paired with scales.inputs by index.
  for (int number = 1; number <= count; ++number) {
    if (contains(targets, number)) continue;
    const std::string name = column_name(table, number);
    if (contains(dropped, number)) {
      scales.left_out.push_back({number, name, "dropped by --drop", ""});
      continue;
    }
    Decision decision =
        decide(table, number, name, training, scales.decimal, contains(kept, number));
    // --keep overrules only a decision to leave out; a column that gives inputs anyway is treated
    // the same with or without it.
    if (decision.kind == Decision::left_out && contains(kept, number)) {
      add_inputs(scales, number, name, decision, decision.kept);
    } else if (decision.kind == Decision::left_out) {
      scales.left_out.push_back({number, name, decision.why, keep_hint(decision)});
    } else {
      add_inputs(scales, number, name, decision, decision.kind);
    }
  }
  if (scales.inputs.empty()) {
    throw PrepError(file + ": no input left: every column but the target is left out" +
                    (scales.left_out.empty() ? std::string() : " (--keep COLUMN takes one back)"));
  }
  // Counted after text columns have spread into one input a level, so a kept column with many
  // texts can exceed the limit by itself.
  refuse_layer(file, scales.inputs.size(), "inputs");
  refuse_layer(file, scales.targets.size(), "targets");
  read_rows(data, table, scales.decimal, file, consumed);
  return data;
}

}  // namespace

Dataset make_dataset(const CsvTable& table, const Options& options, const std::string& file) {
  return make_dataset(table, options, file, nullptr);
}

// The same table is passed twice, once to be read and once to be released as the reading goes on.
// The caller must not read its records afterwards.
Dataset make_dataset(CsvTable&& table, const Options& options, const std::string& file) {
  return make_dataset(table, options, file, &table);
}

// Returns a copy of the scales whose column numbers point into the new file. With headers on both
// sides columns are found by name, so they may stand in another order; otherwise they go by
// position.
ColumnMatch match_columns(const Scales& scales, const std::vector<std::string>& header,
                          size_t field_count, int line, const std::string& file) {
  ColumnMatch match = row_rules(scales);
  // The levels are keyed by the scale file's column numbers, which may mean other columns here.
  // They are filled in again under the new numbers once these are known.
  match.known_levels.clear();
  match.scales = scales;
  match.decimal = scales.decimal;
  const size_t count = static_cast<size_t>(scales.column_count);
  const size_t inputs_only = count - scales.targets.size();
  // A left-out target reads the empty field that apply_row adds after the others.
  const int left_out = static_cast<int>(field_count) + 1;
  // The levels go with their column, wherever the new file has it.
  auto known_levels = [&] {
    std::map<int, std::set<std::string>> known = row_rules(scales).known_levels;
    // The two input lists have the same order, so index i pairs an old number with its new one. It
    // must therefore run after the inputs have been renumbered.
    for (size_t i = 0; i < scales.inputs.size(); ++i) {
      auto levels = known.find(scales.inputs[i].number);
      if (levels != known.end()) match.known_levels[match.scales.inputs[i].number] = levels->second;
    }
  };
  if (header.empty() || !scales.has_header) {
    if (field_count != count && field_count != inputs_only) {
      throw PrepError(at_line(file, line,
                              plural(field_count, "column") + ", the scale file has " +
                                  std::to_string(count) + " (" + std::to_string(inputs_only) +
                                  " without the " +
                                  (scales.targets.size() == 1 ? "target)" : "targets)")));
    }
    // By position only two widths are possible: the full one, with targets, or that less the
    // targets. Columns that gave no input still have to be there.
    match.has_targets = field_count == count;
    if (!match.has_targets) {
      // The inputs close up over the gaps the targets leave.
      for (Column& input : match.scales.inputs) {
        // With targets in columns 2 and 4, input 5 moves to 3 and input 1 stays. The count uses
        // the numbers of the original scales, not those being changed.
        input.number -= static_cast<int>(
            std::count_if(scales.targets.begin(), scales.targets.end(),
                          [&](const Column& target) { return target.number < input.number; }));
      }
      for (Column& target : match.scales.targets)
        target.number = left_out;
    }
    known_levels();
    return match;
  }
  std::vector<bool> taken(header.size(), false);
  std::map<int, int> found;  // the scale file's column numbers, and where they are here
  // A name that stands twice in a header goes to its first column, then to its second.
  auto find = [&](Column& column) {
    // The inputs of one text column share its header.
    if (auto at = found.find(column.number); at != found.end()) {
      column.number = at->second;
      return true;
    }
    for (size_t i = 0; i < header.size(); ++i) {
      if (!taken[i] && header[i] == column.name) {
        taken[i] = true;
        // Stored before the number is overwritten, because the other inputs of the same column
        // still look it up by the old one.
        found[column.number] = static_cast<int>(i) + 1;
        column.number = static_cast<int>(i) + 1;
        return true;
      }
    }
    return false;
  };
  auto missing = [&](const Column& column) {
    return PrepError(
        at_line(file, line, "no column " + column.name + ", which the scale file has"));
  };
  for (Column& column : match.scales.inputs)
    if (!find(column)) throw missing(column);
  size_t found_targets = 0;
  const Column* lacking = nullptr;
  for (Column& column : match.scales.targets) {
    if (find(column)) {
      ++found_targets;
    } else {
      // Only the first target not found is remembered, to be named if others turn up.
      if (lacking == nullptr) lacking = &column;
      column.number = left_out;
    }
  }
  // The targets come all or none.
  if (found_targets > 0 && lacking != nullptr) throw missing(*lacking);
  match.has_targets = found_targets > 0;
  // A column that gave no input may come or not.
  for (const LeftOut& column : scales.left_out) {
    Column ignored{column.number, column.name};
    // The result does not matter: the call marks the column as taken, so that the check below does
    // not refuse it as unknown.
    find(ignored);
  }
  // Whatever no input, target or left-out column has claimed is refused, so a misspelt or added
  // column is reported instead of being ignored.
  for (size_t i = 0; i < header.size(); ++i) {
    if (!taken[i]) {
      throw PrepError(at_line(file, line,
                              "column " + std::to_string(i + 1) + " (" + header[i] +
                                  ") is not among the columns of the scale file"));
    }
  }
  known_levels();
  return match;
}

// Called once for each input of a text column, so a column with 5 inputs calls it 5 times for one
// row. Comparing with the last line only is enough because those calls come one after another.
void UnseenLevels::add(const Column& column, int line, std::string_view text) {
  Seen& seen = columns_[column.number];
  // One count a row, however many inputs the column gives.
  if (seen.rows > 0 && seen.last_line == line) return;
  seen.name = column.name;
  seen.last_line = line;
  ++seen.rows;
  if (std::find(seen.first.begin(), seen.first.end(), text) != seen.first.end()) return;
  if (seen.first.size() < 3) {
    seen.first.emplace_back(text);
  } else {
    // Counts later rows with a text outside the first three, repeated texts included. notes only
    // asks whether it is above 0.
    ++seen.more;
  }
}

// Joins the notes of a later stretch of rows to these, so it has to be called in file order. If
// this one holds a, b and the later one b, c, d, the result is a, b, c with d counted in more.
void UnseenLevels::add_later(const UnseenLevels& later) {
  for (const auto& [number, from] : later.columns_) {
    Seen& seen = columns_[number];
    seen.name = from.name;
    seen.last_line = from.last_line;
    seen.rows += from.rows;
    seen.more += from.more;
    for (const std::string& text : from.first) {
      if (std::find(seen.first.begin(), seen.first.end(), text) != seen.first.end()) continue;
      if (seen.first.size() < 3) {
        seen.first.push_back(text);
      } else {
        ++seen.more;
      }
    }
  }
}

std::vector<std::string> UnseenLevels::notes(const std::string& file) const {
  std::vector<std::string> lines;
  for (const auto& [number, seen] : columns_) {
    std::string texts;
    for (const std::string& text : seen.first)
      texts += (texts.empty() ? "" : ", ") + text;
    if (seen.more > 0) texts += ", ...";
    lines.push_back(file + ": " + column_where(number, seen.name) + ": " +
                    (seen.rows == 1 ? "1 row has" : std::to_string(seen.rows) + " rows have") +
                    " a value not seen in training (" + texts + "), given 0 in each of its inputs");
  }
  return lines;
}

// A field past the end of the record reads as empty. match_columns numbers an absent target one
// past the last field, so make_row finds it missing and returns a row without a target.
Row apply_row(CsvRecord record, const ColumnMatch& match, const std::string& file,
              UnseenLevels* unseen) {
  auto field = [&](size_t k) {
    return k < record.fields.size() ? std::string_view(record.fields[k]) : std::string_view();
  };
  return make_row(record.line, field, match.scales, match, true, match.decimal, unseen, file);
}

namespace {

Dataset apply_scales(const CsvTable& table, const Scales& scales, const std::string& file,
                     char decimal, CsvTable* consumed) {
  if (table.empty()) {
    throw PrepError(at_line(file, table.has_header ? 2 : 1, "no data rows"));
  }
  // Errors about the columns name the header's line, or without a header the line on which the
  // first record starts.
  ColumnMatch match = match_columns(scales, table.header, table.width(),
                                    table.has_header ? 1 : table.line(0), file);
  // A decimal sign given by the caller comes first, then one found in this table, then that of the
  // scale file. A new file may thus use another sign than the training file.
  if (decimal == 0) decimal = detect_decimal(table);
  if (decimal != 0) match.decimal = decimal;
  Dataset data;
  // The result carries the scales as given, with the training file's column numbers; the
  // renumbered copy in match serves only to read the fields.
  data.scales = scales;
  UnseenLevels unseen;
  data.rows.reserve(table.size());
  const size_t width = table.width();
  for (size_t record = 0; record < table.size(); ++record) {
    give_back(consumed, record);
    // A left-out target reads as the empty field past the others.
    auto field = [&](size_t k) { return k < width ? table.field(record, k) : std::string_view(); };
    data.rows.push_back(make_row(table.line(record), field, match.scales, match, true,
                                 match.decimal, &unseen, file));
  }
  data.notes = unseen.notes(file);
  return data;
}

}  // namespace

Dataset apply_scales(const CsvTable& table, const Scales& scales, const std::string& file,
                     char decimal) {
  return apply_scales(table, scales, file, decimal, nullptr);
}

Dataset apply_scales(CsvTable&& table, const Scales& scales, const std::string& file,
                     char decimal) {
  return apply_scales(table, scales, file, decimal, &table);
}

// Sets the centre and spread of each input, and of the targets of a function, from the training
// rows alone, so the test rows have no part in the scaling.
void compute_scales(Scales& scales, const std::vector<const Row*>& training) {
  auto measure = [&](Column& column, Scaling scaling, auto value_of) {
    std::vector<double> values;
    for (const Row* row : training) {
      double value = value_of(*row);
      if (!std::isnan(value)) values.push_back(value);
    }
    // Centre 0 and spread 1 leave values as they are; they remain for a column with no measured
    // training value and when no scaling is asked for.
    column.centre = 0;
    column.spread = 1;
    if (values.empty() || scaling == Scaling::none) return;
    double least = *std::min_element(values.begin(), values.end());
    double greatest = *std::max_element(values.begin(), values.end());
    double spread = 0;
    // For 2, 4 and 6, standard gives centre 4 and spread 1.63, dividing by the number of values
    // and not one less. minmax gives centre 2 and spread 4, so values run from 0 to 1. The last
    // case gives centre 4 and spread 2, for -1 to 1.
    if (scaling == Scaling::standard) {
      double sum = 0;
      for (double value : values)
        sum += value;
      column.centre = sum / values.size();
      double squares = 0;
      for (double value : values)
        squares += (value - column.centre) * (value - column.centre);
      spread = std::sqrt(squares / values.size());
    } else if (scaling == Scaling::minmax) {
      column.centre = least;
      spread = greatest - least;
    } else {
      column.centre = (least + greatest) / 2;
      spread = (greatest - least) / 2;
    }
    // A constant column becomes 0 throughout instead of a division by zero.
    column.spread = spread > 0 ? spread : 1;
  };
  for (size_t i = 0; i < scales.inputs.size(); ++i) {
    measure(scales.inputs[i], scales.scaling, [i](const Row& row) { return row.inputs[i]; });
  }
  // Function targets are scaled by minmax whatever scaling the inputs use. A classification has no
  // numeric targets, so its target column is left alone.
  if (scales.type == ProblemType::function) {
    for (size_t i = 0; i < scales.targets.size(); ++i) {
      measure(scales.targets[i], Scaling::minmax, [i](const Row& row) { return row.targets[i]; });
    }
  }
}

void check_row_values(const Row& row, const Scales& scales, const std::string& file) {
  auto check = [&](const Column& column, double value) {
    double scaled = column.scaled(value);
    // Written as the condition to accept, because a NaN fails both comparisons and so ends in the
    // error too.
    if (scaled >= -32767 && scaled <= std::numeric_limits<float>::max()) return;
    throw PrepError(field_error(file, row.line, column,
                                format_value(value) + " becomes " + format_value(scaled) +
                                    ", outside the values qnet reads (-32767 to 3.4e+38)"));
  };
  for (size_t i = 0; i < row.inputs.size(); ++i) {
    // A missing input is allowed and has no scaled value to check.
    if (!std::isnan(row.inputs[i])) check(scales.inputs[i], row.inputs[i]);
  }
  for (size_t i = 0; i < row.targets.size(); ++i)
    check(scales.targets[i], row.targets[i]);
}

void check_pattern_values(const Dataset& data, const std::string& file) {
  // Values too large for the arithmetic make a centre or a spread that is not
  // a float (or not finite, and then every value scaled alike): the largest
  // value of the column is named.
  auto check_column = [&](const Column& column, auto value_of) {
    constexpr double largest = std::numeric_limits<float>::max();
    // A NaN centre or spread also fails this test, since comparisons with NaN are false.
    if (std::fabs(column.centre) <= largest && std::fabs(column.spread) <= largest) return;
    const Row* worst = nullptr;
    for (const Row& row : data.rows) {
      if (worst == nullptr || std::fabs(value_of(row)) > std::fabs(value_of(*worst))) worst = &row;
    }
    throw PrepError(field_error(file, worst->line, column,
                                format_value(value_of(*worst)) +
                                    " is too large to scale: the column's centre and spread "
                                    "would be " +
                                    format_value(column.centre) + " and " +
                                    format_value(column.spread)));
  };
  // The columns are checked before the single values, so that an overflow in the centre or spread
  // is explained by its cause and not by the first row it spoils.
  for (size_t i = 0; i < data.scales.inputs.size(); ++i) {
    check_column(data.scales.inputs[i],
                 [i](const Row& row) { return std::isnan(row.inputs[i]) ? 0.0 : row.inputs[i]; });
  }
  for (size_t i = 0; i < data.scales.targets.size() && !data.rows.empty(); ++i) {
    // Rows of a classification, and new rows without targets, hold none to compare.
    if (data.rows.front().targets.size() <= i) break;
    check_column(data.scales.targets[i], [i](const Row& row) { return row.targets[i]; });
  }
  for (const Row& row : data.rows)
    check_row_values(row, data.scales, file);
}

Split split_rows(const Dataset& data, double test_fraction, std::uint64_t seed) {
  // Given the seed and fraction that make_dataset used, and its rows in the same order, a
  // classification gets the same test rows again, so its columns were judged on the very rows that
  // become training here.
  SplitGenerator generator(seed);
  std::vector<int> groups;
  groups.reserve(data.rows.size());
  for (const Row& row : data.rows)
    groups.push_back(row.class_number);
  std::vector<bool> for_test = test_rows(groups, test_fraction, generator);
  Split split;
  // The split holds pointers into data.rows, so data must outlive it and its rows must not be
  // added to or moved.
  for (size_t i = 0; i < data.rows.size(); ++i)
    (for_test[i] ? split.test : split.training).push_back(&data.rows[i]);
  // Up to here the training rows stand in file order, since test_rows shuffled only its own lists
  // of indexes. The test rows keep that order.
  generator.shuffle(split.training);
  return split;
}

}  // namespace qnet::prep
