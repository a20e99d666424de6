// The real that a run of the characters a number may hold (digits, + - e E
// and '.') begins with, as strtod reads it: the same longest prefix and the
// same double, bit for bit.
#pragma once

#include <cstddef>
#include <string_view>

namespace qnet {

struct RealText {
  double value = 0;
  // The characters taken; 0 when the text begins with no number.
  std::size_t length = 0;
};

// The text holds only those characters and no more than a line's worth.
RealText read_real_text(std::string_view text);

}  // namespace qnet
