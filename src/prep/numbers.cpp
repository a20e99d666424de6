/*
 * Turns a CSV field into a missing mark, a set of possible date forms or a number of days. Both
 * date functions start from split_date, which cuts the text into numbers and notes how wide the
 * first and third were written. Which number is the year follows from a width of four, and
 * valid_day then rejects days that no calendar has. date_shape tries the orders itself, while
 * parse_date takes the form from its caller and returns nothing when the field does not fit it.
 */
#include "prep/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qnet::prep {

// Case counts: "nan" is missing, but "na" is not in the list and passes as a value.
bool is_missing(std::string_view field) {
  std::string_view text = trimmed(field);
  return text.empty() || text == "NA" || text == "?" || text == "N/A" || text == "n/a" ||
         text == "NaN" || text == "nan";
}

namespace {

// Reads digits at position; at most max_digits of them, at least one.
std::optional<int> digits(std::string_view text, size_t& position, size_t max_digits) {
  // A digit past max_digits stays unread, so the caller's next test meets it and fails: "20245-01"
  // stops before the 5, which is no separator. With at most four digits asked for, value stays
  // below 10000.
  size_t start = position;
  int value = 0;
  while (position < text.size() && position - start < max_digits && text[position] >= '0' &&
         text[position] <= '9') {
    value = value * 10 + (text[position++] - '0');
  }
  if (position == start) return std::nullopt;
  return value;
}

struct Parts {
  int first = 0, second = 0, third = 0;  // the date's three numbers, as written
  // Digits as written, not the size of the number: "0024" has width 4 and so can be a year.
  size_t first_width = 0, third_width = 0;
  bool has_date = false;
  double seconds = 0;  // the time of day
};

// A time hh:mm or hh:mm:ss(.fff), with an optional Z, to the end of text.
bool read_time(std::string_view text, size_t position, double& seconds) {
  std::optional<int> hours = digits(text, position, 2);
  if (!hours || position >= text.size() || text[position] != ':') return false;
  ++position;
  size_t start = position;
  std::optional<int> minutes = digits(text, position, 2);
  // The limit of two digits and this width test together demand exactly two, so "9:05" reads and
  // "9:5" does not.
  if (!minutes || position - start != 2) return false;
  double second = 0;
  if (position < text.size() && text[position] == ':') {
    ++position;
    size_t at = position;
    std::optional<int> whole = digits(text, position, 2);
    if (!whole || position - at != 2) return false;
    second = *whole;
    if (position < text.size() && text[position] == '.') {
      ++position;
      // Each digit weighs a tenth of the one before: .25 adds 2 * 0.1 and 5 * 0.01.
      double unit = 0.1;
      size_t fraction = position;
      while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        second += (text[position++] - '0') * unit;
        unit /= 10;
      }
      if (position == fraction) return false;
    }
  }
  if (position < text.size() && text[position] == 'Z') ++position;
  // Seconds from 60 up to 61 pass, as a leap second needs; 23:59:60 gives 86400, a whole day.
  if (position != text.size() || *hours > 23 || *minutes > 59 || second >= 61) return false;
  seconds = *hours * 3600.0 + *minutes * 60.0 + second;
  return true;
}

std::optional<Parts> split_date(std::string_view field) {
  std::string_view text = trimmed(field);
  Parts parts;
  size_t position = 0;
  size_t start = position;
  std::optional<int> first = digits(text, position, 4);
  if (!first) return std::nullopt;
  if (position < text.size() && text[position] == ':') {
    // Starts again at 0 because the digits already read were the hour, and read_time holds it to
    // two digits.
    if (!read_time(text, 0, parts.seconds)) return std::nullopt;
    return parts;
  }
  parts.first_width = position - start;
  if (position >= text.size()) return std::nullopt;
  char separator = text[position];
  if (separator != '-' && separator != '/' && separator != '.') return std::nullopt;
  ++position;
  std::optional<int> second = digits(text, position, 2);
  // Both separators must be the same, so "2024-01/05" is no date.
  if (!second || position >= text.size() || text[position] != separator) return std::nullopt;
  ++position;
  start = position;
  std::optional<int> third = digits(text, position, 4);
  if (!third) return std::nullopt;
  parts.third_width = position - start;
  parts.first = *first;
  parts.second = *second;
  parts.third = *third;
  parts.has_date = true;
  if (position < text.size()) {
    if (text[position] != 'T' && text[position] != ' ') return std::nullopt;
    size_t time = text.find_first_not_of(' ', position + 1);
    if (time == std::string_view::npos || !read_time(text, time, parts.seconds)) {
      return std::nullopt;
    }
  }
  return parts;
}

bool valid_day(int year, int month, int day) {
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The test for a leap February adds 0 or 1 to its 28 days.
  return day <= lengths[month - 1] + (month == 2 && leap);
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
long days_from_civil(long year, long month, long day) {
  // The year is counted from March, so that a leap day comes last in it. 1 January 1970 becomes
  // year 1969, era 4, year 369 of the era and day 306 of the year; that is 584388 + 135080 -
  // 719468 = 0.
  year -= month <= 2;
  // Division truncates towards zero, so a negative year is moved down first: January of year 0
  // counts as year -1 and belongs to era -1.
  const long era = (year >= 0 ? year : year - 399) / 400;
  const long year_of_era = year - era * 400;
  const long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

DateShape date_shape(std::string_view field) {
  DateShape shape;
  std::optional<Parts> parts = split_date(field);
  if (!parts) return shape;
  if (!parts->has_date) {
    shape.time_of_day = true;
    return shape;
  }
  if (parts->first_width == 4) {
    shape.year_month_day = valid_day(parts->first, parts->second, parts->third);
  } else if (parts->third_width == 4) {
    // 03/04/2024 sets both orders, 25/04/2024 only the first, as there is no month 25. Without a
    // four-digit year at either end no form is set.
    shape.day_month_year = valid_day(parts->third, parts->second, parts->first);
    shape.month_day_year = valid_day(parts->third, parts->first, parts->second);
  }
  return shape;
}

std::optional<double> parse_date(std::string_view field, DateForm form) {
  std::optional<Parts> parts = split_date(field);
  // A field with a date never reads as a time of day, nor a bare time as a date.
  if (!parts || parts->has_date != (form != DateForm::time_of_day)) return std::nullopt;
  int year = 0, month = 0, day = 0;
  switch (form) {
    case DateForm::time_of_day:
      return parts->seconds / 86400;
    case DateForm::year_month_day:
      if (parts->first_width != 4) return std::nullopt;
      year = parts->first, month = parts->second, day = parts->third;
      break;
    case DateForm::day_month_year:
      if (parts->third_width != 4) return std::nullopt;
      year = parts->third, month = parts->second, day = parts->first;
      break;
    case DateForm::month_day_year:
      if (parts->third_width != 4) return std::nullopt;
      year = parts->third, month = parts->first, day = parts->second;
      break;
    case DateForm::none:
      return std::nullopt;
  }
  if (!valid_day(year, month, day)) return std::nullopt;
  // Noon on 2 January 1970 gives 1.5.
  return static_cast<double>(days_from_civil(year, month, day)) + parts->seconds / 86400;
}

}  // namespace qnet::prep
