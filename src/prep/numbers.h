// Missing values and dates in CSV fields; the numbers are the core's
// (scales/numbers.h), as a scale file holds them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scales/numbers.h"
#include "scales/scales.h"

namespace qnet::prep {

// An empty field, NA, N/A, NaN or ? stands for a value that was not measured.
bool is_missing(std::string_view field);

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
