#include "console/real_text.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/args.h"

namespace qnet {
namespace {

// Digits, a '.' and digits, an exponent: at most 19 digits and an exponent of
// four, whose value w * 10^e has w below 2^53 and e within 22 of 0, so that
// both are exact doubles and the one product or quotient is rounded once, as
// strtod rounds. Anything else is left to the general way (false).
bool read_plain(std::string_view text, RealText& real) {
  const char* p = text.data();
  const char* const end = p + text.size();
  std::uint64_t digits = 0;
  int count = 0;
  int fraction = 0;
  const char* const first = p;
  for (; p != end && is_digit(*p); ++p, ++count)
    digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
  if (p != end && *p == '.') {
    ++p;
    for (; p != end && is_digit(*p); ++p, ++count, ++fraction)
      digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  if (count == 0 || count > 19) return false;
  int exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    const bool negative = q != end && *q == '-';
    if (q != end && (*q == '-' || *q == '+')) ++q;
    if (q != end && is_digit(*q)) {
      for (int length = 1; q != end && is_digit(*q); ++q, ++length) {
        if (length > 4) return false;
        exponent = exponent * 10 + (*q - '0');
      }
      if (negative) exponent = -exponent;
      p = q;
    }
  }
  static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const int power = exponent - fraction;
  if (digits > (std::uint64_t{1} << 53) || power < -22 || power > 22) return false;
  const double whole = static_cast<double>(digits);
  real.value = power >= 0 ? whole * kTens[power] : whole / kTens[-power];
  real.length = static_cast<std::size_t>(p - first);
  return true;
}

}  // namespace

RealText read_real_text(std::string_view text) {
  RealText real;
  if (read_plain(text, real)) return real;
  // Over these characters from_chars takes the prefix strtod takes, but for a
  // leading '+', and gives the same correctly rounded double; what it refuses
  // (no number, a '+', a double's overflow or underflow) strtod decides.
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
