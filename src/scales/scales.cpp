/*
 * Ties the scaling and date form values to the words that stand for them in a scale file; the date
 * lookup compares against date_form_name itself, so both directions share one spelling.
 */
#include "scales/scales.h"

namespace qnet {

const char* scaling_name(Scaling scaling) {
  switch (scaling) {
    case Scaling::standard:
      return "standard";
    case Scaling::minmax:
      return "minmax";
    case Scaling::symmetric:
      return "symmetric";
    case Scaling::none:
      return "none";
  }
  return "none";
}

const char* date_form_name(DateForm form) {
  switch (form) {
    case DateForm::year_month_day:
      return "yyyy-mm-dd";
    case DateForm::day_month_year:
      return "dd/mm/yyyy";
    case DateForm::month_day_year:
      return "mm/dd/yyyy";
    case DateForm::time_of_day:
      return "hh:mm:ss";
    case DateForm::none:
      break;
  }
  return "none";
}

// The match is exact, case included. "none" and unknown text both give DateForm::none, which
// parse_scale_file refuses.
DateForm date_form_named(std::string_view name) {
  for (DateForm form : {DateForm::year_month_day, DateForm::day_month_year,
                        DateForm::month_day_year, DateForm::time_of_day}) {
    if (name == date_form_name(form)) return form;
  }
  return DateForm::none;
}

}  // namespace qnet
