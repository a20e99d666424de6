// The real program run to its end outside a terminal, in the ordinary but
// unfriendly setups a system can hand it: limits, closed descriptors.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#ifndef QNET_BINARY
#define QNET_BINARY "qnet"
#endif

namespace qnet::testing {

struct ProgramRun {
  // The raw wait status.
  int status = 0;
  // Everything written to standard output.
  std::string output;
  bool exited_cleanly() const;
};

// Runs the program in directory with args, input as its standard input (a
// file) and standard output read through a pipe. prepare runs in the child
// just before exec, so it may use async-signal-safe calls only.
ProgramRun run_program_in(const std::filesystem::path& directory, const std::string& input,
                          const std::vector<std::string>& args = {}, void (*prepare)() = nullptr);

}  // namespace qnet::testing
