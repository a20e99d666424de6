// What a scale file of qnet-prep says about the data behind a network: the
// data set's name, the inputs' names and the classes' labels, for titles,
// axes and legends.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qnet::plot {

struct DataLabels {
  // The data set: the scale file's name without its folder and extension.
  std::string name;
  std::vector<std::string> inputs;
  // Class k's label is classes[k - 1]; empty for a function.
  std::vector<std::string> classes;
};

// The file beside `path` that shares its prefix: `path` with its extension
// (if any) replaced by `extension` ("wine.weights" -> "wine.scale").
std::string companion_path(const std::string& path, const std::string& extension);

// The labels of a scale file; false with a message saying where it failed.
bool read_data_labels(const std::string& path, DataLabels& labels, std::string& error);

// The name of a data set that a file of it (a CSV or pattern file) is named by.
std::string data_set_name(const std::string& file_name);

}  // namespace qnet::plot
