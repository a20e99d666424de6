// Expected screens of piped sessions: each command after the prompt, as the
// pipe echo shows it, then what the command printed.
#pragma once

#include <string>
#include <vector>

#include "support/screen.h"

namespace qnet::testing {

struct Step {
  std::string command;  // may hold several lines
  std::string output;
};

inline std::string commands_of(const std::vector<Step>& steps) {
  std::string text;
  for (const Step& step : steps)
    text += step.command + "\n";
  return text;
}

inline std::string transcript(const std::vector<Step>& steps) {
  std::string text;
  for (const Step& step : steps)
    text += kPrompt + step.command + "\n" + step.output;
  return text;
}

// The part of a screen after the first occurrence of marker.
inline std::string after(const std::string& screen, const std::string& marker) {
  std::size_t at = screen.find(marker);
  return at == std::string::npos ? "<" + marker + " not shown>" : screen.substr(at + marker.size());
}

}  // namespace qnet::testing
