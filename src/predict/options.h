// The command line of qnet-predict.
#pragma once

#include <string>
#include <vector>

#include "prep/options.h"

namespace qnet::predict {

struct Options {
  std::string weights_path;
  std::string csv_path;
  std::string scale_path;   // empty: the weight file's name with .scale for its extension
  std::string output_path;  // empty: standard output
  bool scores = false;
  bool report_only = false;
  int threads = 0;     // 0: as qnet takes them (QNET_THREADS, else every processor)
  char delimiter = 0;  // 0: detected
};

using prep::Action;
using CommandLine = prep::ParsedLine<Options>;

CommandLine parse_command_line(const std::vector<std::string>& arguments);

extern const char* const usage_text;

// iris.weights gives iris.scale; a name without an extension gets one.
std::string default_scale_path(const std::string& weights_path);

}  // namespace qnet::predict
