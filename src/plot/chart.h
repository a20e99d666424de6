// A plotting area with two axes, shared by the learning curves and the point
// pictures of the prototypes.
#pragma once

#include <string>
#include <vector>

#include "plot/svg.h"

namespace qnet::plot {

struct Area {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

class Panel {
 public:
  Panel(Area area, Ticks x_ticks, Ticks y_ticks) : area_(area), x_(x_ticks), y_(y_ticks) {}

  double x(double value) const;
  double y(double value) const;
  const Area& area() const { return area_; }

  // The frame, light grid lines at the ticks and the tick labels; the x label
  // under the tick labels when there is one, the heading above the frame.
  void draw_axes(Svg& svg, const std::string& heading, const std::string& x_label) const;

 private:
  Area area_;
  Ticks x_;
  Ticks y_;
};

// Room a panel needs around its frame for the heading, tick labels and x label.
constexpr double kHeadingRoom = 20;
constexpr double kTickLabelRoom = 18;
constexpr double kAxisLabelRoom = 16;
constexpr double kLeftRoom = 52;

// A legend entry: a swatch (line, dashed line, dot, ring or square) and its label.
struct LegendEntry {
  enum class Swatch { kLine, kDashedLine, kDottedLine, kDot, kFadedDot, kRing, kSquare, kSmallDot };
  Swatch swatch = Swatch::kLine;
  std::string colour;
  std::string label;
  // The shape of a dot's or a square's mark (a square swatch stays square
  // for a circle).
  Marker marker = Marker::kCircle;
};

// The rows that draw_legend_rows needs for the entries.
int legend_rows(const std::vector<LegendEntry>& entries, double width);
// Lays the entries out in rows from (x, y) within `width`; the height used.
double draw_legend_rows(Svg& svg, double x, double y, double width,
                        const std::vector<LegendEntry>& entries);
// One entry under the other from (x, y); the height used.
double draw_legend_column(Svg& svg, double x, double y, const std::vector<LegendEntry>& entries);
// The entries in columns, each filled from the top, within the area: rows
// closer together and labels cut short when they must be; when even so they
// do not fit, the entries of greatest `weight` (the first ones without
// weights) and a last line "and N more". The height used.
double draw_legend_grid(Svg& svg, const Area& area, const std::vector<LegendEntry>& entries,
                        const std::vector<double>& weight = {});

}  // namespace qnet::plot
