// What the screen shows around the commands: the prompt, and "More?" with the
// erasure that follows the key answering it.
#pragma once

#include <string>

namespace qnet::testing {

inline const std::string kPrompt = "[ACFMNPTW?!cefhlmopqrstw]? ";
inline const std::string kMoreErase = "\b\b\b\b\b     \b\b\b\b\b";
inline const std::string kMoreShown = "More?" + kMoreErase;

}  // namespace qnet::testing
