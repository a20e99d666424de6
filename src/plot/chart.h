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
  enum class Swatch { kLine, kDashedLine, kDot, kFadedDot, kRing, kSquare, kSmallDot };
  Swatch swatch = Swatch::kLine;
  std::string colour;
  std::string label;
};

// Lays the entries out in rows from (x, y) within `width`; the height used.
double draw_legend_rows(Svg& svg, double x, double y, double width,
                        const std::vector<LegendEntry>& entries);
// One entry under the other from (x, y); the height used.
double draw_legend_column(Svg& svg, double x, double y, const std::vector<LegendEntry>& entries);

}  // namespace qnet::plot
