#include "plot/prototypes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>

#include "plot/chart.h"
#include "plot/projection.h"
#include "plot/prototype_colours.h"
#include "plot/svg.h"

namespace qnet::plot {
namespace {

constexpr double kMargin = 16;
constexpr double kTop = 70;
constexpr double kLegendWidth = 150;
constexpr double kTileGap = 9;
constexpr double kLargestPixel = 40;
constexpr int kGreyStops = 5;

std::string passes_text(std::int64_t passes) {
  return "after " + std::to_string(passes) + (passes == 1 ? " pass" : " passes");
}

// A line under the title, made smaller when a long file name would make it
// run off the picture.
void draw_subtitle(Svg& svg, double y, const std::string& text, std::string_view colour) {
  const double room = kPictureWidth - 2 * kMargin;
  const double size = std::clamp(12 * room / text_width(text, 12), 8.0, 12.0);
  svg.text(kPictureWidth / 2, y, text, size, Anchor::kMiddle, false, colour);
}

void draw_titles(Svg& svg, const std::string& title, const std::string& subtitle,
                 const std::vector<std::string>& notes = {}) {
  svg.text(kPictureWidth / 2, 26, title, 16, Anchor::kMiddle, true);
  draw_subtitle(svg, 44, subtitle, "#555");
  std::string noted;
  for (const std::string& note : notes)
    noted += (noted.empty() ? "" : "; ") + note;
  if (!noted.empty()) draw_subtitle(svg, 60, noted, "#b00020");
}

// Ticks over the values, with a little room beyond them so that no point
// sits on the frame.
Ticks padded_ticks(double low, double high, int wanted) {
  Ticks ticks = nice_ticks(low, high, wanted);
  const double pad = (ticks.high - ticks.low) * 0.03;
  ticks.low = std::min(ticks.low, low - pad);
  ticks.high = std::max(ticks.high, high + pad);
  return ticks;
}

std::string picture_title(const PrototypeSource& source) {
  const int units = source.weights->middle_units();
  return "Prototypes of " + source.weights_name + ": " + std::to_string(units) + " middle unit" +
         (units == 1 ? "" : "s");
}

bool all_finite(const std::vector<double>& row) {
  return std::all_of(row.begin(), row.end(), [](double v) { return std::isfinite(v); });
}

std::vector<double> prototype_row(const WeightFile& weights, int m) {
  std::vector<double> row(static_cast<std::size_t>(weights.inputs()));
  for (int i = 0; i < weights.inputs(); ++i)
    row[i] = weights.prototype(m, i);
  return row;
}

// Tiles grouped by the output unit they favour, those favouring none last.
std::vector<int> tile_order(const WeightFile& weights, const Colouring& colouring) {
  std::vector<int> order(static_cast<std::size_t>(weights.middle_units()));
  std::iota(order.begin(), order.end(), 0);
  auto key = [&](int m) {
    const int unit = colouring.favoured(m);
    return unit == 0 ? weights.output_units() + 1 : unit;
  };
  if (colouring.by_unit()) {
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
  }
  return order;
}

struct Grid {
  int columns = 1;
  int rows = 1;
  double pixel = 1;
};

// The most columns-by-rows arrangement with the largest pixels that fits.
Grid fit_grid(int tiles, ImageShape shape, double width, double height) {
  Grid best;
  best.pixel = 0;
  for (int columns = 1; columns <= tiles; ++columns) {
    const int rows = (tiles + columns - 1) / columns;
    const double pixel = std::min((width - columns * kTileGap) / (columns * shape.width),
                                  (height - rows * kTileGap) / (rows * shape.height));
    if (pixel > best.pixel) best = {columns, rows, pixel};
  }
  best.pixel = std::min(best.pixel, kLargestPixel);
  return best;
}

std::string image_picture(const PrototypeSource& source, const Colouring& colouring) {
  const WeightFile& weights = *source.weights;
  const ImageShape shape = *source.image;
  const std::string title = picture_title(source);
  Svg svg(title);
  std::string subtitle = std::to_string(shape.width) + " by " + std::to_string(shape.height) +
                         " images " + passes_text(weights.pass_count);
  if (colouring.by_unit()) subtitle += ", grouped by the output unit each favours";
  draw_titles(svg, title, subtitle + "; dark is a large weight");

  const Scale scale = scale_of(weights.weights[0], true);
  const bool any_not_finite = std::any_of(weights.weights[0].begin(), weights.weights[0].end(),
                                          [](double weight) { return !std::isfinite(weight); });

  const double legend_x = kPictureWidth - kMargin - kLegendWidth;
  const double area_width = legend_x - kMargin - 14;
  const double area_height = kPictureHeight - kTop - kMargin;
  const int tiles = weights.middle_units();
  const Grid grid = fit_grid(tiles, shape, area_width, area_height);
  const double tile_width = shape.width * grid.pixel + kTileGap;
  const double tile_height = shape.height * grid.pixel + kTileGap;
  const double left = kMargin + (area_width - grid.columns * tile_width) / 2 + kTileGap / 2;
  const double top = kTop + (area_height - grid.rows * tile_height) / 2 + kTileGap / 2;

  const std::vector<int> order = tile_order(weights, colouring);
  for (int k = 0; k < tiles; ++k) {
    const int m = order[k];
    const double x = left + (k % grid.columns) * tile_width;
    const double y = top + (k / grid.columns) * tile_height;
    svg.rect(x - 2.5, y - 2.5, shape.width * grid.pixel + 5, shape.height * grid.pixel + 5,
             "#ffffff", colouring.prototype(m), 2.5);
    svg.raw("<g shape-rendering=\"crispEdges\">\n");
    for (int i = 0; i < weights.inputs(); ++i) {
      const double weight = weights.prototype(m, i);
      const std::string fill = std::isfinite(weight) ? grey_colour(scale.position(weight))
                                                     : std::string(kNotFiniteColour);
      svg.rect(x + (i % shape.width) * grid.pixel, y + (i / shape.width) * grid.pixel, grid.pixel,
               grid.pixel, fill);
    }
    svg.raw("</g>\n");
  }

  std::vector<std::string> greys;
  for (int i = 0; i < kGreyStops; ++i)
    greys.push_back(grey_colour(double(i) / (kGreyStops - 1)));
  double legend_y = kTop;
  legend_y += draw_scale_legend(svg, legend_x, legend_y, "weight", scale, greys);
  if (any_not_finite) {
    legend_y += draw_legend_column(
        svg, legend_x - 4, legend_y,
        {{LegendEntry::Swatch::kSquare, std::string(kNotFiniteColour), "inf or nan"}});
  }
  colouring.draw_legend(svg, legend_x, legend_y + 10);
  return svg.finish();
}

struct Plane {
  std::string x_label;
  std::string y_label;
  std::string subtitle;
  // The point of an input row, which must be finite.
  std::function<std::pair<double, double>(const std::vector<double>&)> place;
};

std::string percent_text(double share) {
  return format_number(share * 100, 0) + "%";
}

Plane choose_plane(const PrototypeSource& source) {
  const WeightFile& weights = *source.weights;
  Plane plane;
  if (weights.inputs() <= 2) {
    plane.x_label = "input 1";
    plane.y_label = weights.inputs() == 2 ? "input 2" : "(one input)";
    plane.subtitle = "inputs";
    const bool two = weights.inputs() == 2;
    plane.place = [two](const std::vector<double>& row) {
      return std::pair<double, double>{row[0], two ? row[1] : 0.0};
    };
    return plane;
  }
  std::vector<std::vector<double>> rows;
  const bool from_patterns = source.patterns != nullptr;
  if (from_patterns) {
    for (const std::vector<double>& row : source.patterns->inputs) {
      if (all_finite(row)) rows.push_back(row);
    }
  } else {
    for (int m = 0; m < weights.middle_units(); ++m) {
      std::vector<double> row = prototype_row(weights, m);
      if (all_finite(row)) rows.push_back(std::move(row));
    }
  }
  auto projection = std::make_shared<Projection>(principal_components(rows));
  plane.x_label =
      "first principal component (" + percent_text(projection->explained[0]) + " of the variance)";
  plane.y_label =
      "second principal component (" + percent_text(projection->explained[1]) + " of the variance)";
  plane.subtitle = "first two principal components of the " +
                   std::string(from_patterns ? "patterns" : "prototypes") + " (" +
                   std::to_string(weights.inputs()) + " inputs)";
  plane.place = [projection](const std::vector<double>& row) {
    return std::pair<double, double>{projection->coordinate(row, 0),
                                     projection->coordinate(row, 1)};
  };
  return plane;
}

std::string count_text(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string points_picture(const PrototypeSource& source, const Colouring& colouring,
                           std::vector<std::string>& notes) {
  const WeightFile& weights = *source.weights;
  const std::string title = picture_title(source);
  Svg svg(title);
  const Plane plane = choose_plane(source);

  struct Point {
    double x, y;
    std::string colour;
  };
  std::vector<Point> patterns;
  std::vector<Point> prototypes;
  std::size_t unknown_patterns = 0;
  std::size_t unknown_prototypes = 0;
  if (source.patterns != nullptr) {
    for (std::size_t p = 0; p < source.patterns->inputs.size(); ++p) {
      const std::vector<double>& row = source.patterns->inputs[p];
      if (!all_finite(row)) {
        ++unknown_patterns;
        continue;
      }
      auto [x, y] = plane.place(row);
      patterns.push_back({x, y, colouring.pattern(p)});
    }
  }
  for (int m = 0; m < weights.middle_units(); ++m) {
    std::vector<double> row = prototype_row(weights, m);
    if (!all_finite(row)) {
      ++unknown_prototypes;
      continue;
    }
    auto [x, y] = plane.place(row);
    prototypes.push_back({x, y, colouring.prototype(m)});
  }
  if (unknown_prototypes > 0) {
    notes.push_back(count_text(unknown_prototypes, "prototype holds", "prototypes hold") +
                    " inf or nan and cannot be drawn");
  }
  if (unknown_patterns > 0) {
    notes.push_back(count_text(unknown_patterns, "pattern has", "patterns have") +
                    " an unknown (x) input and cannot be drawn");
  }

  std::string subtitle = passes_text(weights.pass_count) + ", on the " + plane.subtitle;
  if (source.patterns != nullptr) subtitle += ", over the patterns of " + source.patterns_name;
  draw_titles(svg, title, subtitle, notes);

  double x_low = INFINITY, x_high = -INFINITY, y_low = INFINITY, y_high = -INFINITY;
  for (const std::vector<Point>* points : {&patterns, &prototypes}) {
    for (const Point& point : *points) {
      x_low = std::min(x_low, point.x);
      x_high = std::max(x_high, point.x);
      y_low = std::min(y_low, point.y);
      y_high = std::max(y_high, point.y);
    }
  }
  if (!(x_low <= x_high)) x_low = x_high = y_low = y_high = 0;
  const double legend_x = kPictureWidth - kMargin - kLegendWidth;
  const double left = kMargin + kLeftRoom;
  const double top = kTop + kHeadingRoom - 4;
  const Area area{left, top, legend_x - 24 - left,
                  kPictureHeight - kMargin - kTickLabelRoom - kAxisLabelRoom - top};
  Panel panel(area, padded_ticks(x_low, x_high, 7), padded_ticks(y_low, y_high, 6));
  panel.draw_axes(svg, plane.y_label, plane.x_label);
  for (const Point& point : patterns)
    svg.circle(panel.x(point.x), panel.y(point.y), 2.6, point.colour, "none", 1, 0.6);
  for (const Point& point : prototypes)
    svg.circle(panel.x(point.x), panel.y(point.y), 5, point.colour, "#222222", 1);

  std::vector<LegendEntry> kinds = {{LegendEntry::Swatch::kDot, "#ffffff", "prototype"}};
  if (source.patterns != nullptr) {
    kinds.push_back({LegendEntry::Swatch::kSmallDot, "#555555", "pattern"});
  }
  const double used = draw_legend_column(svg, legend_x, kTop + 10, kinds);
  colouring.draw_legend(svg, legend_x, kTop + 10 + used + 14);
  return svg.finish();
}

}  // namespace

std::optional<ImageShape> square_image(int inputs) {
  const int side = static_cast<int>(std::lround(std::sqrt(double(inputs))));
  if (side < 4 || side * side != inputs) return {};
  return ImageShape{side, side};
}

std::string prototype_picture(const PrototypeSource& source, std::vector<std::string>& notes) {
  const Colouring colouring(*source.weights, source.patterns);
  if (source.image) return image_picture(source, colouring);
  return points_picture(source, colouring, notes);
}

}  // namespace qnet::plot
