#include "plot/prototypes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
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
// Below the two lines that say how the images are grouped.
constexpr double kImageTop = 76;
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

struct Line {
  std::string text;
  std::string_view colour;
};

void draw_titles(Svg& svg, const std::string& title, const std::vector<Line>& lines) {
  svg.text(kPictureWidth / 2, 26, title, 16, Anchor::kMiddle, true);
  double y = 44;
  for (const Line& line : lines) {
    if (line.text.empty()) continue;
    draw_subtitle(svg, y, line.text, line.colour);
    y += 16;
  }
}

std::string joined(const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& note : notes)
    text.append(text.empty() ? "" : "; ").append(note);
  return text;
}

constexpr std::string_view kSubtitleColour = "#555";
constexpr std::string_view kNoteColour = "#b00020";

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

// For each prototype, the patterns to which it is the nearest, as recall
// would find it; patterns with an unknown input are not counted.
std::vector<int> nearest_counts(const WeightFile& weights, const Patterns& patterns) {
  std::vector<int> counts(static_cast<std::size_t>(weights.middle_units()), 0);
  for (const std::vector<double>& row : patterns.inputs) {
    if (!all_finite(row)) continue;
    int nearest = -1;
    double least = INFINITY;
    for (int m = 0; m < weights.middle_units(); ++m) {
      double distance = 0;
      for (int i = 0; i < weights.inputs(); ++i) {
        const double d = weights.prototype(m, i) - row[i];
        distance += d * d;
      }
      if (distance < least) {
        least = distance;
        nearest = m;
      }
    }
    if (nearest >= 0) ++counts[nearest];
  }
  return counts;
}

// Tiles grouped by the output unit they favour, those favouring none last;
// within a group, those nearest to more patterns first.
std::vector<int> tile_order(const WeightFile& weights, const Colouring& colouring,
                            const std::vector<int>& nearest) {
  std::vector<int> order(static_cast<std::size_t>(weights.middle_units()));
  std::iota(order.begin(), order.end(), 0);
  auto group = [&](int m) {
    const int unit = colouring.favoured(m);
    return unit == 0 ? weights.output_units() + 1 : unit;
  };
  auto count = [&](int m) { return nearest.empty() ? 0 : nearest[m]; };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (colouring.by_unit() && group(a) != group(b)) return group(a) < group(b);
    return count(a) > count(b);
  });
  return order;
}

constexpr int kGreyLevels = 32;
constexpr int kNotFinite = -1;

// One prototype's image, its pixels given as grey levels: the pixels of each
// level in one path, in units of one pixel, which keeps a picture of many
// prototypes small.
void draw_tile(Svg& svg, double x, double y, double pixel, ImageShape shape,
               const std::vector<int>& levels, bool faded) {
  std::map<int, std::string> paths;
  for (int row = 0; row < shape.height; ++row) {
    const int* line = levels.data() + std::size_t(row) * shape.width;
    for (int start = 0; start < shape.width;) {
      int end = start + 1;
      while (end < shape.width && line[end] == line[start])
        ++end;
      const std::string run = std::to_string(end - start);
      paths[line[start]]
          .append("M")
          .append(std::to_string(start))
          .append(" ")
          .append(std::to_string(row))
          .append("h")
          .append(run)
          .append("v1h-")
          .append(run)
          .append("z");
      start = end;
    }
  }
  std::string group = "<g shape-rendering=\"crispEdges\" transform=\"translate(";
  group.append(format_number(x)).append(" ").append(format_number(y));
  group.append(") scale(").append(format_number(pixel, 4)).append(")\"");
  if (faded) group.append(" opacity=\"0.3\"");
  group.append(">\n");
  svg.raw(group);
  for (const auto& [level, path] : paths) {
    const std::string fill = level == kNotFinite ? std::string(kNotFiniteColour)
                                                 : grey_colour(double(level) / (kGreyLevels - 1));
    svg.raw(
        std::string("<path fill=\"").append(fill).append("\" d=\"").append(path).append("\"/>\n"));
  }
  svg.raw("</g>\n");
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
  const std::vector<int> nearest =
      source.patterns != nullptr ? nearest_counts(weights, *source.patterns) : std::vector<int>{};
  std::string order_text;
  if (colouring.by_unit()) order_text = "grouped by the output unit each favours";
  if (source.patterns != nullptr) {
    order_text.append(order_text.empty() ? "" : ", ")
        .append("those nearest to most patterns of ")
        .append(source.patterns_name)
        .append(" first; faded: nearest to none");
  }
  draw_titles(svg, title,
              {{std::to_string(shape.width) + " by " + std::to_string(shape.height) + " images " +
                    passes_text(weights.pass_count) + "; dark is a large weight",
                kSubtitleColour},
               {order_text, kSubtitleColour}});

  const Scale scale = scale_of(weights.weights[0], true);
  const bool any_not_finite = std::any_of(weights.weights[0].begin(), weights.weights[0].end(),
                                          [](double weight) { return !std::isfinite(weight); });

  const double legend_x = kPictureWidth - kMargin - kLegendWidth;
  const double area_width = legend_x - kMargin - 14;
  const double area_height = kPictureHeight - kImageTop - kMargin;
  const int tiles = weights.middle_units();
  const Grid grid = fit_grid(tiles, shape, area_width, area_height);
  const double tile_width = shape.width * grid.pixel + kTileGap;
  const double tile_height = shape.height * grid.pixel + kTileGap;
  const double left = kMargin + (area_width - grid.columns * tile_width) / 2 + kTileGap / 2;
  const double top = kImageTop + (area_height - grid.rows * tile_height) / 2 + kTileGap / 2;

  const std::vector<int> order = tile_order(weights, colouring, nearest);
  for (int k = 0; k < tiles; ++k) {
    const int m = order[k];
    const double x = left + (k % grid.columns) * tile_width;
    const double y = top + (k / grid.columns) * tile_height;
    svg.rect(x - 2.5, y - 2.5, shape.width * grid.pixel + 5, shape.height * grid.pixel + 5,
             "#ffffff", colouring.prototype(m), 2.5);
    std::vector<int> levels;
    for (int i = 0; i < weights.inputs(); ++i) {
      const double weight = weights.prototype(m, i);
      levels.push_back(std::isfinite(weight) ? static_cast<int>(std::lround(scale.position(weight) *
                                                                            (kGreyLevels - 1)))
                                             : kNotFinite);
    }
    const bool faded = !nearest.empty() && nearest[m] == 0;
    draw_tile(svg, x, y, grid.pixel, shape, levels, faded);
  }

  std::vector<std::string> greys;
  for (int i = 0; i < kGreyStops; ++i)
    greys.push_back(grey_colour(double(i) / (kGreyStops - 1)));
  double legend_y = kImageTop;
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
    bool faded = false;
  };
  std::vector<Point> patterns;
  std::vector<Point> prototypes;
  const std::vector<int> nearest =
      source.patterns != nullptr ? nearest_counts(weights, *source.patterns) : std::vector<int>{};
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
    prototypes.push_back({x, y, colouring.prototype(m), !nearest.empty() && nearest[m] == 0});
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
  draw_titles(svg, title, {{subtitle, kSubtitleColour}, {joined(notes), kNoteColour}});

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
  // The prototypes that stand for no pattern under the others, faded.
  for (bool faded : {true, false}) {
    for (const Point& point : prototypes) {
      if (point.faded != faded) continue;
      svg.circle(panel.x(point.x), panel.y(point.y), 5, point.colour, faded ? "#999999" : "#222222",
                 1, faded ? 0.3 : 1);
    }
  }

  std::vector<LegendEntry> kinds = {{LegendEntry::Swatch::kDot, "#ffffff", "prototype"}};
  if (source.patterns != nullptr) {
    kinds.push_back({LegendEntry::Swatch::kFadedDot, "#ffffff", "nearest to no pattern"});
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
