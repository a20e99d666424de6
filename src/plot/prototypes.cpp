/*
 * Draws the prototypes of a weight file as the text of one SVG picture. A single Colouring is
 * built first and handed to one of two painters: a grid of grey tiles when the source has an image
 * shape, otherwise points on a plane. When patterns are given, both painters count how many lie
 * nearest to each prototype and fade those with none. What is appended to the Svg later covers
 * what came before, so the order of the drawing calls is part of the result.
 */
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
// Split evenly around a tile. It must hold the frames of two neighbours: each reaches 3.75 beyond
// its image, which leaves 1.5 between them.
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
  // Text width grows in proportion to the font size, so this quotient is the size at which the
  // text just fills the room. Text twice as wide as the room at size 12 would need 6; it gets 8,
  // the least, and fit_text cuts what still runs over.
  const double size = std::clamp(12 * room / text_width(text, 12), 8.0, 12.0);
  svg.text(kPictureWidth / 2, y, fit_text(text, room, size), size, Anchor::kMiddle, false, colour);
}

struct Line {
  std::string text;
  std::string_view colour;
};

void draw_titles(Svg& svg, const std::string& title, const std::vector<Line>& lines) {
  svg.text(kPictureWidth / 2, 26, title, 16, Anchor::kMiddle, true);
  double y = 44;
  for (const Line& line : lines) {
    // An empty line takes up no height, so callers can pass optional lines without testing them.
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
  // nice_ticks rounds outwards to whole steps, so the pad widens the frame only where a value lies
  // close to an end tick. Values from 0 to 10 get a frame from -0.3 to 10.3; values from 1 to 9
  // have the same ticks, and the frame stays at 0 to 10.
  Ticks ticks = nice_ticks(low, high, wanted);
  const double pad = (ticks.high - ticks.low) * 0.03;
  ticks.low = std::min(ticks.low, low - pad);
  ticks.high = std::max(ticks.high, high + pad);
  return ticks;
}

std::string picture_title(const PrototypeSource& source) {
  const int units = source.weights->middle_units();
  const std::string counted = std::to_string(units) + " middle unit" + (units == 1 ? "" : "s");
  // An empty name counts as none. weights_text makes the same test, so the weight file is named
  // once: in the title when the data has no name, else in the line below. Change both together.
  if (source.labels != nullptr && !source.labels->name.empty()) {
    return "Prototypes for " + source.labels->name + ": " + counted;
  }
  return "Prototypes of " + source.weights_name + ": " + counted;
}

// The weight file and its age, for the line under a title that names the data.
std::string weights_text(const PrototypeSource& source) {
  const std::string passes = passes_text(source.weights->pass_count);
  if (source.labels != nullptr && !source.labels->name.empty()) {
    return source.weights_name + " " + passes;
  }
  return passes;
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
  // Compares each pattern with each prototype by squared distance; the root is left out as it
  // would not change which is least. A row must hold at least weights.inputs() values.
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
      // Strictly less, so of equally near prototypes the first wins. A distance of inf or nan
      // fails the test too, so a prototype holding such a weight is nearest to nothing, and if all
      // do, nearest stays -1.
      if (distance < least) {
        least = distance;
        nearest = m;
      }
    }
    if (nearest >= 0) ++counts[nearest];
  }
  return counts;
}

// The patterns to draw: all of them, or of more than kMostDrawnPatterns a
// sample in the order of the file that keeps every class, each in
// proportion but with at least a few of its patterns.
std::vector<std::size_t> drawn_patterns(const Patterns& patterns, bool by_class) {
  const std::size_t count = patterns.inputs.size();
  std::vector<std::size_t> drawn;
  if (count <= kMostDrawnPatterns) {
    for (std::size_t p = 0; p < count; ++p)
      drawn.push_back(p);
    return drawn;
  }
  std::map<int, std::vector<std::size_t>> members;
  for (std::size_t p = 0; p < count; ++p)
    members[by_class ? patterns.classes[p] : 0].push_back(p);
  constexpr std::size_t kFewest = 25;
  for (const auto& [unit, of_class] : members) {
    // Multiplied before dividing, as the integer quotient of the sizes would be 0. Of 10000
    // patterns, a class of 4000 gets 4000 * 3000 / 10000 = 1200; one of 50 would get 15 and is
    // raised to 25; one of 10 keeps all 10.
    const std::size_t share = of_class.size() * kMostDrawnPatterns / count;
    const std::size_t wanted = std::min(of_class.size(), std::max(share, kFewest));
    // Steps evenly through the class instead of taking its start. With 50 members and 25 wanted
    // the picks are 0, 2, 4 up to 48; as wanted is at most the size, no member is picked twice.
    for (std::size_t k = 0; k < wanted; ++k)
      drawn.push_back(of_class[k * of_class.size() / wanted]);
  }
  std::sort(drawn.begin(), drawn.end());
  return drawn;
}

std::string thousands(std::size_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits still to come are a multiple of three, but not at the start:
    // 12345 becomes 12,345 and 123 stays as it is.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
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
  // The sort is stable, so equal counts leave prototypes in the order of their numbers. With no
  // patterns every count is 0, and that order holds throughout a group.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (colouring.by_unit() && group(a) != group(b)) return group(a) < group(b);
    return count(a) > count(b);
  });
  return order;
}

// Few enough that neighbouring pixels often share a level and merge into one run, which shortens
// the paths.
constexpr int kGreyLevels = 32;
constexpr int kNotFinite = -1;

// One prototype's image, its pixels given as grey levels: the pixels of each
// level in one path, in units of one pixel, which keeps a picture of many
// prototypes small.
void draw_tile(Svg& svg, double x, double y, double pixel, ImageShape shape,
               const std::vector<int>& levels, bool faded) {
  // Needs width times height levels, row by row. The map gathers path data by level while the rows
  // are walked, so a level ends up as one element however scattered its pixels are.
  std::map<int, std::string> paths;
  for (int row = 0; row < shape.height; ++row) {
    const int* line = levels.data() + std::size_t(row) * shape.width;
    for (int start = 0; start < shape.width;) {
      // Extends the run over equal neighbours, to be written as a rectangle one pixel high. A
      // third row of levels 5 5 5 9 adds M0 2h3v1h-3z to level 5 and M3 2h1v1h-1z to level 9.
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
  // The transform places and scales the whole-number coordinates of the paths. crispEdges asks for
  // edges without smoothing, which could show as thin seams between touching pixels. The scale
  // gets four decimals because its rounding error is multiplied by the column or row.
  std::string group = "<g shape-rendering=\"crispEdges\" transform=\"translate(";
  group.append(format_number(x)).append(" ").append(format_number(y));
  group.append(") scale(").append(format_number(pixel, 4)).append(")\"");
  if (faded) group.append(" opacity=\"0.3\"");
  group.append(">\n");
  svg.raw(group);
  for (const auto& [level, path] : paths) {
    // Divided by the highest level, not by the number of levels, so that level 31 reaches full
    // black.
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

// Tiles smaller than this cannot be read.
constexpr double kSmallestTile = 12;
constexpr double kSmallestPixel = 1.5;

// The most columns-by-rows arrangement with the largest pixels that fits.
Grid fit_grid(int tiles, ImageShape shape, double width, double height) {
  // Tries each number of columns. Ten 8 by 8 images in an area of 400 by 300 get 4 columns and 3
  // rows: width, (400 - 36) / 32, and height, (300 - 27) / 24, both allow 11.375 per pixel,
  // against 8.875 with 5 columns and 8.25 with 3. If nothing fits between the gaps, pixel stays 0.
  Grid best;
  best.pixel = 0;
  for (int columns = 1; columns <= tiles; ++columns) {
    const int rows = (tiles + columns - 1) / columns;
    const double pixel = std::min((width - columns * kTileGap) / (columns * shape.width),
                                  (height - rows * kTileGap) / (rows * shape.height));
    if (pixel > best.pixel) best = {columns, rows, pixel};
  }
  // Capped after the search: inside the loop the first arrangement to reach the cap would win,
  // even a single column.
  best.pixel = std::min(best.pixel, kLargestPixel);
  return best;
}

bool readable(const Grid& grid, ImageShape shape) {
  // At 1.5 per pixel an image 8 pixels wide is just 12 across and passes; one 4 pixels wide needs
  // 3 per pixel.
  return grid.pixel >= kSmallestPixel &&
         std::min(shape.width, shape.height) * grid.pixel >= kSmallestTile;
}

// How many tiles can be drawn large enough to be read: all, or fewer.
int readable_tiles(int tiles, ImageShape shape, double width, double height) {
  if (readable(fit_grid(tiles, shape, width, height), shape)) return tiles;
  int low = 1;
  int high = tiles;
  // Bisection works because more tiles never get larger pixels. high is known to be unreadable;
  // low starts at 1 without a test, so one tile is drawn however small it comes out. Of 100 tiles
  // the first try is 50, then 25 or 75.
  while (high - low > 1) {
    const int middle = low + (high - low) / 2;
    (readable(fit_grid(middle, shape, width, height), shape) ? low : high) = middle;
  }
  return low;
}

std::string image_picture(const PrototypeSource& source, const Colouring& colouring) {
  const WeightFile& weights = *source.weights;
  const ImageShape shape = *source.image;
  const std::string title = picture_title(source);
  Svg svg(title);
  const std::vector<int> nearest =
      source.patterns != nullptr ? nearest_counts(weights, *source.patterns) : std::vector<int>{};

  const double legend_x = kPictureWidth - kMargin - kLegendWidth;
  const double area_width = legend_x - kMargin - 14;
  const double area_height = kPictureHeight - kImageTop - kMargin;
  const int units = weights.middle_units();
  const int tiles = readable_tiles(units, shape, area_width, area_height);

  // Of too many to read, those nearest to most patterns (or the first ones).
  std::vector<int> order = tile_order(weights, colouring, nearest);
  if (tiles < units) {
    // Picks by count over all groups, then strikes the others from order, which keeps its
    // grouping. Cutting off the end of order instead could lose the last classes whole. Afterwards
    // order holds exactly `tiles` prototypes, as the drawing loop expects.
    std::vector<int> chosen(static_cast<std::size_t>(units));
    std::iota(chosen.begin(), chosen.end(), 0);
    if (!nearest.empty()) {
      std::stable_sort(chosen.begin(), chosen.end(),
                       [&](int a, int b) { return nearest[a] > nearest[b]; });
    }
    std::vector<bool> kept(static_cast<std::size_t>(units), false);
    for (int k = 0; k < tiles; ++k)
      kept[chosen[k]] = true;
    std::erase_if(order, [&](int m) { return !kept[m]; });
  }

  std::string order_text;
  if (tiles < units) {
    order_text = "the " + std::to_string(tiles) + " of " + std::to_string(units) +
                 (nearest.empty() ? " that fit" : " nearest to most patterns") + ", ";
  }
  if (colouring.by_unit()) order_text += "grouped by the class each favours";
  if (source.patterns != nullptr) {
    order_text.append(colouring.by_unit() ? ", " : "")
        .append("those nearest to most patterns of ")
        .append(source.patterns_name)
        .append(" first; faded: nearest to none");
  }
  draw_titles(svg, title,
              {{std::to_string(shape.width) + " by " + std::to_string(shape.height) + " images, " +
                    weights_text(source) + "; dark is a large weight",
                kSubtitleColour},
               {order_text, kSubtitleColour}});

  // One scale for the whole picture, so that a grey stands for the same weight in every tile.
  const Scale scale = scale_of(weights.weights[0], true);
  const bool any_not_finite = std::any_of(weights.weights[0].begin(), weights.weights[0].end(),
                                          [](double weight) { return !std::isfinite(weight); });
  const Grid grid = fit_grid(tiles, shape, area_width, area_height);
  const double tile_width = shape.width * grid.pixel + kTileGap;
  const double tile_height = shape.height * grid.pixel + kTileGap;
  const double left = kMargin + (area_width - grid.columns * tile_width) / 2 + kTileGap / 2;
  const double top = kImageTop + (area_height - grid.rows * tile_height) / 2 + kTileGap / 2;
  // Beyond ten classes the frames' colours repeat: a mark of the class's
  // shape in the corner tells them apart.
  const bool marked = colouring.by_unit() && weights.output_units() > int(kCategoryColours);

  for (int k = 0; k < tiles; ++k) {
    const int m = order[k];
    const double x = left + (k % grid.columns) * tile_width;
    const double y = top + (k / grid.columns) * tile_height;
    // The stroke is centred 2.5 outside the image, so it covers from 1.25 to 3.75 beyond it and
    // leaves a thin white ring between the frame's colour and the pixels.
    svg.rect(x - 2.5, y - 2.5, shape.width * grid.pixel + 5, shape.height * grid.pixel + 5,
             "#ffffff", colouring.prototype(m), 2.5);
    std::vector<int> levels;
    for (int i = 0; i < weights.inputs(); ++i) {
      const double weight = weights.prototype(m, i);
      // The finite test comes first, as lround has no specified result for nan. A position of 0.5
      // gives 15.5 and so level 16.
      levels.push_back(std::isfinite(weight) ? static_cast<int>(std::lround(scale.position(weight) *
                                                                            (kGreyLevels - 1)))
                                             : kNotFinite);
    }
    const bool faded = !nearest.empty() && nearest[m] == 0;
    draw_tile(svg, x, y, grid.pixel, shape, levels, faded);
    if (marked) {
      svg.marker(x - 2.5, y - 2.5, 3.5, colouring.prototype_marker(m), colouring.prototype(m),
                 "#222", 0.6);
    }
  }

  std::vector<std::string> greys;
  for (int i = 0; i < kGreyStops; ++i)
    greys.push_back(grey_colour(double(i) / (kGreyStops - 1)));
  double legend_y = kImageTop;
  // Each legend returns the height it used, by which the next is moved down; the last gets the
  // rest of the column.
  legend_y += draw_scale_legend(svg, legend_x, legend_y, "weight", scale, greys);
  if (any_not_finite) {
    legend_y += draw_legend_column(
        svg, legend_x - 4, legend_y,
        {{LegendEntry::Swatch::kSquare, std::string(kNotFiniteColour), "inf or nan"}});
  }
  legend_y += 10;
  colouring.draw_legend(svg,
                        {legend_x, legend_y, kLegendWidth, kPictureHeight - kMargin - legend_y});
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

// The rows of the drawn patterns (or the prototypes) span the plane.
Plane choose_plane(const PrototypeSource& source, const std::vector<std::size_t>& drawn) {
  const WeightFile& weights = *source.weights;
  Plane plane;
  // Names count only when there is one for each input, so that input_name cannot read past the end
  // of the list.
  const bool named =
      source.labels != nullptr && source.labels->inputs.size() == std::size_t(weights.inputs());
  auto input_name = [&](int i) {
    return named ? source.labels->inputs[i] : "input " + std::to_string(i + 1);
  };
  if (weights.inputs() <= 2) {
    plane.x_label = input_name(0);
    plane.y_label = weights.inputs() == 2 ? input_name(1) : "(one input)";
    plane.subtitle = "inputs";
    const bool two = weights.inputs() == 2;
    plane.place = [two](const std::vector<double>& row) {
      return std::pair<double, double>{row[0], two ? row[1] : 0.0};
    };
    return plane;
  }
  std::vector<std::vector<double>> rows;
  const bool from_patterns = source.patterns != nullptr;
  // With patterns, only those drawn shape the axes. The prototypes are later placed on the same
  // axes, so that their positions can be compared with those of the patterns.
  if (from_patterns) {
    for (std::size_t p : drawn) {
      const std::vector<double>& row = source.patterns->inputs[p];
      if (all_finite(row)) rows.push_back(row);
    }
  } else {
    for (int m = 0; m < weights.middle_units(); ++m) {
      std::vector<double> row = prototype_row(weights, m);
      if (all_finite(row)) rows.push_back(std::move(row));
    }
  }
  // Held by a shared pointer, so that copies of place share one projection, which lives as long as
  // they do.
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
  const std::vector<std::size_t> drawn = source.patterns != nullptr
                                             ? drawn_patterns(*source.patterns, colouring.by_unit())
                                             : std::vector<std::size_t>{};
  const Plane plane = choose_plane(source, drawn);

  struct Point {
    double x, y;
    std::string colour;
    Marker marker = Marker::kCircle;
    bool faded = false;
  };
  std::vector<Point> patterns;
  std::vector<Point> prototypes;
  // Counted over all the patterns and not just the sample, so that a prototype is not faded merely
  // because its patterns were left out of the picture.
  const std::vector<int> nearest =
      source.patterns != nullptr ? nearest_counts(weights, *source.patterns) : std::vector<int>{};
  std::size_t unknown_patterns = 0;
  std::size_t unknown_prototypes = 0;
  if (source.patterns != nullptr) {
    for (const std::vector<double>& row : source.patterns->inputs) {
      if (!all_finite(row)) ++unknown_patterns;
    }
    for (std::size_t p : drawn) {
      const std::vector<double>& row = source.patterns->inputs[p];
      if (!all_finite(row)) continue;
      auto [x, y] = plane.place(row);
      patterns.push_back({x, y, colouring.pattern(p), colouring.pattern_marker(p)});
    }
  }
  for (int m = 0; m < weights.middle_units(); ++m) {
    std::vector<double> row = prototype_row(weights, m);
    // Left out before place is called, which needs finite rows, and before the ranges are taken,
    // which one inf would stretch without end.
    if (!all_finite(row)) {
      ++unknown_prototypes;
      continue;
    }
    auto [x, y] = plane.place(row);
    prototypes.push_back({x, y, colouring.prototype(m), colouring.prototype_marker(m),
                          !nearest.empty() && nearest[m] == 0});
  }
  if (unknown_prototypes > 0) {
    notes.push_back(count_text(unknown_prototypes, "prototype holds", "prototypes hold") +
                    " inf or nan and cannot be drawn");
  }
  if (unknown_patterns > 0) {
    notes.push_back(count_text(unknown_patterns, "pattern has", "patterns have") +
                    " an unknown (x) input and cannot be drawn");
  }

  std::string subtitle = weights_text(source) + ", on the " + plane.subtitle;
  std::string sample;
  if (source.patterns != nullptr) {
    const std::size_t all = source.patterns->inputs.size();
    subtitle += ", over the patterns of " + source.patterns_name;
    if (drawn.size() < all) {
      sample = "a sample of " + thousands(drawn.size()) + " of the " + thousands(all) +
               " patterns drawn" + (colouring.by_unit() ? ", every class kept" : "");
    }
  }
  // Two lines at most under the title: the panel's heading follows.
  if (!sample.empty() && !notes.empty()) {
    draw_titles(svg, title,
                {{subtitle, kSubtitleColour}, {sample + "; " + joined(notes), kNoteColour}});
  } else {
    // Here the sample or the notes are empty, and draw_titles skips empty lines, so again no more
    // than two are drawn.
    draw_titles(
        svg, title,
        {{subtitle, kSubtitleColour}, {sample, kSubtitleColour}, {joined(notes), kNoteColour}});
  }

  double x_low = INFINITY, x_high = -INFINITY, y_low = INFINITY, y_high = -INFINITY;
  for (const std::vector<Point>* points : {&patterns, &prototypes}) {
    for (const Point& point : *points) {
      x_low = std::min(x_low, point.x);
      x_high = std::max(x_high, point.x);
      y_low = std::min(y_low, point.y);
      y_high = std::max(y_high, point.y);
    }
  }
  // True only when no point was added, as the limits then still stand at their infinities.
  // nice_ticks turns the single value 0 into an axis from -1 to 1.
  if (!(x_low <= x_high)) x_low = x_high = y_low = y_high = 0;
  const double legend_x = kPictureWidth - kMargin - kLegendWidth;
  const double left = kMargin + kLeftRoom;
  const double top = kTop + kHeadingRoom - 4;
  const Area area{left, top, legend_x - 24 - left,
                  kPictureHeight - kMargin - kTickLabelRoom - kAxisLabelRoom - top};
  Panel panel(area, padded_ticks(x_low, x_high, 7), padded_ticks(y_low, y_high, 6));
  panel.draw_axes(svg, plane.y_label, plane.x_label);
  // The patterns of one colour and shape in one path, in the order of the
  // colours' first patterns.
  std::vector<std::pair<std::string, std::string>> paths;
  std::map<std::string, std::size_t> path_of;
  for (const Point& point : patterns) {
    // The shape joins the colour in the key because colours repeat beyond ten classes. path_of
    // finds a key's place in paths; the vector keeps the order of first use, which a map alone
    // would replace by the order of the keys.
    const std::string key = point.colour + char('0' + int(point.marker));
    auto [found, added] = path_of.try_emplace(key, paths.size());
    if (added) paths.push_back({point.colour, ""});
    paths[found->second].second +=
        marker_path(point.marker, panel.x(point.x), panel.y(point.y), 2.6);
  }
  for (const auto& [colour, data] : paths)
    svg.path(data, colour, 0.6);
  // The prototypes that stand for no pattern under the others, faded.
  for (bool faded : {true, false}) {
    for (const Point& point : prototypes) {
      if (point.faded != faded) continue;
      svg.marker(panel.x(point.x), panel.y(point.y), 5, point.marker, point.colour,
                 faded ? "#999999" : "#222222", 1, faded ? 0.3 : 1);
    }
  }

  // White, as these entries explain the kinds of mark; the colours have their own legend below.
  std::vector<LegendEntry> kinds = {{LegendEntry::Swatch::kDot, "#ffffff", "prototype"}};
  if (source.patterns != nullptr) {
    kinds.push_back({LegendEntry::Swatch::kFadedDot, "#ffffff", "unused prototype"});
    kinds.push_back({LegendEntry::Swatch::kSmallDot, "#555555", "pattern"});
  }
  const double used = draw_legend_column(svg, legend_x, kTop + 10, kinds);
  const double legend_top = kTop + 10 + used + 14;
  colouring.draw_legend(
      svg, {legend_x, legend_top, kLegendWidth, kPictureHeight - kMargin - legend_top});
  return svg.finish();
}

}  // namespace

std::optional<ImageShape> implied_image(int inputs, const std::vector<std::string>& names) {
  // The root is only a guess, which the product then checks: 784 gives 28 and passes, 50 gives 7
  // and fails because 49 is not 50. A single input is refused by the least side of 2.
  const int side = static_cast<int>(std::lround(std::sqrt(double(inputs))));
  if (side < 2 || side * side != inputs) return {};
  if (side >= 8) return ImageShape{side, side};
  // Ignores the case of ASCII letters, so Pixel12 and PX3 count too. rfind from position 0 tests
  // the start of the name alone.
  auto pixel = [](const std::string& name) {
    std::string lower;
    for (char c : name)
      lower.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    return lower.rfind("pixel", 0) == 0 || lower.rfind("px", 0) == 0;
  };
  // The sizes must agree first: all_of is true of an empty list, so without that test 16 nameless
  // inputs would pass as 4 by 4 pixels.
  if (names.size() == std::size_t(inputs) && std::all_of(names.begin(), names.end(), pixel)) {
    return ImageShape{side, side};
  }
  return {};
}

std::string prototype_picture(const PrototypeSource& source, std::vector<std::string>& notes) {
  const Colouring colouring(*source.weights, source.patterns,
                            source.labels != nullptr ? &source.labels->classes : nullptr);
  // Images leave notes untouched, as weights of inf or nan have a colour of their own there.
  if (source.image) return image_picture(source, colouring);
  return points_picture(source, colouring, notes);
}

}  // namespace qnet::plot
