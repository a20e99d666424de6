// Pictures for the companion program qnet-plot: a small SVG writer and the
// pieces every chart shares (numbers in the "C" locale, colours, nice ticks).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qnet::plot {

// Pictures are made for this size; a viewer may scale them.
constexpr double kPictureWidth = 800;
constexpr double kPictureHeight = 500;

// A number for an SVG attribute or a label: at most `decimals` digits after the
// point, trailing zeros dropped, always with a decimal point, never with a
// thousands separator.
std::string format_number(double value, int decimals = 2);

// Text fit for an XML attribute or element, whatever its bytes: the five
// special characters escaped; control characters, bytes that are not UTF-8
// and characters that XML or text do not allow (surrogates, U+FFFE) each
// replaced by '?'.
std::string xml_text(std::string_view text);

// A rough width of a label in the generic sans-serif family, for layout.
double text_width(std::string_view text, double font_size);
// The text, or as much of it as fits the width with an ellipsis: its start
// followed by one, or with `keep_end` one followed by its end.
std::string fit_text(const std::string& text, double width, double font_size,
                     bool keep_end = false);

// Distinct colours for runs and output units; the list repeats after its end.
std::string category_colour(std::size_t index);
constexpr std::size_t kCategoryColours = 10;

// The shape of a point's mark; with the colour it tells classes apart beyond
// the colours alone.
enum class Marker { kCircle, kSquare, kTriangle, kDiamond, kTriangleDown };
constexpr std::size_t kMarkers = 5;
struct ClassStyle {
  std::string colour;
  Marker marker = Marker::kCircle;
};
// Class `index` (from 0): the ten colours with circles, then with squares,
// and so on; distinct for the first fifty.
ClassStyle class_style(std::size_t index);
// Path data for a mark of about the area of a circle of radius r at (x, y).
std::string marker_path(Marker marker, double x, double y, double r);
// From dark blue through green to yellow as t goes from 0 to 1.
std::string ramp_colour(double t);
// White for t = 0 to black for t = 1.
std::string grey_colour(double t);
// White for t = 0 to dark blue for t = 1.
std::string blue_colour(double t);

// Ticks at a step of 1, 2 or 5 times a power of ten that cover [low, high].
struct Ticks {
  double low = 0;
  double high = 1;
  double step = 1;
  int decimals = 0;
  std::vector<double> values;
};
Ticks nice_ticks(double low, double high, int wanted);

enum class Anchor { kStart, kMiddle, kEnd };

class Svg {
 public:
  Svg(std::string_view title, double width = kPictureWidth, double height = kPictureHeight);

  void rect(double x, double y, double w, double h, std::string_view fill,
            std::string_view stroke = "none", double stroke_width = 1);
  void line(double x1, double y1, double x2, double y2, std::string_view stroke, double width = 1,
            std::string_view dash = "");
  void polyline(const std::vector<std::pair<double, double>>& points, std::string_view stroke,
                double width, std::string_view dash = "");
  void circle(double x, double y, double r, std::string_view fill, std::string_view stroke = "none",
              double stroke_width = 1, double opacity = 1);
  void marker(double x, double y, double r, Marker marker, std::string_view fill,
              std::string_view stroke = "none", double stroke_width = 1, double opacity = 1);
  // One path of many marks (marker_path), which keeps thousands of points small.
  void path(std::string_view data, std::string_view fill, double opacity = 1);
  void text(double x, double y, std::string_view text, double size = 12,
            Anchor anchor = Anchor::kStart, bool bold = false, std::string_view fill = "#222");
  // Text turned by `angle` degrees (negative: counter-clockwise) about (x, y).
  void turned_text(double x, double y, std::string_view text, double size, double angle,
                   Anchor anchor = Anchor::kStart, bool bold = false);
  // A vertical bar that runs from `bottom_colour` up to `top_colour` through
  // the colours between, for a legend of a continuous scale.
  void colour_bar(double x, double y, double w, double h, const std::vector<std::string>& colours);
  // Raw markup, for the few elements the methods above do not cover.
  void raw(std::string_view markup) { body_.append(markup); }

  std::string finish() const;

 private:
  std::string head_;
  std::string body_;
  int gradients_ = 0;
};

}  // namespace qnet::plot
