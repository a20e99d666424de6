// The scale file: a small text file that records how each column became
// pattern values and which class number each label got, so that new data can
// be scaled the same way (qnet-prep --apply, qnet-predict) and named
// (qnet-plot). The one reader and writer of the format.
#pragma once

#include <stdexcept>
#include <string>

#include "scales/scales.h"

namespace qnet {

// What the reader cannot take, as "FILE:LINE: what" (or "FILE: why" for a
// file that cannot be read).
class ScaleFileError : public std::runtime_error {
 public:
  explicit ScaleFileError(const std::string& message) : std::runtime_error(message) {}
};

std::string scale_file_text(const Scales& scales);

// Throws ScaleFileError naming file_name and the line of anything it cannot read.
Scales parse_scale_file(const std::string& text, const std::string& file_name);

Scales read_scale_file(const std::string& path);

}  // namespace qnet
