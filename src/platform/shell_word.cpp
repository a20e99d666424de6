/*
 * Leaves plain words bare unless told otherwise and single-quotes the rest, the empty word
 * included, which unquoted would vanish.
 */
#include "platform/shell_word.h"

namespace qnet {

std::string shell_word(const std::string& word, bool always) {
  if (!always && !word.empty() &&
      word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                             "0123456789_-.,/+:@%") == std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  // A quote ends the quoting, follows escaped, then reopens it: a'b becomes 'a'\''b'.
  for (char c : word)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace qnet
