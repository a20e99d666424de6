// Numbers in CSV fields and in pattern files, always in the "C" locale.
#pragma once

#include <optional>
#include <string>

namespace qnet::prep {

// An empty field, NA or ? stands for a value that was not measured.
bool is_missing(const std::string& field);

// The whole field, blanks around it aside, as a finite number; otherwise none.
std::optional<double> parse_number(const std::string& field);

// Six significant digits, the way a pattern file holds a value; no "-0".
std::string format_value(double value);

// The float that qnet reads from format_value's text: what a pattern file
// gives the network for that value.
float pattern_value(double value);

// Every digit a double needs to be read back as the same double.
std::string format_exact(double value);

}  // namespace qnet::prep
