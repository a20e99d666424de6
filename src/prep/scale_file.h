// The scale file: a small text file that records how each column became
// pattern values and which class number each label got, so that new data can
// be scaled the same way (--apply).
#pragma once

#include <string>

#include "prep/dataset.h"

namespace qnet::prep {

std::string scale_file_text(const Scales& scales);

// Throws PrepError naming file_name and the line of anything it cannot read.
Scales parse_scale_file(const std::string& text, const std::string& file_name);

Scales read_scale_file(const std::string& path);

}  // namespace qnet::prep
