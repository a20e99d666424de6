#include "prep/dataset.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "prep/error.h"
#include "prep/numbers.h"

namespace qnet::prep {

namespace {

constexpr double not_measured = std::numeric_limits<double>::quiet_NaN();
// More distinct integers than this in the target column make it a function.
constexpr size_t most_integer_classes = 20;

std::string column_name(const CsvTable& table, int number) {
  if (table.has_header && !table.header[number - 1].empty()) return table.header[number - 1];
  return "column " + std::to_string(number);
}

std::string field_error(const std::string& file, int line, const Column& column,
                        const std::string& text) {
  std::string where = "column " + std::to_string(column.number);
  if (column.name != where) where += " (" + column.name + ")";
  return at_line(file, line, where + ": " + text);
}

int find_column(const CsvTable& table, const std::string& wanted, const std::string& file) {
  const int count = static_cast<int>(table.records.front().fields.size());
  for (int i = 0; i < static_cast<int>(table.header.size()); ++i) {
    if (table.header[i] == wanted) return i + 1;
  }
  std::optional<double> number = parse_number(wanted);
  if (number && *number == std::floor(*number) && *number >= 1 && *number <= count) {
    return static_cast<int>(*number);
  }
  throw PrepError(
      at_line(file, 1, "no column " + wanted + " among the " + std::to_string(count) + " columns"));
}

// Several names may be given in one option, separated by commas.
std::vector<int> target_columns(const CsvTable& table, const Options& options,
                                const std::string& file) {
  const int count = static_cast<int>(table.records.front().fields.size());
  if (options.targets.empty()) return {count};
  std::vector<int> columns;
  for (const std::string& target : options.targets) {
    bool named = std::find(table.header.begin(), table.header.end(), target) != table.header.end();
    size_t start = 0;
    while (start <= target.size()) {
      size_t comma = named ? std::string::npos : target.find(',', start);
      if (comma == std::string::npos) comma = target.size();
      int column = find_column(table, target.substr(start, comma - start), file);
      if (std::find(columns.begin(), columns.end(), column) != columns.end()) {
        throw PrepError(at_line(file, 1, "column " + std::to_string(column) + " is named twice"));
      }
      columns.push_back(column);
      start = comma + 1;
    }
  }
  std::sort(columns.begin(), columns.end());
  return columns;
}

bool looks_like_classes(const CsvTable& table, int column) {
  std::set<double> integers;
  for (const CsvRecord& record : table.records) {
    const std::string& field = record.fields[column - 1];
    if (is_missing(field)) continue;
    std::optional<double> value = parse_number(field);
    if (!value) return true;
    if (*value != std::floor(*value)) return false;
    integers.insert(*value);
  }
  return integers.size() <= most_integer_classes;
}

// Text order for text labels, numeric order when every label is a number.
std::vector<std::string> sorted_labels(const std::set<std::string>& labels) {
  std::vector<std::string> sorted(labels.begin(), labels.end());
  bool numeric = std::all_of(sorted.begin(), sorted.end(),
                             [](const std::string& label) { return parse_number(label); });
  if (numeric) {
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
      return *parse_number(a) < *parse_number(b);
    });
  }
  return sorted;
}

std::string trimmed_label(const std::string& field) {
  size_t first = field.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return field.substr(first, field.find_last_not_of(" \t") - first + 1);
}

double read_input(const std::string& file, const CsvRecord& record, const Column& column) {
  const std::string& field = record.fields[column.number - 1];
  if (is_missing(field)) return not_measured;
  std::optional<double> value = parse_number(field);
  if (!value)
    throw PrepError(field_error(file, record.line, column, "\"" + field + "\" is not a number"));
  return *value;
}

double read_target(const std::string& file, const CsvRecord& record, const Column& column) {
  double value = read_input(file, record, column);
  if (std::isnan(value))
    throw PrepError(field_error(file, record.line, column, "the target is missing"));
  return value;
}

std::map<std::string, int> class_numbers(const Scales& scales) {
  std::map<std::string, int> numbers;
  for (size_t k = 0; k < scales.labels.size(); ++k)
    numbers[scales.labels[k]] = static_cast<int>(k) + 1;
  return numbers;
}

// One row's values from a record in the training file's layout; a new row
// (target_optional) may leave its target empty.
Row read_row(const CsvRecord& record, const Scales& scales,
             const std::map<std::string, int>& class_numbers, bool target_optional,
             bool keep_unknown_labels, const std::string& file) {
  Row row;
  row.line = record.line;
  for (const Column& column : scales.inputs)
    row.inputs.push_back(read_input(file, record, column));
  if (scales.type == ProblemType::classification) {
    const Column& column = scales.targets.front();
    row.label = trimmed_label(record.fields[column.number - 1]);
    if (is_missing(row.label)) {
      if (!target_optional)
        throw PrepError(field_error(file, record.line, column, "the class is missing"));
      row.label.clear();
      row.has_target = false;
      return row;
    }
    auto found = class_numbers.find(row.label);
    if (found == class_numbers.end() && keep_unknown_labels) return row;
    if (found == class_numbers.end()) {
      throw PrepError(field_error(file, record.line, column,
                                  "the class " + row.label + " is not among the " +
                                      std::to_string(class_numbers.size()) +
                                      " classes of the scale file"));
    }
    row.class_number = found->second;
  } else {
    row.has_target =
        !target_optional ||
        std::any_of(scales.targets.begin(), scales.targets.end(),
                    [&](const Column& c) { return !is_missing(record.fields[c.number - 1]); });
    if (!row.has_target) return row;
    for (const Column& column : scales.targets)
      row.targets.push_back(read_target(file, record, column));
  }
  return row;
}

// Fills the rows' values from the table, given the columns already chosen.
void read_rows(Dataset& data, const CsvTable& table, const std::string& file) {
  const std::map<std::string, int> numbers = class_numbers(data.scales);
  for (const CsvRecord& record : table.records)
    data.rows.push_back(read_row(record, data.scales, numbers, false, false, file));
}

std::string plural(size_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

Dataset make_dataset(const CsvTable& table, const Options& options, const std::string& file) {
  if (table.records.empty()) {
    throw PrepError(at_line(file, table.has_header ? 2 : 1, "no data rows"));
  }
  const int count = static_cast<int>(table.records.front().fields.size());
  if (count < 2) {
    throw PrepError(at_line(file, table.records.front().line,
                            "one column only: there must be inputs beside the target"));
  }
  Dataset data;
  Scales& scales = data.scales;
  scales.scaling = options.scaling;
  scales.column_count = count;
  scales.has_header = table.has_header;
  std::vector<int> targets = target_columns(table, options, file);
  if (static_cast<int>(targets.size()) == count) {
    throw PrepError(at_line(file, 1, "every column is a target: there must be inputs beside them"));
  }
  scales.type = options.type;
  if (scales.type == ProblemType::automatic) {
    scales.type = targets.size() == 1 && looks_like_classes(table, targets[0])
                      ? ProblemType::classification
                      : ProblemType::function;
  }
  if (scales.type == ProblemType::classification && targets.size() > 1) {
    throw PrepError(at_line(
        file, 1, "a classification has one target column, not " + std::to_string(targets.size())));
  }
  for (int number = 1; number <= count; ++number) {
    Column column{number, column_name(table, number)};
    bool is_target = std::find(targets.begin(), targets.end(), number) != targets.end();
    (is_target ? scales.targets : scales.inputs).push_back(column);
  }
  if (scales.type == ProblemType::classification) {
    std::set<std::string> labels;
    for (const CsvRecord& record : table.records) {
      std::string label = trimmed_label(record.fields[targets[0] - 1]);
      if (!is_missing(label)) labels.insert(label);
    }
    scales.labels = sorted_labels(labels);
  }
  read_rows(data, table, file);
  return data;
}

ColumnMatch match_columns(const Scales& scales, const std::vector<std::string>& header,
                          size_t field_count, int line, const std::string& file) {
  ColumnMatch match;
  match.scales = scales;
  match.class_numbers = class_numbers(scales);
  const size_t count = static_cast<size_t>(scales.column_count);
  const size_t inputs_only = count - scales.targets.size();
  // A left-out target reads the empty field that apply_row adds after the others.
  const int left_out = static_cast<int>(field_count) + 1;
  if (header.empty() || !scales.has_header) {
    if (field_count != count && field_count != inputs_only) {
      throw PrepError(at_line(file, line,
                              plural(field_count, "column") + ", the scale file has " +
                                  std::to_string(count) + " (" + std::to_string(inputs_only) +
                                  " without the " +
                                  (scales.targets.size() == 1 ? "target)" : "targets)")));
    }
    match.has_targets = field_count == count;
    if (!match.has_targets) {
      // The inputs close up over the gaps the targets leave.
      for (Column& input : match.scales.inputs) {
        input.number -= static_cast<int>(
            std::count_if(scales.targets.begin(), scales.targets.end(),
                          [&](const Column& target) { return target.number < input.number; }));
      }
      for (Column& target : match.scales.targets)
        target.number = left_out;
    }
    return match;
  }
  std::vector<bool> taken(header.size(), false);
  // A name that stands twice in a header goes to its first column, then to its second.
  auto find = [&](Column& column) {
    for (size_t i = 0; i < header.size(); ++i) {
      if (!taken[i] && header[i] == column.name) {
        taken[i] = true;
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
      if (lacking == nullptr) lacking = &column;
      column.number = left_out;
    }
  }
  // The targets come all or none.
  if (found_targets > 0 && lacking != nullptr) throw missing(*lacking);
  match.has_targets = found_targets > 0;
  for (size_t i = 0; i < header.size(); ++i) {
    if (!taken[i]) {
      throw PrepError(at_line(file, line,
                              "column " + std::to_string(i + 1) + " (" + header[i] +
                                  ") is not among the columns of the scale file"));
    }
  }
  return match;
}

Row apply_row(CsvRecord record, const ColumnMatch& match, const std::string& file) {
  if (!match.has_targets) record.fields.emplace_back();
  return read_row(record, match.scales, match.class_numbers, true, match.keep_unknown_labels, file);
}

Dataset apply_scales(const CsvTable& table, const Scales& scales, const std::string& file) {
  if (table.records.empty()) {
    throw PrepError(at_line(file, table.has_header ? 2 : 1, "no data rows"));
  }
  const CsvRecord& first = table.records.front();
  ColumnMatch match = match_columns(scales, table.header, first.fields.size(),
                                    table.has_header ? 1 : first.line, file);
  Dataset data;
  data.scales = scales;
  for (const CsvRecord& record : table.records)
    data.rows.push_back(apply_row(record, match, file));
  return data;
}

void compute_scales(Scales& scales, const std::vector<const Row*>& training) {
  auto measure = [&](Column& column, Scaling scaling, auto value_of) {
    std::vector<double> values;
    for (const Row* row : training) {
      double value = value_of(*row);
      if (!std::isnan(value)) values.push_back(value);
    }
    column.centre = 0;
    column.spread = 1;
    if (values.empty() || scaling == Scaling::none) return;
    double least = *std::min_element(values.begin(), values.end());
    double greatest = *std::max_element(values.begin(), values.end());
    double spread = 0;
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
  if (scales.type == ProblemType::function) {
    for (size_t i = 0; i < scales.targets.size(); ++i) {
      measure(scales.targets[i], Scaling::minmax, [i](const Row& row) { return row.targets[i]; });
    }
  }
}

void check_row_values(const Row& row, const Scales& scales, const std::string& file) {
  auto check = [&](const Column& column, double value) {
    double scaled = column.scaled(value);
    if (scaled >= -32767 && scaled <= std::numeric_limits<float>::max()) return;
    throw PrepError(field_error(file, row.line, column,
                                format_value(value) + " becomes " + format_value(scaled) +
                                    ", outside the values qnet reads (-32767 to 3.4e+38)"));
  };
  for (size_t i = 0; i < row.inputs.size(); ++i) {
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
  for (size_t i = 0; i < data.scales.inputs.size(); ++i) {
    check_column(data.scales.inputs[i],
                 [i](const Row& row) { return std::isnan(row.inputs[i]) ? 0.0 : row.inputs[i]; });
  }
  for (size_t i = 0; i < data.scales.targets.size() && !data.rows.empty(); ++i) {
    if (data.rows.front().targets.size() <= i) break;
    check_column(data.scales.targets[i], [i](const Row& row) { return row.targets[i]; });
  }
  for (const Row& row : data.rows)
    check_row_values(row, data.scales, file);
}

namespace {

// splitmix64: small, and the same numbers on every platform, unlike the
// standard library's distributions.
class SplitGenerator {
 public:
  explicit SplitGenerator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound), without the bias of a plain remainder.
  std::uint64_t below(std::uint64_t bound) {
    std::uint64_t limit = -bound % bound;
    for (;;) {
      std::uint64_t draw = next();
      if (draw >= limit) return draw % bound;
    }
  }
  template <typename T>
  void shuffle(std::vector<T>& items) {
    for (size_t i = items.size(); i > 1; --i)
      std::swap(items[i - 1], items[below(i)]);
  }

 private:
  std::uint64_t state_;
};

}  // namespace

Split split_rows(const Dataset& data, double test_fraction, std::uint64_t seed) {
  SplitGenerator generator(seed);
  // Function rows form one group; a classification splits each class alike.
  std::map<int, std::vector<size_t>> groups;
  for (size_t i = 0; i < data.rows.size(); ++i)
    groups[data.rows[i].class_number].push_back(i);
  std::vector<bool> for_test(data.rows.size(), false);
  for (auto& [group, members] : groups) {
    generator.shuffle(members);
    size_t count = static_cast<size_t>(std::lround(test_fraction * members.size()));
    // Every class keeps a training row.
    count = std::min(count, members.size() - 1);
    for (size_t k = 0; k < count; ++k)
      for_test[members[k]] = true;
  }
  Split split;
  for (size_t i = 0; i < data.rows.size(); ++i)
    (for_test[i] ? split.test : split.training).push_back(&data.rows[i]);
  generator.shuffle(split.training);
  return split;
}

}  // namespace qnet::prep
