/*
 * Decodes UTF-8 strictly, cuts text without splitting a sequence, finds control characters and
 * asks the C library for column widths. utf8_fit steps through its text with utf8_length, while
 * holds_control_character scans the raw bytes itself. CharacterWidths holds one locale object from
 * construction to destruction and puts it in force only around a wcwidth call.
 */
#include "console/characters.h"

#include <langinfo.h>
#include <wchar.h>

#include <cstring>

namespace qnet {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The caller owns the result and must free it. A locale that opens but has another codeset is
// freed here and gives 0, like one that cannot be opened.
locale_t utf8_locale(const char* name) {
  locale_t locale = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return locale;
  const char* codeset = ::nl_langinfo_l(CODESET, locale);
  if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) return locale;
  ::freelocale(locale);
  return static_cast<locale_t>(0);
}

}  // namespace

std::size_t utf8_length(std::string_view text, char32_t& code) {
  if (text.empty()) return 0;
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  // The second byte's range excludes the overlong forms, the surrogates and
  // what lies beyond U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (i == 1 ? (byte < low || byte > high) : !is_continuation(byte)) return 0;
    // Each further byte adds six bits: E2 82 AC starts with 2, becomes 2 * 64 + 2 = 130, then 130
    // * 64 + 44 = 8364, which is U+20AC.
    code = (code << 6) | (byte & 0x3F);
  }
  return length;
}

// With a limit of 4, "ab" followed by a three-byte character gives 2, since 2 + 3 would pass the
// limit.
std::size_t utf8_fit(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = 0;
  while (end < text.size()) {
    char32_t code = 0;
    std::size_t length = utf8_length(text.substr(end), code);
    // A byte that begins no valid sequence counts as one, or the loop would never move past it.
    if (length == 0) length = 1;
    if (end + length > limit) break;
    end += length;
  }
  return end;
}

bool holds_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are written as C2 and the code itself as the second byte.
    if (byte == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

CharacterWidths::CharacterWidths() {
  locale_ = utf8_locale("");
  if (locale_ == static_cast<locale_t>(0)) locale_ = utf8_locale("C.UTF-8");
}

CharacterWidths::~CharacterWidths() {
  if (locale_ != static_cast<locale_t>(0)) ::freelocale(locale_);
}

int CharacterWidths::of(char32_t code) const {
  // Controls are answered before the locale is looked at, so they give -1 even when there is none.
  if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return -1;
  if (locale_ == static_cast<locale_t>(0)) return 1;
  // The thread's locale for this one call: the program's own stays "C".
  locale_t before = ::uselocale(locale_);
  int width = ::wcwidth(static_cast<wchar_t>(code));
  ::uselocale(before);
  return width;
}

}  // namespace qnet
