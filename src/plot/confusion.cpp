/*
 * Reads the confusion matrix out of a text report and draws it as a grid of shaded cells.
 * read_confusion finds the heading, cuts out the lines up to the next empty one, has the CSV
 * parser split them and copies labels and counts into a Confusion, which confusion_picture then
 * lays out and draws. Reading needs QNET_PLOT_WITH_PREP; without it read_confusion returns false
 * whatever the report holds, while the drawing is compiled either way. The drawing divides by the
 * numbers of rows and columns and relies on the reader having refused a matrix without them.
 */
#include "plot/confusion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "plot/prototype_colours.h"
#include "plot/svg.h"

#ifdef QNET_PLOT_WITH_PREP
#include "prep/csv_table.h"
#include "prep/error.h"
#endif

namespace qnet::plot {
namespace {

constexpr double kMargin = 16;
constexpr double kLegendWidth = 120;
// Keeps a matrix of two or three labels from filling the picture with huge squares.
constexpr double kLargestCell = 80;
constexpr int kShadeStops = 9;

#ifdef QNET_PLOT_WITH_PREP
// The whole field has to be a number from 0 up: "12" gives 12, while "", "1.5" and " 3" give
// nothing. "-0" parses as 0 and passes value < 0, so its first character is tested as well. A
// count beyond 64 bits is refused through ec.
std::optional<std::int64_t> count_of(const std::string& field) {
  std::int64_t value = 0;
  const char* end = field.data() + field.size();
  const auto result = std::from_chars(field.data(), end, value);
  if (field.empty() || result.ec != std::errc() || result.ptr != end || value < 0 ||
      field[0] == '-') {
    return std::nullopt;
  }
  return value;
}

#endif

std::string percent(double share) {
  // One decimal, but none at 0 and from 99.95 up, where one decimal would round to 100.0: a share
  // of 0.934 reads 93.4%, one of 0.9996 reads 100%.
  return format_number(share * 100, share * 100 >= 99.95 || share == 0 ? 0 : 1) + "%";
}

}  // namespace

bool read_confusion(std::string_view report, const std::string& name, Confusion& confusion,
                    std::string& error) {
  // The heading's line, then the lines up to an empty one.
  std::size_t start = 0;
  // Counted from 1, so 0 can mean that no heading was found. Later it is the base for the line
  // numbers in messages.
  int heading_line = 0;
  for (int line = 1; start < report.size(); ++line) {
    std::size_t end = report.find('\n', start);
    if (end == std::string_view::npos) end = report.size();
    std::string_view text = report.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    start = end + 1;
    if (text == kConfusionHeading) {
      heading_line = line;
      break;
    }
  }
  if (heading_line == 0) {
    error = name + ": no confusion matrix (no line \"" + std::string(kConfusionHeading) + "\")";
    return false;
  }
  std::size_t stop = start;
  while (stop < report.size()) {
    std::size_t end = report.find('\n', stop);
    if (end == std::string_view::npos) end = report.size();
    const std::string_view text = report.substr(stop, end - stop);
    // In a report with CRLF line ends an empty line still holds its "\r".
    if (text.empty() || text == "\r") break;
    stop = end + 1;
  }
  // When the last line has no newline, start and stop end up one past the report's size. Both are
  // clamped, as substr throws for a start beyond the end.
  const std::string block(
      report.substr(std::min(start, report.size()),
                    std::min(stop, report.size()) - std::min(start, report.size())));
  auto at = [&](int line, const std::string& what) {
    return name + ":" + std::to_string(heading_line + line) + ": " + what;
  };
  if (block.empty()) {
    error = at(1, "the confusion matrix is empty");
    return false;
  }
#ifdef QNET_PLOT_WITH_PREP
  prep::CsvTable table;
  // Named so that a message's line can be told from the rest and moved to
  // the report's own numbering.
  const std::string block_name = "\x01";
  try {
    table = prep::parse_csv(block, block_name, ',');
  } catch (const prep::PrepError& failure) {
    std::string message = failure.what();
    int line = 1;
    // A message of the form "name:3: text" is taken apart here: atoi reads the 3 and stops at the
    // second colon, and the text starts two characters after that colon. A message without the
    // prefix is kept whole and placed on the block's first line.
    if (message.rfind(block_name + ":", 0) == 0) {
      const std::size_t colon = message.find(':', block_name.size() + 1);
      line = std::atoi(message.c_str() + block_name.size() + 1);
      message = colon == std::string::npos ? message : message.substr(colon + 2);
    }
    error = at(line, message);
    return false;
  }
  std::vector<prep::CsvRecord> records = table.records();
  std::vector<std::string> header = table.header;
  // Labels that are numbers make the header look like data.
  if (!table.has_header) {
    // The header is then the first record and has to leave the rows; left in, its labels would be
    // read as counts.
    header = records.front().fields;
    records.erase(records.begin());
  }
  // Starts afresh so that nothing of an earlier matrix remains. A failure further down leaves it
  // partly filled, so use it only after a result of true.
  confusion = Confusion{};
  // The first header field is the corner above the row labels: ",a,b" gives the columns a and b.
  confusion.predicted.assign(header.begin() + 1, header.end());
  if (confusion.predicted.empty()) {
    error = at(1, "the header names no predicted label");
    return false;
  }
  if (records.empty()) {
    error = at(1, "no line for a true label follows the header");
    return false;
  }
  for (const prep::CsvRecord& record : records) {
    confusion.truth.push_back(record.fields[0]);
    std::vector<std::int64_t>& row = confusion.counts.emplace_back();
    for (std::size_t k = 1; k < record.fields.size(); ++k) {
      const std::optional<std::int64_t> count = count_of(record.fields[k]);
      if (!count) {
        // Cut to 40 bytes, so that a garbled report cannot flood the message.
        error = at(record.line, "not a count: " + record.fields[k].substr(0, 40));
        return false;
      }
      row.push_back(*count);
    }
  }
  return true;
#else
  (void)confusion;
  error = name +
          ": this qnet-plot was built without a CSV reader (libcsv), so it draws no "
          "confusion matrix";
  return false;
#endif
}

// The rows are summed before anything is drawn, as a cell's shade is its share of its row. Right
// answers are found by comparing label texts, not positions, so the two label lists may differ in
// order or length. A true label that is no column adds to the total but never to the right ones.
// Each row of counts needs an entry for every column.
std::string confusion_picture(const Confusion& confusion, const std::string& title_name,
                              const std::string& report_name) {
  const std::size_t columns = confusion.predicted.size();
  const std::size_t rows = confusion.truth.size();
  std::int64_t total = 0, right = 0;
  std::vector<std::int64_t> row_totals(rows, 0);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      const std::int64_t count = confusion.counts[r][c];
      row_totals[r] += count;
      total += count;
      if (confusion.truth[r] == confusion.predicted[c]) right += count;
    }
  }
  const std::string title = "Confusion matrix of " + title_name;
  Svg svg(title);
  svg.text(kPictureWidth / 2, 26, title, 16, Anchor::kMiddle, true);
  std::string subtitle =
      report_name + ": " + std::to_string(total) + " pattern" + (total == 1 ? "" : "s");
  if (total > 0) subtitle += ", " + percent(double(right) / double(total)) + " right";
  subtitle += "; a cell's shade is its share of the true label's patterns";
  const double room = kPictureWidth - 2 * kMargin;
  svg.text(kPictureWidth / 2, 44, fit_text(subtitle, room, 12), 12, Anchor::kMiddle, false, "#555");

  // Room for the labels: beside the rows, and above the columns slanted.
  double widest_row = 0, widest_column = 0;
  for (const std::string& label : confusion.truth)
    widest_row = std::max(widest_row, text_width(label, 11));
  for (const std::string& label : confusion.predicted)
    widest_column = std::max(widest_column, text_width(label, 11));
  const double row_room = std::min(widest_row, 150.0) + 8;
  // The column labels are turned by 45 degrees, so a text 100 wide rises about 71, its width times
  // the sine of the angle.
  const double column_room = std::min(widest_column, 110.0) * 0.71 + 10;
  constexpr double kHeadingY = 68;
  double left = kMargin + 18 + row_room;
  const double top = kHeadingY + 8 + column_room;
  const double width = kPictureWidth - kMargin - kLegendWidth - left;
  const double height = kPictureHeight - kMargin - top;
  // Cells are square, so the tighter of the two directions sets the side, up to the cap.
  const double cell = std::min({width / double(columns), height / double(rows), kLargestCell});
  // A small matrix in the middle of its room.
  left += (width - cell * double(columns)) / 2;
  const double label_size = std::clamp(cell * 0.8, 5.0, 11.0);
  // Labels every so many cells when the cells are smaller than the text.
  const std::size_t label_step = std::max<std::size_t>(1, std::size_t(std::ceil(6.0 / cell)));

  svg.text(left + cell * double(columns) / 2, kHeadingY, "predicted label", 12, Anchor::kMiddle,
           true);
  const double middle_y = top + cell * double(rows) / 2;
  svg.turned_text(left - row_room - 10, middle_y, "true label", 12, -90, Anchor::kMiddle, true);
  for (std::size_t c = 0; c < columns; c += label_step) {
    const double x = left + cell * (double(c) + 0.5);
    svg.turned_text(x + label_size * 0.35, top - 5,
                    fit_text(confusion.predicted[c], 110, label_size), label_size, -45);
  }
  for (std::size_t r = 0; r < rows; r += label_step) {
    svg.text(left - 6, top + cell * (double(r) + 0.5) + label_size * 0.35,
             fit_text(confusion.truth[r], 150, label_size), label_size, Anchor::kEnd);
  }
  const double count_size = std::min(12.0, cell * 0.4);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      const std::int64_t count = confusion.counts[r][c];
      // A row without patterns has no shares; 0 gives it the lightest shade and avoids a division
      // by zero.
      const double share = row_totals[r] > 0 ? double(count) / double(row_totals[r]) : 0;
      const double x = left + cell * double(c);
      const double y = top + cell * double(r);
      svg.rect(x, y, cell, cell, blue_colour(share), "#ffffff", cell > 8 ? 1 : 0.3);
      const std::string text = std::to_string(count);
      // A count is left out when it would be too small or too wide to read; the size of 6 is
      // reached with cells of 15 units.
      if (count_size >= 6 && text_width(text, count_size) <= cell - 3) {
        svg.text(x + cell / 2, y + cell / 2 + count_size * 0.35, text, count_size, Anchor::kMiddle,
                 false, share > 0.5 ? "#ffffff" : "#222");
      }
    }
  }
  // The right answers: where the true label is the predicted one.
  for (std::size_t r = 0; r < rows; ++r) {
    // A second pass over the grid, because a cell drawn after a frame would cover the half of its
    // stroke that lies in that cell.
    for (std::size_t c = 0; c < columns; ++c) {
      if (confusion.truth[r] == confusion.predicted[c]) {
        svg.rect(left + cell * double(c), top + cell * double(r), cell, cell, "none", "#222",
                 cell > 8 ? 1.5 : 0.6);
      }
    }
  }
  std::vector<std::string> shades;
  // Dividing by one less than the number of stops makes the shades run from 0 to 1 with both ends
  // included, the same range as the shares of the cells.
  for (int i = 0; i < kShadeStops; ++i)
    shades.push_back(blue_colour(double(i) / (kShadeStops - 1)));
  Scale scale;
  scale.low = 0;
  scale.high = 100;
  draw_scale_legend(svg, left + cell * double(columns) + 30, top, "% of the row", scale, shades);
  return svg.finish();
}

}  // namespace qnet::plot
