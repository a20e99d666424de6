// How the prototype pictures colour a prototype (by the output unit its
// weights favour, or by its one output weight) and a pattern (by its class or
// its target), so that a prototype and the patterns it stands for match.
#pragma once

#include <string>
#include <vector>

#include "plot/chart.h"
#include "plot/patterns.h"
#include "plot/svg.h"
#include "plot/weights.h"

namespace qnet::plot {

// Stands for a value or weight that is inf or nan.
inline constexpr std::string_view kNotFiniteColour = "#ff00cc";
// Prototypes and patterns that nothing colours.
inline constexpr std::string_view kPlainColour = "#1f77b4";
inline constexpr std::string_view kPlainPatternColour = "#9a9a9a";

// Values from low to high spread over a colour scale; values beyond take its
// ends, and the legend says so.
struct Scale {
  double low = 0;
  double high = 1;
  bool values_below = false;
  bool values_above = false;

  // From 0 at low to 1 at high.
  double position(double value) const;
};

class Colouring {
 public:
  // `class_names`, when given, names each output unit's class.
  Colouring(const WeightFile& weights, const Patterns* patterns,
            const std::vector<std::string>* class_names);

  std::string prototype(int m) const;
  std::string pattern(std::size_t p) const;
  // The marks' shapes, which tell classes apart beyond the ten colours.
  Marker prototype_marker(int m) const;
  Marker pattern_marker(std::size_t p) const;
  // What the legend calls output unit `unit` (from 1).
  const std::string& unit_name(int unit) const { return names_[unit - 1]; }
  // The output unit prototype m favours, from 1; 0 for none.
  int favoured(int m) const { return favoured_.empty() ? 0 : favoured_[m]; }
  bool by_unit() const { return kind_ == Kind::kByUnit; }

  // The legend of the colours used, within the area; the height used.
  double draw_legend(Svg& svg, const Area& area) const;

 private:
  enum class Kind { kNone, kByUnit, kByValue };
  std::string value_colour(double value) const;

  Kind kind_ = Kind::kNone;
  int output_units_ = 0;
  const Patterns* patterns_ = nullptr;
  std::vector<int> favoured_;
  std::vector<std::string> names_;
  std::vector<double> output_weight_;
  Scale scale_;
};

// The range of the finite values; with `robust`, from the 1st to the 99th
// percentile, so that a few outlying weights do not wash out the rest.
Scale scale_of(std::vector<double> values, bool robust);

// A vertical colour bar with round values beside it, under a heading; the
// height used.
double draw_scale_legend(Svg& svg, double x, double y, const std::string& heading,
                         const Scale& scale, const std::vector<std::string>& colours);

}  // namespace qnet::plot
