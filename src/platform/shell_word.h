// A word as the shell reads it back exactly, for a command line that a
// program prints for its user to run.
#pragma once

#include <string>

namespace qnet {

// In single quotes, or, unless always, as it is when it holds nothing but
// letters, digits and the marks that the shell leaves alone.
std::string shell_word(const std::string& word, bool always = false);

}  // namespace qnet
