// The program's command line: the options a Unix user expects, else the one
// command file that starts a session.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qnet {

struct CommandLine {
  enum class Action { kRun, kBatch, kHelp, kVersion, kMisuse };
  Action action = Action::kRun;
  // kRun: the command file, when one is named; kBatch: the files to run in turn.
  std::vector<std::string> files;
  // kMisuse: what is wrong, as "unknown option --foo".
  std::string complaint;
};

// Only the first argument can be an option; any other first argument names
// the command file, and the arguments after it are ignored.
CommandLine read_command_line(int argc, const char* const* argv);

// What --help prints, and a misused command line after its complaint.
std::string_view usage();

}  // namespace qnet
