// Numbers in the companions' text files (CSV fields, scale files), always in
// the "C" locale whatever the user's; a decimal comma only where asked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qnet {

// The field without the blanks around it.
std::string_view trimmed(std::string_view field);

// The whole field, blanks around it aside, as a finite number; otherwise
// none. decimal ',' reads "2,5" as 2.5 (and refuses "2.5").
std::optional<double> parse_number(std::string_view field, char decimal = '.');

// Every digit a double needs to be read back as the same double.
std::string format_exact(double value);

}  // namespace qnet
