// Helpers for driving the network commands through the interpreter.
#pragma once

#include <string>
#include <vector>

#include "shell/command_loop.h"
#include "support/fakes.h"

namespace qnet::testing {

// Types the lines (a q is added) and gives what each line printed, with the
// prompt and the echoed line left out.
inline std::vector<std::string> run_commands(State& state, ScriptTerminal& terminal,
                                             const std::string& lines) {
  std::size_t from = terminal.output.size();
  std::string input = lines + "q\n";
  terminal.add_keys(std::vector<int>(input.begin(), input.end()));
  command_loop(state);
  std::string text = terminal.output.substr(from);
  std::vector<std::string> printed;
  std::size_t at = text.find(kPrompt);
  while (at != std::string::npos) {
    std::size_t echo_end = text.find('\n', at);
    std::size_t next = text.find(kPrompt, echo_end);
    printed.push_back(text.substr(
        echo_end + 1, next == std::string::npos ? std::string::npos : next - echo_end - 1));
    at = next;
  }
  // What the q printed.
  if (!printed.empty()) printed.pop_back();
  return printed;
}

inline std::vector<std::string> run_commands(Session& session, const std::string& lines) {
  return run_commands(session.state, session.terminal, lines);
}

// Everything the lines printed, prompts and echoes left out.
inline std::string run_joined(Session& session, const std::string& lines) {
  std::string joined;
  for (const std::string& piece : run_commands(session, lines))
    joined += piece;
  return joined;
}

}  // namespace qnet::testing
