/*
 * Gathers counts and error sums row by row and turns them into text at the end. A classification
 * feeds add_class and fills the confusion matrix, a function feeds add_values; both share the row
 * count that text divides by. The scales are held by reference and have to outlive the report.
 */
#include "predict/report.h"

#include <cmath>
#include <cstdio>

#include "prep/csv_table.h"

namespace qnet::predict {

Report::Report(const Scales& scales) : scales_(scales) {
  // Three labels give three rows of four counts, the fourth for no class.
  counts_.assign(scales.labels.size(), std::vector<std::int64_t>(scales.labels.size() + 1, 0));
  error_sums_.assign(scales.targets.size(), 0.0);
}

void Report::add_class(int true_class, const std::string& label, int predicted) {
  ++rows_;
  right_ += true_class != 0 && predicted == true_class;
  // For class 0 this wraps around to a huge number, which the branch below replaces before it is
  // used.
  size_t row = static_cast<size_t>(true_class) - 1;
  if (true_class == 0) {
    // A new label gets the next free row: with three known labels the first unknown one gets row
    // 3, and meeting it again finds the same row.
    auto [found, added] = unknown_rows_.emplace(label, counts_.size());
    if (added) {
      unknown_labels_.push_back(label);
      counts_.emplace_back(scales_.labels.size() + 1, 0);
    }
    row = found->second;
  }
  size_t column = predicted == 0 ? scales_.labels.size() : static_cast<size_t>(predicted) - 1;
  some_without_class_ = some_without_class_ || predicted == 0;
  ++counts_[row][column];
}

void Report::add_values(const std::vector<double>& truth, const std::vector<double>& predicted) {
  ++rows_;
  // The truth sets the length, so the answers and the sums need at least as many entries.
  for (size_t i = 0; i < truth.size(); ++i)
    error_sums_[i] += std::fabs(predicted[i] - truth[i]);
}

std::string Report::classification_text() const {
  // The percentage as qnet computes and prints it for its "(MAX)" line.
  const float percent = float(double(right_) * 100.0 / double(rows_));
  char line[160];
  std::snprintf(line, sizeof line,
                "right by the largest output: %.2f %% (%lld right, %lld wrong)\n", double(percent),
                static_cast<long long>(right_), static_cast<long long>(rows_ - right_));
  std::string text = line;
  text += "confusion matrix (rows: true label, columns: predicted label):\n";
  std::vector<std::string> fields{""};
  fields.insert(fields.end(), scales_.labels.begin(), scales_.labels.end());
  if (some_without_class_) fields.push_back("(none)");
  text += prep::csv_line(fields);
  for (size_t row = 0; row < counts_.size(); ++row) {
    // Row 4 with three labels is unknown label 1, the second one met.
    fields.assign(1, row < scales_.labels.size() ? scales_.labels[row]
                                                 : unknown_labels_[row - scales_.labels.size()]);
    for (size_t column = 0; column < counts_[row].size(); ++column) {
      if (column < scales_.labels.size() || some_without_class_)
        fields.push_back(std::to_string(counts_[row][column]));
    }
    text += prep::csv_line(fields);
  }
  return text;
}

std::string Report::text() const {
  std::string text = "rows with a target: " + std::to_string(rows_);
  if (without_target_ > 0) text += " (and " + std::to_string(without_target_) + " without)";
  text += "\n";
  // Without this, a file whose targets are all blank would lead to a division by zero below.
  if (rows_ == 0) return text;
  if (scales_.type == ProblemType::classification) return text + classification_text();
  for (size_t i = 0; i < error_sums_.size(); ++i) {
    char value[40];
    std::snprintf(value, sizeof value, "%.6g", error_sums_[i] / double(rows_));
    text += "mean absolute error of " + scales_.targets[i].name + ": " + value + "\n";
  }
  return text;
}

}  // namespace qnet::predict
