#include "plot/prototype_colours.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qnet::plot {
namespace {

// More units than this would make a legend taller than the picture.
constexpr int kMostListedUnits = 20;
constexpr int kRampStops = 9;

}  // namespace

std::string short_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  const double magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude < 0.01 || magnitude >= 1e5)) {
    // The "C" locale is never switched away from, so printf writes a point.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2e", value);
    return buffer;
  }
  const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
  return format_number(value, decimals);
}

Colouring::Colouring(const WeightFile& weights, const Patterns* patterns) : patterns_(patterns) {
  if (!weights.has_output_layer()) return;
  output_units_ = weights.output_units();
  const int middle = weights.middle_units();
  if (output_units_ == 1) {
    kind_ = Kind::kByValue;
    for (int m = 0; m < middle; ++m)
      output_weight_.push_back(weights.output_weight(m, 0));
    std::vector<double> values = output_weight_;
    if (patterns != nullptr)
      values.insert(values.end(), patterns->targets.begin(), patterns->targets.end());
    scale_ = scale_of(std::move(values), false);
    return;
  }
  kind_ = Kind::kByUnit;
  for (int m = 0; m < middle; ++m) {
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

double Colouring::draw_legend(Svg& svg, double x, double y) const {
  if (kind_ == Kind::kByValue) {
    std::vector<std::string> colours;
    for (int i = 0; i < kRampStops; ++i)
      colours.push_back(ramp_colour(double(i) / (kRampStops - 1)));
    const std::string heading = patterns_ != nullptr ? "output weight, target" : "output weight";
    return draw_scale_legend(svg, x, y, heading, scale_, colours);
  }
  if (kind_ != Kind::kByUnit) return 0;
  svg.text(x, y + 12, "favoured output", 12, Anchor::kStart, true);
  std::vector<LegendEntry> entries;
  for (int o = 1; o <= std::min(output_units_, kMostListedUnits); ++o) {
    entries.push_back(
        {LegendEntry::Swatch::kSquare, category_colour(o - 1), "unit " + std::to_string(o)});
  }
  if (output_units_ > kMostListedUnits) {
    entries.push_back({LegendEntry::Swatch::kSquare, "#ffffff",
                       "... " + std::to_string(output_units_) + " units"});
  }
  return 20 + draw_legend_column(svg, x, y + 20, entries);
}

double Scale::position(double value) const {
  if (!(high > low)) return 0.5;
  return std::clamp((value - low) / (high - low), 0.0, 1.0);
}

Scale scale_of(std::vector<double> values, bool robust) {
  std::erase_if(values, [](double value) { return !std::isfinite(value); });
  Scale scale;
  if (values.empty()) return scale;
  std::sort(values.begin(), values.end());
  scale.low = values.front();
  scale.high = values.back();
  if (robust) {
    const std::size_t last = values.size() - 1;
    const double low = values[last / 100];
    const double high = values[last - last / 100];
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
  svg.text(x + 22, top + 9, (scale.values_above ? "\u2265 " : "") + short_number(scale.high), 11);
  svg.text(x + 22, top + kBarHeight / 2 + 4, short_number((scale.low + scale.high) / 2), 11);
  svg.text(x + 22, top + kBarHeight,
           (scale.values_below ? "\u2264 " : "") + short_number(scale.low), 11);
  return 22 + kBarHeight + 8;
}

}  // namespace qnet::plot
