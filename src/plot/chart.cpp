// qnet-plot, the companion program that draws what qnet printed (learning
// curves) and saved (the prototypes of a weight file) as SVG pictures.
#include "plot/chart.h"

#include <algorithm>

namespace qnet::plot {
namespace {

constexpr double kLegendFont = 12;
constexpr double kLegendRow = 18;
constexpr double kSwatchWidth = 22;
constexpr double kSwatchGap = 5;
constexpr double kEntryGap = 16;

void draw_swatch(Svg& svg, double x, double y, const LegendEntry& entry) {
  using Swatch = LegendEntry::Swatch;
  const double middle = x + kSwatchWidth / 2;
  switch (entry.swatch) {
    case Swatch::kLine:
      svg.line(x, y, x + kSwatchWidth, y, entry.colour, 2.5);
      break;
    case Swatch::kDashedLine:
      svg.line(x, y, x + kSwatchWidth, y, entry.colour, 2.5, "5 3");
      break;
    case Swatch::kDot:
      svg.circle(middle, y, 5, entry.colour, "#222", 1);
      break;
    case Swatch::kFadedDot:
      svg.circle(middle, y, 5, entry.colour, "#999999", 1, 0.3);
      break;
    case Swatch::kRing:
      svg.circle(middle, y, 3.5, "#ffffff", entry.colour, 1.8);
      break;
    case Swatch::kSquare:
      svg.rect(middle - 6, y - 6, 12, 12, entry.colour, "#444", 0.5);
      break;
    case Swatch::kSmallDot:
      svg.circle(middle, y, 3, entry.colour, "none", 1, 0.6);
      break;
  }
}

double entry_width(const LegendEntry& entry) {
  return kSwatchWidth + kSwatchGap + text_width(entry.label, kLegendFont);
}

void draw_entry(Svg& svg, double x, double y, const LegendEntry& entry) {
  draw_swatch(svg, x, y, entry);
  svg.text(x + kSwatchWidth + kSwatchGap, y + 4, entry.label, kLegendFont);
}

}  // namespace

double Panel::x(double value) const {
  return area_.x + (value - x_.low) / (x_.high - x_.low) * area_.width;
}

double Panel::y(double value) const {
  return area_.y + area_.height - (value - y_.low) / (y_.high - y_.low) * area_.height;
}

void Panel::draw_axes(Svg& svg, const std::string& heading, const std::string& x_label) const {
  const double bottom = area_.y + area_.height;
  const double right = area_.x + area_.width;
  svg.rect(area_.x, area_.y, area_.width, area_.height, "#fbfbfb");
  for (double value : x_.values) {
    const double at = x(value);
    svg.line(at, area_.y, at, bottom, "#e2e2e2");
    svg.line(at, bottom, at, bottom + 4, "#444");
    svg.text(at, bottom + 15, format_number(value, x_.decimals), 11, Anchor::kMiddle);
  }
  for (double value : y_.values) {
    const double at = y(value);
    svg.line(area_.x, at, right, at, "#e2e2e2");
    svg.line(area_.x - 4, at, area_.x, at, "#444");
    svg.text(area_.x - 7, at + 4, format_number(value, y_.decimals), 11, Anchor::kEnd);
  }
  svg.rect(area_.x, area_.y, area_.width, area_.height, "none", "#444", 1);
  if (!heading.empty()) svg.text(area_.x, area_.y - 7, heading, 13, Anchor::kStart, true);
  if (!x_label.empty()) {
    svg.text(area_.x + area_.width / 2, bottom + kTickLabelRoom + 13, x_label, 12, Anchor::kMiddle);
  }
}

double draw_legend_rows(Svg& svg, double x, double y, double width,
                        const std::vector<LegendEntry>& entries) {
  if (entries.empty()) return 0;
  double at = x;
  double row = y + kLegendRow / 2;
  for (const LegendEntry& entry : entries) {
    const double needed = entry_width(entry);
    if (at > x && at + needed > x + width) {
      at = x;
      row += kLegendRow;
    }
    draw_entry(svg, at, row, entry);
    at += needed + kEntryGap;
  }
  return row + kLegendRow / 2 - y;
}

double draw_legend_column(Svg& svg, double x, double y, const std::vector<LegendEntry>& entries) {
  double row = y + kLegendRow / 2;
  for (const LegendEntry& entry : entries) {
    draw_entry(svg, x, row, entry);
    row += kLegendRow;
  }
  return static_cast<double>(entries.size()) * kLegendRow;
}

}  // namespace qnet::plot
