// The confusion matrix of a report of qnet-predict, and its picture: how many
// patterns of each true label were given each predicted label.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qnet::plot {

// The line that the matrix follows in a report.
inline constexpr std::string_view kConfusionHeading =
    "confusion matrix (rows: true label, columns: predicted label):";

struct Confusion {
  std::vector<std::string> predicted;  // the columns
  std::vector<std::string> truth;      // the rows
  // counts[row][column]
  std::vector<std::vector<std::int64_t>> counts;
};

// The matrix after the heading line: CSV lines (RFC 4180), a header
// ",label,label..." and a line "label,count,count..." per true label, up to an
// empty line or the end. False with a message that names `name` and the line.
bool read_confusion(std::string_view report, const std::string& name, Confusion& confusion,
                    std::string& error);

// `title_name` names the data set (or the report) in the title.
std::string confusion_picture(const Confusion& confusion, const std::string& title_name,
                              const std::string& report_name);

}  // namespace qnet::plot
