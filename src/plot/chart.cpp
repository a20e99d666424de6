/*
 * Draws the axes of a plotting area and lays out legends in rows, in a column or in a grid. Panel
 * turns data values into drawing coordinates and places its own grid lines and tick labels by the
 * same mapping. The legend layouts share one routine for drawing an entry, and those that draw
 * return the height they used, so that a caller can place what comes below. The grid tries ever
 * tighter layouts before it leaves entries out.
 */
#include "plot/chart.h"

#include <algorithm>
#include <numeric>

namespace qnet::plot {
namespace {

constexpr double kLegendFont = 12;
constexpr double kLegendRow = 18;
constexpr double kSwatchWidth = 22;
constexpr double kSwatchGap = 5;
constexpr double kEntryGap = 16;

// Here x is the swatch's left edge and y its middle height. Dots and squares are centred in the
// width a line takes, so labels start at the same distance whatever the swatch.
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
    case Swatch::kDottedLine:
      svg.line(x, y, x + kSwatchWidth, y, entry.colour, 1.2, "2 3");
      break;
    case Swatch::kDot:
      svg.marker(middle, y, 5, entry.marker, entry.colour, "#222", 1);
      break;
    case Swatch::kFadedDot:
      svg.circle(middle, y, 5, entry.colour, "#999999", 1, 0.3);
      break;
    case Swatch::kRing:
      svg.circle(middle, y, 3.5, "#ffffff", entry.colour, 1.8);
      break;
    case Swatch::kSquare:
      if (entry.marker == Marker::kCircle) {
        svg.rect(middle - 6, y - 6, 12, 12, entry.colour, "#444", 0.5);
      } else {
        svg.marker(middle, y, 6, entry.marker, entry.colour, "#444", 0.5);
      }
      break;
    case Swatch::kSmallDot:
      svg.marker(middle, y, 3, entry.marker, entry.colour, "none", 1, 0.6);
      break;
  }
}

// Must add up the same parts as draw_entry, since the row layouts place the next entry by this
// width.
double entry_width(const LegendEntry& entry, double font = kLegendFont) {
  return kSwatchWidth + kSwatchGap + text_width(entry.label, font);
}

void draw_entry(Svg& svg, double x, double y, const LegendEntry& entry, double font = kLegendFont) {
  draw_swatch(svg, x, y, entry);
  svg.text(x + kSwatchWidth + kSwatchGap, y + 4, entry.label, font);
}

}  // namespace

// Linear and not clamped: a value outside the ticks' range lands outside the area. The range must
// not be empty, as its length is the divisor. With the area at 50, 200 wide, and ticks from 0 to
// 10, the value 2.5 gives 100.
double Panel::x(double value) const {
  return area_.x + (value - x_.low) / (x_.high - x_.low) * area_.width;
}

// SVG's y grows downwards, so the distance is taken from the bottom edge: with the area at 20, 100
// high, and a range of 0 to 1, the value 0.25 gives 95.
double Panel::y(double value) const {
  return area_.y + area_.height - (value - y_.low) / (y_.high - y_.low) * area_.height;
}

void Panel::draw_axes(Svg& svg, const std::string& heading, const std::string& x_label) const {
  const double bottom = area_.y + area_.height;
  const double right = area_.x + area_.width;
  // The background goes first and the frame last, because later SVG shapes cover earlier ones: the
  // fill would hide the grid, and the grid's ends would cross the frame.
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

// Has to break rows by the same rule as draw_legend_rows, or the space set aside would not match
// what is drawn. For a width of 200 and three entries of 80, the second ends at 176 and the third
// would end at 272, so there are 2 rows.
int legend_rows(const std::vector<LegendEntry>& entries, double width) {
  int rows = entries.empty() ? 0 : 1;
  double at = 0;
  for (const LegendEntry& entry : entries) {
    const double needed = entry_width(entry);
    if (at > 0 && at + needed > width) {
      at = 0;
      ++rows;
    }
    at += needed + kEntryGap;
  }
  return rows;
}

double draw_legend_rows(Svg& svg, double x, double y, double width,
                        const std::vector<LegendEntry>& entries) {
  if (entries.empty()) return 0;
  double at = x;
  double row = y + kLegendRow / 2;
  for (const LegendEntry& entry : entries) {
    const double needed = entry_width(entry);
    // An entry wider than the whole width stays on the row it starts; without the first test it
    // would leave an empty row above it.
    if (at > x && at + needed > x + width) {
      at = x;
      row += kLegendRow;
    }
    draw_entry(svg, at, row, entry);
    at += needed + kEntryGap;
  }
  // From the middle of the last row to its lower edge: two rows give 27 + 9 = 36.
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

namespace {

struct GridLayout {
  double row, font;
};

// The entries column by column, `rows` to a column; the height used.
double draw_columns(Svg& svg, const Area& area, std::vector<LegendEntry> entries, std::size_t rows,
                    std::size_t columns, const GridLayout& layout) {
  const double column_width = area.width / static_cast<double>(columns);
  // Half an entry gap stays free at the right of each column: 200 in two columns leaves 100 - 22 -
  // 5 - 8 = 65 for a label.
  const double room = column_width - kSwatchWidth - kSwatchGap - kEntryGap / 2;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    LegendEntry& entry = entries[k];
    // The list was passed by value, so cutting labels here does not touch the caller's entries.
    entry.label = fit_text(entry.label, room, layout.font);
    // Needs at least one row, as rows is the divisor. With 4 rows, entry 6 goes to the second
    // column, third from the top.
    draw_entry(svg, area.x + static_cast<double>(k / rows) * column_width,
               area.y + layout.row / 2 + static_cast<double>(k % rows) * layout.row, entry,
               layout.font);
  }
  return static_cast<double>(std::min(entries.size(), rows)) * layout.row;
}

}  // namespace

double draw_legend_grid(Svg& svg, const Area& area, const std::vector<LegendEntry>& entries,
                        const std::vector<double>& weight) {
  if (entries.empty()) return 0;
  const std::size_t count = entries.size();
  double widest = 0;
  for (const LegendEntry& entry : entries)
    widest = std::max(widest, entry_width(entry));
  // Closer rows and smaller text first, then more columns; then labels cut
  // short in columns still wide enough to tell them apart; then fewer entries.
  constexpr GridLayout kLayouts[] = {{kLegendRow, kLegendFont}, {15, 11}, {13, 10}};
  constexpr GridLayout kLast = kLayouts[std::size(kLayouts) - 1];
  constexpr double kNarrowest = kSwatchWidth + kSwatchGap + 44;
  auto column_width = [&](const GridLayout& layout) {
    return widest * layout.font / kLegendFont + kEntryGap / 2;
  };
  // All three layouts are tried at the full column width before any is tried with narrower
  // columns, so smaller text is preferred to narrower columns.
  for (bool whole : {true, false}) {
    for (const GridLayout& layout : kLayouts) {
      const auto rows = static_cast<std::size_t>(area.height / layout.row);
      // An area lower than one row would otherwise make the next line divide by zero.
      if (rows == 0) continue;
      // Rounded up: 10 entries in rows of 4 need 3 columns.
      const std::size_t columns = (count + rows - 1) / rows;
      const double wanted =
          whole ? column_width(layout) : std::min(column_width(layout), kNarrowest);
      // One column always fits, its labels cut short.
      if (columns > 1 && static_cast<double>(columns) * wanted > area.width + kEntryGap / 2) {
        continue;
      }
      return draw_columns(svg, area, entries, rows, columns, layout);
    }
  }
  // Too many: as many columns as fit, and a last line across them saying how
  // many are left out.
  const auto rows = std::max<std::size_t>(1, static_cast<std::size_t>(area.height / kLast.row) - 1);
  // One row was held back for the closing line: a height of 100 holds 7 rows of 13, so 6 take
  // entries. At least one row and one column remain however small the area is.
  const std::size_t columns = std::max<std::size_t>(
      1, static_cast<std::size_t>(area.width / std::min(column_width(kLast), kNarrowest)));
  const std::size_t shown = std::min(count, rows * columns);
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  // Weights whose number differs from the entries', such as the default empty list, are ignored
  // and the first entries stay. The stable sort lets the earlier entry win a tie.
  if (weight.size() == count) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return weight[a] > weight[b]; });
  }
  order.resize(shown);
  // Weight decides which entries stay, not where they stand. Weights 3, 1, 5 with two shown pick
  // entries 2 and 0, which are then drawn as 0 and 2.
  std::sort(order.begin(), order.end());
  std::vector<LegendEntry> kept;
  for (std::size_t k : order)
    kept.push_back(entries[k]);
  const double used = draw_columns(svg, area, kept, rows, columns, kLast);
  svg.text(area.x, area.y + used + kLast.row / 2 + 4,
           "and " + std::to_string(count - shown) + " more", kLast.font);
  return used + kLast.row;
}

}  // namespace qnet::plot
