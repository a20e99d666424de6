// The command line of qnet-prep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qnet::prep {

enum class ProblemType { automatic, classification, function };
enum class Scaling { standard, minmax, symmetric, none };

struct Options {
  std::string csv_path;
  std::string prefix;                // empty: the CSV's path without its extension
  std::vector<std::string> targets;  // header names or 1-based numbers; empty: the last column
  ProblemType type = ProblemType::automatic;
  Scaling scaling = Scaling::standard;
  double test_fraction = 0.3;
  std::uint64_t seed = 1;
  std::string apply;              // a scale file: scale with it instead of computing
  char delimiter = 0;             // 0: detected
  bool start_on_patterns = true;  // --init patterns, or random
  bool tune = true;               // --tune validation, or none
};

enum class Action { run, help, version, usage_error };

struct CommandLine {
  Action action = Action::run;
  Options options;
  std::string error;  // for usage_error: what to print before the usage
};

CommandLine parse_command_line(const std::vector<std::string>& arguments);

extern const char* const usage_text;

const char* scaling_name(Scaling scaling);

}  // namespace qnet::prep
