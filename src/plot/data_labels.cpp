#include "plot/data_labels.h"

#include <filesystem>

#include "scales/scale_file.h"

namespace qnet::plot {

std::string companion_path(const std::string& path, const std::string& extension) {
  std::filesystem::path companion(path);
  companion.replace_extension(extension);
  return companion.string();
}

std::string data_set_name(const std::string& file_name) {
  return std::filesystem::path(file_name).stem().string();
}

bool read_data_labels(const std::string& path, DataLabels& labels, std::string& error) {
  try {
    const Scales scales = read_scale_file(path);
    // The file names its CSV file only in a comment; its own prefix is the
    // data set's, as qnet-prep names every file it writes.
    labels.name = data_set_name(scales.source.empty() ? path : scales.source);
    labels.inputs.clear();
    for (const Column& column : scales.inputs)
      labels.inputs.push_back(column.name);
    labels.classes.clear();
    if (scales.type == ProblemType::classification) labels.classes = scales.labels;
    return true;
  } catch (const ScaleFileError& failure) {
    error = failure.what();
    return false;
  }
}

}  // namespace qnet::plot
