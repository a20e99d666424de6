/*
 * Builds an SVG document as text, with the colours, mark outlines, tick steps and text fitting
 * that pictures need. An Svg fixes its head when it is made; drawing calls append elements to
 * body_, and finish joins the two with the closing tag, so what is drawn later covers what was
 * drawn before. Coordinates pass through format_number and visible text through xml_text, which
 * keeps a nan or a stray byte in a name out of the document.
 */
#include "plot/svg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace qnet::plot {
namespace {

constexpr std::string_view kFontFamily = "sans-serif";

struct Rgb {
  double r, g, b;
};

std::string hex_colour(Rgb colour) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "#";
  for (double channel : {colour.r, colour.g, colour.b}) {
    // Clamped before rounding, so that both digits stay within the table: 140 is 8 * 16 + 12 and
    // gives 8c.
    int value = static_cast<int>(std::lround(std::clamp(channel, 0.0, 255.0)));
    text.push_back(kDigits[value / 16]);
    text.push_back(kDigits[value % 16]);
  }
  return text;
}

// The length of the well-formed UTF-8 sequence that starts the text, or 0
// (overlong forms, surrogates and code points beyond U+10FFFF are not); with
// `allowed` set when XML allows the character and it is meant for text:
// controls and the non-characters (U+FDD0 to U+FDEF, and the last two of
// every plane) are not.
std::size_t utf8_length(std::string_view text, bool& allowed) {
  // The text must not be empty. `allowed` is left as it was when the result is 0, so the caller
  // sets it beforehand.
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    allowed = lead >= 0x20 && lead != 0x7F;
    return 1;
  }
  const std::size_t length = lead >= 0xC2 && lead < 0xE0   ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
  if (length == 0 || length > text.size()) return 0;
  // The shift leaves the lead byte's own bits: five, four or three for lengths 2, 3 and 4. The
  // bytes C3 A9 give 3, then 3 * 64 + 0x29 = 0xE9.
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  // The least code point that needs each length, indexed by the length. E0 80 80 decodes to 0,
  // below 0x800, and is refused as overlong.
  constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  allowed = code >= 0xA0 && !(code >= 0xFDD0 && code <= 0xFDEF) && (code & 0xFFFE) != 0xFFFE;
  return length;
}

std::string attribute(std::string_view name, double value) {
  return std::string(" ").append(name).append("=\"").append(format_number(value)).append("\"");
}

std::string attribute(std::string_view name, std::string_view value) {
  return std::string(" ").append(name).append("=\"").append(xml_text(value)).append("\"");
}

std::string stroke_attributes(std::string_view stroke, double width, std::string_view dash) {
  std::string text = attribute("stroke", stroke) + attribute("stroke-width", width);
  if (!dash.empty()) text += attribute("stroke-dasharray", dash);
  return text;
}

}  // namespace

std::string format_number(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  // Room for the largest double, which has 309 digits before the point, with a sign, the point and
  // up to 89 decimals. to_chars ignores the locale, so the point is never a comma, and it writes
  // no final zero byte.
  char buffer[400];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  // Zeros are cut only behind a point, or 100 would become 1. With two decimals, 2.50 becomes 2.5
  // and 3.00 becomes 3.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0')
      text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // A small negative value such as -0.001 rounds to -0.00 and has been cut to -0 by now.
  if (text == "-0") text = "0";
  return text;
}

std::string xml_text(std::string_view text) {
  std::string escaped;
  while (!text.empty()) {
    const char c = text[0];
    bool allowed = false;
    std::size_t length = utf8_length(text, allowed);
    // A malformed byte has length 0 and must count as 1, or the loop would not advance. A
    // well-formed character that is not allowed, a tab or line break among them, is replaced whole
    // by a single question mark.
    if (length == 0 || !allowed) {
      escaped.push_back('?');
      length = std::max<std::size_t>(length, 1);
    } else if (c == '&') {
      escaped.append("&amp;");
    } else if (c == '<') {
      escaped.append("&lt;");
    } else if (c == '>') {
      escaped.append("&gt;");
    } else if (c == '"') {
      escaped.append("&quot;");
    } else if (c == '\'') {
      escaped.append("&apos;");
    } else {
      escaped.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return escaped;
}

double text_width(std::string_view text, double font_size) {
  std::size_t characters = 0;
  for (char c : text) {
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes. The width is an estimate
    // from an average of 0.56 of the font size: ten characters at size 12 make 67.2.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  return static_cast<double>(characters) * font_size * 0.56;
}

std::string fit_text(const std::string& label, double width, double font, bool keep_end) {
  if (text_width(label, font) <= width) return label;
  // Whole UTF-8 sequences only: a cut falls before a lead byte.
  auto lead = [&](std::size_t i) { return (static_cast<unsigned char>(label[i]) & 0xC0) != 0x80; };
  // Keeps two average characters free for the ellipsis. At width 100 and size 12, 14 characters
  // (94.08) fit uncut; a longer label keeps 12, as 86.56 is left. If the room is negative, only
  // the ellipsis remains.
  const double room = width - 2 * font * 0.56;
  if (keep_end) {
    std::size_t start = label.size();
    while (start > 0 && text_width(std::string_view(label).substr(start - 1), font) <= room)
      --start;
    // Continuation bytes add no width, so the loop above can stop inside the character that did
    // not fit; its tail is dropped here.
    while (start < label.size() && !lead(start))
      ++start;
    return "\u2026" + label.substr(start);
  }
  std::size_t end = 0;
  while (end < label.size() && text_width(std::string_view(label).substr(0, end + 1), font) <= room)
    ++end;
  while (end > 0 && end < label.size() && !lead(end))
    --end;
  return label.substr(0, end) + "\u2026";
}

std::string category_colour(std::size_t index) {
  static constexpr std::array<std::string_view, 10> kColours = {
      "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
      "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};
  return std::string(kColours[index % kColours.size()]);
}

ClassStyle class_style(std::size_t index) {
  // The shape changes once the colours have run out: with ten colours, index 23 has colour 3 and
  // shape 2, both from 0.
  return {category_colour(index), static_cast<Marker>((index / kCategoryColours) % kMarkers)};
}

std::string marker_path(Marker marker, double x, double y, double r) {
  auto n = [](double value) { return format_number(value); };
  switch (marker) {
    case Marker::kCircle:
      // Two half circles from the leftmost point and back, since SVG draws nothing for an arc that
      // ends where it starts.
      return "M" + n(x - r) + " " + n(y) + "a" + n(r) + " " + n(r) + " 0 1 0 " + n(2 * r) + " 0a" +
             n(r) + " " + n(r) + " 0 1 0 " + n(-2 * r) + " 0z";
    case Marker::kSquare: {
      // Half the side of a square with the circle's area: (2 * 0.886)^2 is about 3.14. The
      // diamond's 1.25 comes close to the same area.
      const double h = r * 0.886;
      return "M" + n(x - h) + " " + n(y - h) + "h" + n(2 * h) + "v" + n(2 * h) + "h" + n(-2 * h) +
             "z";
    }
    case Marker::kDiamond: {
      const double h = r * 1.25;
      return "M" + n(x) + " " + n(y - h) + "l" + n(h) + " " + n(h) + " " + n(-h) + " " + n(h) +
             " " + n(-h) + " " + n(-h) + "z";
    }
    case Marker::kTriangle:
    case Marker::kTriangleDown: {
      // The distance from the centre to a corner of an equilateral triangle, whose height is 1.5 h
      // and side 1.732 h. As y grows downwards, s = 1 puts the tip above.
      const double h = r * 1.35;
      const double s = marker == Marker::kTriangle ? 1 : -1;
      return "M" + n(x) + " " + n(y - s * h) + "l" + n(h * 0.866) + " " + n(s * h * 1.5) + "h" +
             n(-h * 1.732) + "z";
    }
  }
  return "";
}

std::string ramp_colour(double t) {
  static constexpr std::array<Rgb, 5> kStops = {Rgb{68, 1, 84}, Rgb{59, 82, 139}, Rgb{33, 145, 140},
                                                Rgb{94, 201, 98}, Rgb{253, 231, 37}};
  // Written as a negation so that nan becomes 0 too.
  if (!(t > 0)) t = 0;
  if (t > 1) t = 1;
  const double position = t * (kStops.size() - 1);
  // Held to the last but one stop, so that t = 1 blends stops 3 and 4 with f = 1 instead of
  // reading past the end. For t = 0.6 the position is 2.4: two fifths of the way from stop 2 to
  // stop 3.
  const std::size_t below = std::min(static_cast<std::size_t>(position), kStops.size() - 2);
  const double f = position - static_cast<double>(below);
  const Rgb& a = kStops[below];
  const Rgb& b = kStops[below + 1];
  return hex_colour({a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f});
}

std::string grey_colour(double t) {
  if (!(t > 0)) t = 0;
  if (t > 1) t = 1;
  const double level = 255.0 * (1.0 - t);
  return hex_colour({level, level, level});
}

std::string blue_colour(double t) {
  if (!(t > 0)) t = 0;
  if (t > 1) t = 1;
  return hex_colour({247 + (8 - 247) * t, 251 + (48 - 251) * t, 255 + (107 - 255) * t});
}

Ticks nice_ticks(double low, double high, int wanted) {
  // Equal ends would give a step of 0, so they are spread: 5 becomes 4.5 to 5.5, and 0 becomes -1
  // to 1.
  if (!(high > low)) {
    const double pad = low == 0 ? 1 : std::fabs(low) * 0.1;
    low -= pad;
    high += pad;
  }
  const double raw = (high - low) / std::max(wanted, 1);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double fraction = raw / magnitude;
  // Rounds the raw step up to 1, 2, 5 or 10 times a power of ten. From 0 to 0.7 with 5 wanted, raw
  // is 0.14 and the fraction 1.4, so the step is 0.2 and the ticks run from 0 to 0.8.
  const double step = (fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10) * magnitude;
  Ticks ticks;
  ticks.step = step;
  // The small shift absorbs division error: 0.6 / 0.2 comes out just under 3, and without it floor
  // would give 2 and a needless extra tick.
  const double first = std::floor(low / step + 1e-9);
  const double last = std::ceil(high / step - 1e-9);
  ticks.low = first * step;
  ticks.high = last * step;
  // The decimals the step needs: 0.05 has a logarithm of about -1.3, so 2; steps of 1 or more need
  // none.
  ticks.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  // Multiplies instead of adding the step again and again, so that rounding errors do not pile up.
  for (double k = first; k <= last; ++k)
    ticks.values.push_back(k * step);
  return ticks;
}

Svg::Svg(std::string_view title, double width, double height) {
  head_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  head_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"" + attribute("width", width) +
           attribute("height", height) + " viewBox=\"0 0 " + format_number(width) + " " +
           format_number(height) + "\"" + attribute("font-family", kFontFamily) + ">\n";
  head_ += "<title>" + xml_text(title) + "</title>\n";
  // An opaque ground, so the picture reads the same on a dark page.
  head_ += "<rect x=\"0\" y=\"0\"" + attribute("width", width) + attribute("height", height) +
           " fill=\"#ffffff\"/>\n";
}

void Svg::rect(double x, double y, double w, double h, std::string_view fill,
               std::string_view stroke, double stroke_width) {
  body_ += "<rect" + attribute("x", x) + attribute("y", y) + attribute("width", w) +
           attribute("height", h) + attribute("fill", fill);
  if (stroke != "none") body_ += stroke_attributes(stroke, stroke_width, "");
  body_ += "/>\n";
}

void Svg::line(double x1, double y1, double x2, double y2, std::string_view stroke, double width,
               std::string_view dash) {
  body_ += "<line" + attribute("x1", x1) + attribute("y1", y1) + attribute("x2", x2) +
           attribute("y2", y2) + stroke_attributes(stroke, width, dash) + "/>\n";
}

void Svg::polyline(const std::vector<std::pair<double, double>>& points, std::string_view stroke,
                   double width, std::string_view dash) {
  // One point makes no line, so no element is written.
  if (points.size() < 2) return;
  body_ += "<polyline fill=\"none\" stroke-linejoin=\"round\"" +
           stroke_attributes(stroke, width, dash) + " points=\"";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) body_ += ' ';
    body_ += format_number(points[i].first) + "," + format_number(points[i].second);
  }
  body_ += "\"/>\n";
}

void Svg::circle(double x, double y, double r, std::string_view fill, std::string_view stroke,
                 double stroke_width, double opacity) {
  body_ += "<circle" + attribute("cx", x) + attribute("cy", y) + attribute("r", r) +
           attribute("fill", fill);
  if (stroke != "none") body_ += stroke_attributes(stroke, stroke_width, "");
  // Applies to the fill alone; the outline stays opaque, so a faded mark keeps its edge.
  if (opacity < 1) body_ += attribute("fill-opacity", opacity);
  body_ += "/>\n";
}

void Svg::marker(double x, double y, double r, Marker marker, std::string_view fill,
                 std::string_view stroke, double stroke_width, double opacity) {
  if (marker == Marker::kCircle) {
    circle(x, y, r, fill, stroke, stroke_width, opacity);
    return;
  }
  body_ += "<path" + attribute("d", marker_path(marker, x, y, r)) + attribute("fill", fill);
  if (stroke != "none") body_ += stroke_attributes(stroke, stroke_width, "");
  if (opacity < 1) body_ += attribute("fill-opacity", opacity);
  body_ += "/>\n";
}

void Svg::path(std::string_view data, std::string_view fill, double opacity) {
  if (data.empty()) return;
  body_ += "<path" + attribute("fill", fill);
  if (opacity < 1) body_ += attribute("fill-opacity", opacity);
  // The data goes in unescaped, so it must be plain path data such as marker_path returns.
  body_.append(" d=\"").append(data).append("\"/>\n");
}

void Svg::text(double x, double y, std::string_view content, double size, Anchor anchor, bool bold,
               std::string_view fill) {
  body_ += "<text" + attribute("x", x) + attribute("y", y) + attribute("font-size", size) +
           attribute("fill", fill);
  if (anchor == Anchor::kMiddle) body_ += " text-anchor=\"middle\"";
  if (anchor == Anchor::kEnd) body_ += " text-anchor=\"end\"";
  if (bold) body_ += " font-weight=\"bold\"";
  body_.append(">").append(xml_text(content)).append("</text>\n");
}

void Svg::turned_text(double x, double y, std::string_view content, double size, double angle,
                      Anchor anchor, bool bold) {
  body_ += "<text" + attribute("x", x) + attribute("y", y) + attribute("font-size", size) +
           " fill=\"#222\"";
  if (anchor == Anchor::kMiddle) body_ += " text-anchor=\"middle\"";
  if (anchor == Anchor::kEnd) body_ += " text-anchor=\"end\"";
  if (bold) body_ += " font-weight=\"bold\"";
  // Turns about the text's own anchor point, so x and y mean the same as in text. The angle is in
  // degrees, clockwise; -90 reads upwards.
  body_ += " transform=\"rotate(" + format_number(angle) + " " + format_number(x) + " " +
           format_number(y) + ")\">";
  body_.append(xml_text(content)).append("</text>\n");
}

void Svg::colour_bar(double x, double y, double w, double h,
                     const std::vector<std::string>& colours) {
  // Numbered within the document, as a second bar with the same id could be filled with the first
  // one's gradient.
  const std::string id = "scale" + std::to_string(++gradients_);
  // The gradient runs from y 1 to y 0, so the first colour is at the bottom.
  body_ += "<defs><linearGradient id=\"" + id + "\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // A single colour gets offset 0, which avoids dividing 0 by 0; five colours stand at 0, 0.25,
    // 0.5, 0.75 and 1.
    const double offset = colours.size() > 1 ? double(i) / double(colours.size() - 1) : 0;
    body_ += "<stop" + attribute("offset", offset) + attribute("stop-color", colours[i]) + "/>";
  }
  body_ += "</linearGradient></defs>\n";
  body_ += "<rect" + attribute("x", x) + attribute("y", y) + attribute("width", w) +
           attribute("height", h) + " fill=\"url(#" + id + ")\" stroke=\"#444\"/>\n";
}

std::string Svg::finish() const {
  // Leaves the body open, so more can be drawn and finish called again.
  return head_ + body_ + "</svg>\n";
}

}  // namespace qnet::plot
