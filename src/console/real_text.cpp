#include "console/real_text.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace qnet {

RealText read_real_text(std::string_view text) {
  // Over these characters from_chars takes the prefix strtod takes, but for a
  // leading '+', and gives the same correctly rounded double; what it refuses
  // (no number, a '+', a double's overflow or underflow) strtod decides.
  RealText real;
  const char* first = text.data();
  const auto [end, failure] = std::from_chars(first, first + text.size(), real.value);
  if (failure == std::errc{}) {
    real.length = static_cast<std::size_t>(end - first);
    return real;
  }
  const std::string copy(text);
  char* stop = nullptr;
  real.value = std::strtod(copy.c_str(), &stop);
  real.length = static_cast<std::size_t>(stop - copy.c_str());
  return real;
}

}  // namespace qnet
