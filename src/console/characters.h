// The characters of a typed line: where a UTF-8 sequence begins and ends, and
// how many columns the terminal gives a character.
#pragma once

#include <locale.h>

#include <cstddef>
#include <string_view>

namespace qnet {

// The length of the UTF-8 sequence that text begins with when it is a whole,
// valid one (shortest form, no surrogate, at most U+10FFFF), else 0.
std::size_t utf8_length(std::string_view text, char32_t& code);

// The longest start of text, of at most limit bytes, that cuts no sequence.
std::size_t utf8_fit(std::string_view text, std::size_t limit);

// C0 controls, Delete, and C1 controls written in UTF-8: what would move the
// cursor or change a terminal's state if it were written raw.
bool holds_control_character(std::string_view text);

class CharacterWidths {
 public:
  CharacterWidths();
  ~CharacterWidths();
  CharacterWidths(const CharacterWidths&) = delete;
  CharacterWidths& operator=(const CharacterWidths&) = delete;

  // 2 for a wide character, 0 for a combining mark, -1 for one that cannot
  // be printed.
  int of(char32_t code) const;

 private:
  // The user's character type when it is UTF-8, else C.UTF-8's: a terminal
  // takes UTF-8 even where no locale is set. Without either, every printable
  // character is taken as one column.
  locale_t locale_ = static_cast<locale_t>(0);
};

}  // namespace qnet
