// The command line of qnet-prep.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "scales/scales.h"

namespace qnet::prep {

struct Options {
  std::string csv_path;
  std::string prefix;                // empty: the CSV's path without its extension
  std::vector<std::string> targets;  // header names or 1-based numbers; empty: the last column
  ProblemType type = ProblemType::automatic;
  Scaling scaling = Scaling::standard;
  double test_fraction = 0.3;
  std::uint64_t seed = 1;
  std::string apply;   // a scale file: scale with it instead of computing
  char delimiter = 0;  // 0: detected
  // --init: chosen by the tuning (patterns without it), patterns or random.
  enum class Init { chosen, patterns, random } init = Init::chosen;
  bool tune = true;  // --tune validation, or none
  char decimal = 0;  // ',' or '.'; 0: a comma with semicolons or Tabs when the numbers have one
  std::vector<std::string> drop;  // columns left out, by header name or number from 1
  std::vector<std::string> keep;  // columns kept that would be left out
};

enum class Action { run, help, version, usage_error };

// A companion program's command line as parsed.
template <typename ProgramOptions>
struct ParsedLine {
  Action action = Action::run;
  ProgramOptions options;
  std::string error;  // for usage_error: what to print before the usage
};
using CommandLine = ParsedLine<Options>;

// For an option that takes a value, --name=value or --name value: argument
// becomes the bare name, value its value (arguments[i + 1], i moved on, for
// the second form). Returns the usage error, or nothing.
std::string take_option_value(const std::vector<std::string>& arguments, size_t& i,
                              const std::vector<std::string>& names, const std::string& program,
                              std::string& argument, std::string& value);

// Help, version and usage errors, the same in every companion: what is
// printed, then the exit status; -1 when the program is to run.
int answer_early(Action action, const std::string& error, const std::string& program,
                 const char* usage, std::ostream& out, std::ostream& errors);

CommandLine parse_command_line(const std::vector<std::string>& arguments);

extern const char* const usage_text;

// A --delimiter value: a comma, a semicolon, or a Tab (as itself, \t or tab).
bool parse_delimiter(const std::string& value, char& delimiter);

}  // namespace qnet::prep
