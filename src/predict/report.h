// What qnet-predict says of rows that carry their target: for a
// classification, how many the largest output gets right (as qnet's "(MAX)"
// line counts them) and the confusion matrix; for a function, the mean
// absolute error of each target in its own units.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scales/scales.h"

namespace qnet::predict {

class Report {
 public:
  explicit Report(const Scales& scales);

  // true_class 0: a label that the scale file does not know (always wrong);
  // predicted 0: no output above the lowest value a class can reach.
  void add_class(int true_class, const std::string& label, int predicted);
  // The row's targets and the network's answers, both in the targets' units.
  void add_values(const std::vector<double>& truth, const std::vector<double>& predicted);
  void add_without_target() { ++without_target_; }

  std::int64_t rows() const { return rows_; }
  std::string text() const;

 private:
  std::string classification_text() const;

  const Scales& scales_;
  std::int64_t rows_ = 0;
  std::int64_t without_target_ = 0;
  std::int64_t right_ = 0;
  // counts_[true row][predicted column]; the rows past the labels are the
  // unknown labels in the order met, the column past them no class.
  std::vector<std::vector<std::int64_t>> counts_;
  std::vector<std::string> unknown_labels_;
  std::map<std::string, size_t> unknown_rows_;
  bool some_without_class_ = false;
  std::vector<double> error_sums_;
};

}  // namespace qnet::predict
