/*
 * Chooses the colours and markers of prototypes and patterns from a network's output weights, and
 * draws the legend that explains them. With one output unit, weights and targets share one scale
 * and a colour ramp; with more, each prototype takes the class of its largest output weight. The
 * constructor settles which of these applies, and the other methods follow that choice. The scale
 * functions at the end turn values into places on a ramp and draw its bar with ticks.
 */
#include "plot/prototype_colours.h"

#include <algorithm>
#include <cmath>

namespace qnet::plot {
namespace {

constexpr int kRampStops = 9;

}  // namespace

// Only the pointer to the patterns is kept, so they must outlive this object. Class names are used
// only if there is one for each output unit; otherwise all classes are numbered.
Colouring::Colouring(const WeightFile& weights, const Patterns* patterns,
                     const std::vector<std::string>* class_names)
    : patterns_(patterns) {
  if (!weights.has_output_layer()) return;
  output_units_ = weights.output_units();
  for (int o = 1; o <= output_units_; ++o) {
    const bool named = class_names != nullptr && class_names->size() == std::size_t(output_units_);
    names_.push_back(named ? (*class_names)[o - 1] : "class " + std::to_string(o));
  }
  const int middle = weights.middle_units();
  if (output_units_ == 1) {
    kind_ = Kind::kByValue;
    for (int m = 0; m < middle; ++m)
      output_weight_.push_back(weights.output_weight(m, 0));
    // Targets join the weights before the scale is made, so that a colour means the same value on
    // a prototype and on a pattern.
    std::vector<double> values = output_weight_;
    if (patterns != nullptr)
      values.insert(values.end(), patterns->targets.begin(), patterns->targets.end());
    scale_ = scale_of(std::move(values), false);
    return;
  }
  kind_ = Kind::kByUnit;
  for (int m = 0; m < middle; ++m) {
    // Units count from 1, and 0 means that every weight was NaN. Weights NaN, 0.2, 0.7 take best
    // to 2 and then 3; on a tie the lower unit stays.
    int best = 0;
    for (int o = 0; o < output_units_; ++o) {
      const double weight = weights.output_weight(m, o);
      if (!std::isnan(weight) && (best == 0 || weight > weights.output_weight(m, best - 1))) {
        best = o + 1;
      }
    }
    favoured_.push_back(best);
  }
}

std::string Colouring::value_colour(double value) const {
  if (!std::isfinite(value)) return std::string(kNotFiniteColour);
  return ramp_colour(scale_.position(value));
}

std::string Colouring::prototype(int m) const {
  switch (kind_) {
    case Kind::kByUnit:
      return favoured_[m] == 0 ? std::string(kNotFiniteColour) : category_colour(favoured_[m] - 1);
    case Kind::kByValue:
      return value_colour(output_weight_[m]);
    case Kind::kNone:
      break;
  }
  return std::string(kPlainColour);
}

Marker Colouring::prototype_marker(int m) const {
  return kind_ == Kind::kByUnit && favoured_[m] > 0 ? class_style(favoured_[m] - 1).marker
                                                    : Marker::kCircle;
}

Marker Colouring::pattern_marker(std::size_t p) const {
  // Class 0 is tested first because it has no style: the index would be -1.
  if (kind_ != Kind::kByUnit || patterns_->classes[p] == 0) return Marker::kCircle;
  return class_style(patterns_->classes[p] - 1).marker;
}

// Reads the patterns given to the constructor, so it may be called with a class or value colouring
// only when there were some.
std::string Colouring::pattern(std::size_t p) const {
  switch (kind_) {
    case Kind::kByUnit: {
      const int unit = patterns_->classes[p];
      return unit == 0 ? std::string(kPlainPatternColour) : category_colour(unit - 1);
    }
    case Kind::kByValue:
      return value_colour(patterns_->targets[p]);
    case Kind::kNone:
      break;
  }
  return std::string(kPlainPatternColour);
}

// Returns the height used, so 0 when there is nothing to explain.
double Colouring::draw_legend(Svg& svg, const Area& area) const {
  if (kind_ == Kind::kByValue) {
    std::vector<std::string> colours;
    // Dividing by one less than the number of stops makes the first colour position 0 and the last
    // position 1.
    for (int i = 0; i < kRampStops; ++i)
      colours.push_back(ramp_colour(double(i) / (kRampStops - 1)));
    const std::string heading = patterns_ != nullptr ? "output weight, target" : "output weight";
    return draw_scale_legend(svg, area.x, area.y, heading, scale_, colours);
  }
  if (kind_ != Kind::kByUnit) return 0;
  svg.text(area.x, area.y + 12, "class", 12, Anchor::kStart, true);
  std::vector<LegendEntry> entries;
  std::vector<double> sizes(std::size_t(output_units_), 0.0);
  for (int o = 1; o <= output_units_; ++o) {
    const ClassStyle style = class_style(std::size_t(o - 1));
    entries.push_back({LegendEntry::Swatch::kSquare, style.colour, names_[o - 1], style.marker});
  }
  // When not every class can be listed, those of the most patterns (or
  // prototypes) are.
  if (patterns_ != nullptr) {
    for (int unit : patterns_->classes) {
      if (unit > 0) ++sizes[unit - 1];
    }
  } else {
    for (int unit : favoured_) {
      if (unit > 0) ++sizes[unit - 1];
    }
  }
  return 20 +
         draw_legend_grid(svg, {area.x, area.y + 20, area.width, area.height - 20}, entries, sizes);
}

double Scale::position(double value) const {
  // A scale without extent would divide by zero, so its values take the middle. Otherwise, from 2
  // to 6, the value 3 is at 0.25 and 9 is held at 1.
  if (!(high > low)) return 0.5;
  return std::clamp((value - low) / (high - low), 0.0, 1.0);
}

Scale scale_of(std::vector<double> values, bool robust) {
  // Infinities and NaN go before the sort, which needs values that can be ordered and whose ends
  // become the scale's.
  std::erase_if(values, [](double value) { return !std::isfinite(value); });
  Scale scale;
  if (values.empty()) return scale;
  std::sort(values.begin(), values.end());
  scale.low = values.front();
  scale.high = values.back();
  if (robust) {
    // With 201 values last is 200, so the ends are the values at 2 and 198. Up to 100 values the
    // division gives 0 and the full range stays.
    const std::size_t last = values.size() - 1;
    const double low = values[last / 100];
    const double high = values[last - last / 100];
    // If the middle values are all equal the trimmed range would be empty, so the full one is
    // kept.
    if (high > low) {
      scale.values_below = low > scale.low;
      scale.values_above = high < scale.high;
      scale.low = low;
      scale.high = high;
    }
  }
  return scale;
}

double draw_scale_legend(Svg& svg, double x, double y, const std::string& heading,
                         const Scale& scale, const std::vector<std::string>& colours) {
  constexpr double kBarHeight = 120;
  svg.text(x, y + 12, heading, 12, Anchor::kStart, true);
  const double top = y + 22;
  svg.colour_bar(x, top, 16, kBarHeight, colours);
  // Round values where they fall on the bar, not its ends' odd ones.
  const Ticks ticks = nice_ticks(scale.low, scale.high, 4);
  const std::vector<double> one = {scale.low};
  // A scale of one value gets a single tick, which position puts halfway up the bar.
  for (double value : scale.high > scale.low ? ticks.values : one) {
    if (value < scale.low || value > scale.high) continue;
    // The picture's y grows downwards, so the position is reversed to put high values on top: 0.25
    // falls 90 below the top of the 120 bar.
    const double at = top + kBarHeight * (1 - scale.position(value));
    svg.line(x + 16, at, x + 20, at, "#444");
    svg.text(x + 23, at + 4, format_number(value, scale.high > scale.low ? ticks.decimals : 3), 11);
  }
  // Heading, bar and gap make 150; the note on percentiles brings it to 162.
  double used = 22 + kBarHeight + 8;
  if (scale.values_below || scale.values_above) {
    svg.text(x, top + kBarHeight + 14, "ends: 1st and 99th percentile", 10, Anchor::kStart, false,
             "#555");
    used += 12;
  }
  return used;
}

}  // namespace qnet::plot
