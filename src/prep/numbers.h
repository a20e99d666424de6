// Numbers and dates in CSV fields and in pattern files, always in the "C"
// locale whatever the user's; a decimal comma only where asked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qnet::prep {

// An empty field, NA, N/A, NaN or ? stands for a value that was not measured.
bool is_missing(std::string_view field);

// The field without the blanks around it.
std::string_view trimmed(std::string_view field);

// The whole field, blanks around it aside, as a finite number; otherwise
// none. decimal ',' reads "2,5" as 2.5 (and refuses "2.5").
std::optional<double> parse_number(std::string_view field, char decimal = '.');

// Every digit a double needs to be read back as the same double.
std::string format_exact(double value);

// The forms of dates and times that a column may hold, each with an
// optional time of day after the date ("2023-01-31 12:30", "31/01/2023T08:00:00").
enum class DateForm { none, year_month_day, day_month_year, month_day_year, time_of_day };

// "yyyy-mm-dd", "dd/mm/yyyy", "mm/dd/yyyy", "hh:mm:ss": the names the scale file uses.
const char* date_form_name(DateForm form);
DateForm date_form_named(std::string_view name);

// The field as days since 1 January 1970 (a time of day as a fraction of a
// day), when it is a valid date of that form; otherwise none.
std::optional<double> parse_date(std::string_view field, DateForm form);

// What a field could be: the forms it reads as. A day and a month up to 12
// both read as either order.
struct DateShape {
  bool year_month_day = false;
  bool day_month_year = false;
  bool month_day_year = false;
  bool time_of_day = false;
};
DateShape date_shape(std::string_view field);

}  // namespace qnet::prep
