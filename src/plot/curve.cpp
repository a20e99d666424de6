/*
 * Shows the figures of training runs against the pass count, as an SVG picture or as CSV. A Series
 * wraps one figure of a status line as a function that may give no value, so the search for
 * ranges, the drawing and the CSV all use the same six accessors. curve_picture draws title and
 * legend first, since the legend's height decides where the panels begin, and takes the ticks from
 * all runs together so that they can share axes. Each panel then gets its axes, the marks of rate
 * changes and the curves on top. A run keeps the colour of its index in the vector, in the legend
 * and the panels alike.
 */
#include "plot/curve.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "plot/chart.h"
#include "plot/svg.h"

namespace qnet::plot {
namespace {

// With more points than this the markers would hide the lines.
constexpr std::size_t kMostMarkedPoints = 20;
constexpr double kMargin = 16;
constexpr double kPanelGap = 34;
// Where draw_curve_legend starts trying; it lists fewer when the names take more than
// kMostLegendRows rows.
constexpr std::size_t kMostListedRuns = 20;
constexpr int kMostLegendRows = 4;

using Figure = std::function<std::optional<double>(const StatusLine&)>;

struct Series {
  Figure figure;
  // Decides only the look, a dashed line with hollow markers; the values come from `figure` alone,
  // which is why the CSV can leave it false.
  bool test = false;
};

std::optional<double> training_tolerance(const StatusLine& line) {
  return line.training.right_by_tolerance;
}
std::optional<double> training_maximum(const StatusLine& line) {
  return line.training.right_by_maximum;
}
std::optional<double> training_error(const StatusLine& line) {
  return line.training.error_per_unit;
}
// A status line without test figures gives no value rather than 0, so the curve shows a gap there
// and the CSV an empty field.
std::optional<double> test_tolerance(const StatusLine& line) {
  if (!line.test) return {};
  return line.test->right_by_tolerance;
}
std::optional<double> test_maximum(const StatusLine& line) {
  if (!line.test) return {};
  return line.test->right_by_maximum;
}
std::optional<double> test_error(const StatusLine& line) {
  if (!line.test) return {};
  return line.test->error_per_unit;
}

// Skips missing values but passes on NaN and infinities, which the visitor has to expect. The
// visitor is copied, so one that gathers something must hold it by reference, as in extent_of.
template <typename Visit>
void for_each_value(const std::vector<LabelledRun>& runs, const std::vector<Series>& series,
                    Visit visit) {
  for (const LabelledRun& run : runs) {
    for (const StatusLine& line : run.run.lines) {
      for (const Series& one : series) {
        if (std::optional<double> value = one.figure(line)) visit(*value);
      }
    }
  }
}

// Starts inside out, so that the first finite value sets both ends. With no finite value `high`
// stays at minus infinity, and curve_picture tests that to leave out the error panel.
struct Extent {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  int not_finite = 0;
};

Extent extent_of(const std::vector<LabelledRun>& runs, const std::vector<Series>& series) {
  Extent extent;
  for_each_value(runs, series, [&](double value) {
    // Counted for the heading but kept out of the range: one infinite error would leave the axis
    // without a usable end.
    if (!std::isfinite(value)) {
      ++extent.not_finite;
      return;
    }
    extent.low = std::min(extent.low, value);
    extent.high = std::max(extent.high, value);
  });
  return extent;
}

// Needs at least one status line, or both ends stay infinite. Passes 10 to 100 start the axis at
// 0, since 10 is at most twice the span of 90; passes 1000 to 1100 do not, since 1000 is more than
// 200. Passes 1 to 3 also start at 0 and then ask for 3 steps, however many are wanted.
Ticks pass_ticks(const std::vector<LabelledRun>& runs, int wanted) {
  double first = std::numeric_limits<double>::infinity();
  double last = -first;
  for (const LabelledRun& run : runs) {
    for (const StatusLine& line : run.run.lines) {
      first = std::min(first, double(line.pass));
      last = std::max(last, double(line.pass));
    }
  }
  // The axis starts at 0 unless the runs start late (restored weights).
  if (first > 0 && first <= (last - first) * 2) first = 0;
  // Passes are whole: a few of them get a tick each, not halves.
  return nice_ticks(first, last, static_cast<int>(std::clamp(last - first, 1.0, double(wanted))));
}

Ticks percent_ticks(const std::vector<LabelledRun>& runs, const std::vector<Series>& series) {
  Extent extent = extent_of(runs, series);
  // Down to the next ten: a lowest value of 73.4 starts the axis at 70. When every value is 100,
  // or there is none and `low` is still infinite, this gives 100, and the next line makes it 90 so
  // that the axis has a length.
  double low = std::floor(std::min(extent.low, 100.0) / 10.0) * 10.0;
  if (low >= 100) low = 90;
  return nice_ticks(low, 100, 5);
}

using Points = std::vector<std::pair<double, double>>;

// A line of more points than the panel has pixels across, drawn as the same
// line would be: in each column of a pixel its first, lowest, highest and last
// point, so that a transcript of any length makes a picture of bounded size.
Points thinned(const Points& points) {
  // Up to two points for each unit of the picture's width are kept as they are; thinning would
  // save little there.
  if (points.size() <= 2 * kPictureWidth) return points;
  Points kept;
  std::size_t start = 0;
  while (start < points.size()) {
    // A column is a stretch of neighbouring points whose x has the same whole part: 100.2 and
    // 100.9 fall together, 101.0 starts the next.
    const double column = std::floor(points[start].first);
    std::size_t end = start;
    std::size_t lowest = start, highest = start;
    while (end < points.size() && std::floor(points[end].first) == column) {
      // Screen y grows downwards.
      if (points[end].second > points[lowest].second) lowest = end;
      if (points[end].second < points[highest].second) highest = end;
      ++end;
    }
    // Sorting the indices brings the points back into drawing order, and unique removes a point
    // picked for two reasons, such as the first that is also the lowest. A column keeps one to
    // four points.
    std::vector<std::size_t> picked = {start, lowest, highest, end - 1};
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    for (std::size_t i : picked)
      kept.push_back(points[i]);
    start = end;
  }
  return kept;
}

void draw_series(Svg& svg, const Panel& panel, const LabelledRun& run, const Series& series,
                 const std::string& colour) {
  // Judged by the whole run and not by the segment, so a long run broken by gaps does not show
  // markers on some of its parts.
  const bool marked = run.run.lines.size() <= kMostMarkedPoints;
  Points segment;
  // Draws what has gathered since the last gap and empties it for the next stretch. Gaps that
  // follow one another call it with no points.
  auto close_segment = [&] {
    segment = thinned(segment);
    svg.polyline(segment, colour, 2, series.test ? "6 4" : "");
    // A segment of a single point has no length and its line would not be seen, so it gets a
    // marker however long the run is.
    if (marked || segment.size() == 1) {
      for (const auto& [x, y] : segment) {
        if (series.test) {
          svg.circle(x, y, 3, "#ffffff", colour, 1.6);
        } else {
          svg.circle(x, y, 3, colour);
        }
      }
    }
    segment.clear();
  };
  for (const StatusLine& line : run.run.lines) {
    std::optional<double> value = series.figure(line);
    // A missing or non-finite figure ends the line here, so no stroke is drawn across passes for
    // which there is nothing to show.
    if (!value || !std::isfinite(*value)) {
      close_segment();
      continue;
    }
    segment.emplace_back(panel.x(double(line.pass)), panel.y(*value));
  }
  // The last stretch has no gap after it to close it.
  close_segment();
}

// A dotted line where a run went on with new rates, in the run's colour (grey
// where several runs did the same); the rates written beside it in the upper
// panels.
void draw_rate_changes(Svg& svg, const Panel& panel, const std::vector<LabelledRun>& runs,
                       bool labelled) {
  struct Mark {
    std::int64_t pass;
    std::string rates;
    std::string colour;
  };
  // Gathered over all runs before anything is drawn, because a mark's colour can still change when
  // a later run turns out to share it.
  std::vector<Mark> marks;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (const RateChange& change : runs[i].run.rate_changes) {
      // Both pass and rates have to agree: two runs that change to the same rates at pass 50 share
      // one grey line, while different rates at pass 50 give two marks at the same place.
      auto same = std::find_if(marks.begin(), marks.end(), [&](const Mark& mark) {
        return mark.pass == change.pass && mark.rates == change.rates;
      });
      if (same == marks.end()) {
        marks.push_back({change.pass, change.rates, category_colour(i)});
      } else {
        same->colour = "#555555";
      }
    }
  }
  const Area& area = panel.area();
  // So many that their labels would run together: lines alone.
  const bool room = labelled && marks.size() <= 8;
  for (std::size_t k = 0; k < marks.size(); ++k) {
    const double x = panel.x(double(marks[k].pass));
    svg.line(x, area.y, x, area.y + area.height, marks[k].colour, 1.2, "2 3");
    // Every second label stands 11 units higher, so that marks close together do not write over
    // each other.
    if (room) {
      // Near the foot, where the percentages seldom fall.
      svg.text(x + 3, area.y + area.height - 5 - 11 * double(k % 2), marks[k].rates, 10,
               Anchor::kStart, false, "#555");
    }
  }
}

void draw_panel(Svg& svg, const Panel& panel, const std::vector<LabelledRun>& runs,
                const std::vector<Series>& series, const std::string& heading,
                const std::string& x_label, bool rates_labelled) {
  panel.draw_axes(svg, heading, x_label);
  draw_rate_changes(svg, panel, runs, rates_labelled);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (const Series& one : series)
      draw_series(svg, panel, runs[i], one, category_colour(i));
  }
}

// Takes a plain function pointer, so a lambda passed here must not capture anything.
bool any_line(const std::vector<LabelledRun>& runs, bool (*has)(const StatusLine&)) {
  for (const LabelledRun& run : runs) {
    if (std::any_of(run.run.lines.begin(), run.run.lines.end(), has)) return true;
  }
  return false;
}

std::string picture_title(const std::vector<LabelledRun>& runs) {
  std::vector<std::string> names;
  for (const LabelledRun& run : runs) {
    const std::string& name = run.data_name.empty() ? run.transcript_label : run.data_name;
    // Several runs on the same data set name it once.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::string title = runs.size() == 1 ? "Learning curve of " : "Learning curves of ";
  std::string listed;
  for (const std::string& name : names)
    listed += (listed.empty() ? "" : ", ") + name;
  // A list too wide for the picture gives way to a count, and that is the number of runs, not of
  // the different names.
  if (text_width(title + listed, 16) > kPictureWidth - 2 * kMargin) {
    listed = std::to_string(runs.size()) + " runs";
  }
  return title + listed;
}

// The count covers training and test errors of all runs together, since the Extent is taken over
// both series.
std::string error_heading(const Extent& extent) {
  std::string heading = "error per output unit";
  if (extent.not_finite > 0) {
    heading += " (" + std::to_string(extent.not_finite) + " not finite, not drawn)";
  }
  return heading;
}

// Text goes out bare unless it holds a comma, a quote or a line end. Otherwise it is wrapped in
// quotes and each quote inside is doubled: a"b becomes "a""b".
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// A missing value is an empty field, which keeps it apart from a true 0. NaN is written by hand
// because to_chars may give it a sign. Called without a precision, to_chars writes the shortest
// text that reads back as the same double, and 64 characters hold it.
std::string csv_number(std::optional<double> value) {
  if (!value) return "";
  if (std::isnan(*value)) return "nan";
  char buffer[64];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, *value).ptr);
}

// The runs by colour, then the line of each set; the height used. Beyond a
// few rows the legend would crowd out the panels, and the colours repeat.
double draw_curve_legend(Svg& svg, const std::vector<LabelledRun>& runs, double top) {
  const double width = kPictureWidth - 2 * kMargin - kLeftRoom;
  std::vector<LegendEntry> sets = {{LegendEntry::Swatch::kLine, "#555555", "training set"}};
  if (any_line(runs, [](const StatusLine& line) { return bool(line.test); })) {
    sets.push_back({LegendEntry::Swatch::kDashedLine, "#555555", "test set"});
  }
  if (std::any_of(runs.begin(), runs.end(),
                  [](const LabelledRun& run) { return !run.run.rate_changes.empty(); })) {
    sets.push_back({LegendEntry::Swatch::kDottedLine, "#555555", "new rates (e)"});
  }
  // As many runs as a few rows hold, each name at most a third of the width,
  // and how many more there are.
  std::vector<LegendEntry> legend;
  // Starts with the longest list and drops one run at a time until the rows fit, building the
  // legend anew for each try. With 30 runs the first try lists 20 and adds "and 10 more runs".
  // When even one run does not fit, that last try is used as it is.
  for (std::size_t listed = std::min(runs.size(), kMostListedRuns); listed > 0; --listed) {
    legend.clear();
    for (std::size_t i = 0; i < listed; ++i) {
      legend.push_back({LegendEntry::Swatch::kLine, category_colour(i),
                        fit_text(runs[i].label, width / 3 - 40, 12, true)});
    }
    if (listed < runs.size()) {
      legend.push_back({LegendEntry::Swatch::kLine, "#ffffff",
                        "and " + std::to_string(runs.size() - listed) + " more runs"});
    }
    legend.insert(legend.end(), sets.begin(), sets.end());
    if (legend_rows(legend, width) <= kMostLegendRows) break;
  }
  return draw_legend_rows(svg, kMargin + kLeftRoom, top, width, legend);
}

}  // namespace

std::string curve_picture(const std::vector<LabelledRun>& runs) {
  const std::string title = picture_title(runs);
  Svg svg(title);
  svg.text(kPictureWidth / 2, 26, title, 16, Anchor::kMiddle, true);

  const double legend_top = 38;
  const double legend_height = draw_curve_legend(svg, runs, legend_top);

  const std::vector<Series> tolerance = {{training_tolerance, false}, {test_tolerance, true}};
  const std::vector<Series> maximum = {{training_maximum, false}, {test_maximum, true}};
  const std::vector<Series> error = {{training_error, false}, {test_error, true}};

  // Two rows of panels: the percentages above, the error below, the pass
  // count across; the upper row a little taller.
  const double top = legend_top + legend_height + 8 + kHeadingRoom;
  const double left = kMargin + kLeftRoom;
  const double full_width = kPictureWidth - kMargin - left;
  // No panel is left empty: when no error is finite, the percentages take
  // the whole height and their heading says why the errors are missing.
  const Extent errors = extent_of(runs, error);
  const bool with_errors = std::isfinite(errors.high);
  // The height that goes to headings, tick labels and gaps rather than to the panels. It has to
  // match the way lower_top is reckoned below, or the panels would run over each other or out of
  // the picture.
  const double rooms =
      with_errors ? kTickLabelRoom + kPanelGap + kHeadingRoom + kTickLabelRoom + kAxisLabelRoom
                  : kTickLabelRoom + kAxisLabelRoom;
  const double both = kPictureHeight - kMargin + 4 - top - rooms;
  // Of 300 units the upper row gets 162 and the lower 138.
  const double upper_height = with_errors ? both * 0.54 : both;
  const double lower_height = both - upper_height;
  // Only the lowest row of panels names the axis.
  const std::string upper_label = with_errors ? "" : "pass";
  const std::string tolerance_heading =
      with_errors ? "% right by the tolerance"
                  : "% right by the tolerance (the error per output unit: never finite)";

  // One scale for both upper panels, from the values of all four series, so that a height means
  // the same percentage in each.
  const Ticks percents = percent_ticks(runs, {tolerance[0], tolerance[1], maximum[0], maximum[1]});
  if (any_line(runs, [](const StatusLine& line) { return bool(line.training.right_by_maximum); })) {
    // The room for the second panel's tick labels comes off first, and the panels share the rest
    // equally.
    const double half = (full_width - kLeftRoom) / 2;
    const Ticks passes = pass_ticks(runs, 5);
    Panel by_tolerance({left, top, half, upper_height}, passes, percents);
    Panel by_maximum({left + half + kLeftRoom, top, half, upper_height}, passes, percents);
    draw_panel(svg, by_tolerance, runs, tolerance, "% right by the tolerance", upper_label, true);
    draw_panel(svg, by_maximum, runs, maximum,
               with_errors ? "% right by the maximum" : "% right by the maximum (no error finite)",
               upper_label, true);
  } else {
    Panel by_tolerance({left, top, full_width, upper_height}, pass_ticks(runs, 8), percents);
    draw_panel(svg, by_tolerance, runs, tolerance, tolerance_heading, upper_label, true);
  }
  if (with_errors) {
    const double lower_top = top + upper_height + kTickLabelRoom + kPanelGap + kHeadingRoom;
    // The error axis starts at 0 to keep heights in proportion. When the finite errors are all 0
    // it ends at 1, as it would have no length otherwise.
    Panel by_error({left, lower_top, full_width, lower_height}, pass_ticks(runs, 8),
                   nice_ticks(0, errors.high > 0 ? errors.high : 1, 4));
    draw_panel(svg, by_error, runs, error, error_heading(errors), "pass", false);
  }
  return svg.finish();
}

std::string curve_csv(const std::vector<LabelledRun>& runs) {
  std::string csv =
      "transcript,run,pass,training_tolerance,training_maximum,training_error,"
      "test_tolerance,test_maximum,test_error,done\n";
  for (const LabelledRun& run : runs) {
    for (const StatusLine& line : run.run.lines) {
      // The transcript column holds the path as given, not the shortened label of the legend, and
      // the run number counts within that transcript, so the two together name a run.
      csv += csv_field(run.transcript) + "," + std::to_string(run.number) + "," +
             std::to_string(line.pass);
      // This order has to match the column names in the header above. Values that are not finite
      // are written too, unlike in the picture.
      for (const Series& series :
           {Series{training_tolerance}, Series{training_maximum}, Series{training_error},
            Series{test_tolerance}, Series{test_maximum}, Series{test_error}}) {
        csv.append(",").append(csv_number(series.figure(line)));
      }
      csv += line.done ? ",yes\n" : ",no\n";
    }
  }
  return csv;
}

}  // namespace qnet::plot
