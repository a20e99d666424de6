// Every kind of picture, made from small fixtures that reach its corners
// (names that need escaping, weights that are inf or nan, a network without an
// output layer), must be well-formed XML and must render, with a real SVG
// renderer, into an 800 by 500 image that shows what it should.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#ifdef QNET_HAVE_PNG
#include <png.h>
#endif

#include "plot/confusion.h"
#include "plot/curve.h"
#include "plot/patterns.h"
#include "plot/programs.h"
#include "plot/prototypes.h"
#include "plot/svg.h"
#include "plot/transcript.h"
#include "plot/weights.h"

namespace qnet::plot {
namespace {

using testing::Scratch;

// Two stretches of passes parted by a seed line. The pass number goes on from 6 to 10 there, so it
// does not show a restart by falling. The second stretch opens with nan errors beside ordinary
// percentages, so the two cannot be assumed finite together.
constexpr const char* kClassificationRuns =
    "    2     25.00 %  50.00 % 0.30000        0.00 %  40.00 % 0.35000 \n"
    "    4     50.00 %  75.00 % 0.20000       20.00 %  60.00 % 0.25000 \n"
    "    6     75.00 % 100.00 % 0.10000       40.00 %  80.00 % 0.15000 \n"
    "seed = 0\n"
    "   10     25.00 %  25.00 %     nan       20.00 %  20.00 %     nan \n"
    "   20     50.00 %  50.00 % 0.40000       40.00 %  40.00 % 0.45000 \n";

constexpr const char* kGeneralRuns =
    "    1      0.00 % 0.51041   \n"
    "    2      0.00 % 0.30131   \n"
    "    3     25.00 % 0.16574   \n"
    "    4     75.00 % 0.08852   \n"
    "    5    100.00 % 0.04553    DONE\n";

// Bytes that XML text cannot hold as they are: a lone byte, an encoded
// surrogate, an overlong form, U+FFFE and a control character.
constexpr const char* kOddName = "runs & <more> \xff \xed\xa0\x80 \xc0\xaf \xef\xbf\xbe \x01";

// Numbers the runs from 1 and labels each as, say, "xor, run 1". Each run is moved out of the
// result of read_runs(), which the loop keeps alive until it ends.
std::vector<LabelledRun> labelled(const std::string& transcript, const std::string& text) {
  std::vector<LabelledRun> runs;
  int number = 0;
  for (Run& run : read_runs(text)) {
    ++number;
    runs.push_back({transcript, number, transcript, transcript + ", run " + std::to_string(number),
                    "", std::move(run)});
  }
  return runs;
}

// A weight file of the given sizes whose weights follow `weight`.
WeightFile weights_of(std::vector<int> sizes, const std::function<double(int, int)>& weight) {
  WeightFile file;
  file.pass_count = 12;
  file.layer_sizes = sizes;
  // Layer 0 has no incoming weights, so there is one weight vector fewer than there are layers:
  // {1, 3} gives a single vector and no output weights.
  for (std::size_t layer = 1; layer < sizes.size(); ++layer) {
    std::vector<double>& weights = file.weights.emplace_back();
    for (int unit = 0; unit < sizes[layer]; ++unit) {
      // Weights lie unit by unit, each unit's sources side by side. Above layer 1 the callback is
      // not asked: a lone unit gets 0, 0.25, 0.5 and so on, while several units share out the
      // sources in turn. With {16, 6, 3}, hidden units 0 and 3 feed output 0, units 1 and 4 output
      // 1, units 2 and 5 output 2.
      for (int source = 0; source < sizes[layer - 1]; ++source)
        weights.push_back(layer == 1          ? weight(unit, source)
                          : sizes[layer] == 1 ? source * 0.25
                                              : double(unit == source % sizes[layer]));
    }
  }
  return file;
}

// Puts the odd name and a quoted pattern name into each prototype picture, so that all of them
// test escaping. The notes are dropped. The source holds plain pointers, so weights, patterns and
// labels must last through the call.
std::string prototypes(const WeightFile& weights, std::optional<ImageShape> image,
                       const Patterns* patterns, const DataLabels* labels = nullptr) {
  PrototypeSource source{&weights, kOddName, image, patterns, "\"patterns\" & 'more'", labels};
  std::vector<std::string> notes;
  return prototype_picture(source, notes);
}

Patterns patterns_of(const std::string& text, int inputs, int outputs) {
  Patterns patterns;
  std::string error;
  // EXPECT, because the bare return in ASSERT does not compile in a function with a result. After
  // a failure the caller goes on with whatever was read.
  EXPECT_TRUE(read_patterns(text, inputs, outputs, patterns, error)) << error;
  return patterns;
}

// Patterns of `classes` classes around a circle in the plane of the first two
// of `inputs` inputs, pattern p of class p % classes, but class `rare` (from
// 1) only on its first `rare_count` patterns.
Patterns classes_around(std::size_t count, int inputs, int classes, int rare = 0,
                        std::size_t rare_count = 0) {
  Patterns patterns;
  std::size_t rare_seen = 0;
  for (std::size_t p = 0; p < count; ++p) {
    int unit = int(p % std::size_t(classes)) + 1;
    // Units start at 1, so rare = 0 matches none. Past the allowance a rare pattern passes to the
    // next class, wrapping round: of 50,000 patterns in 4 classes, 12,500 fall to class 4; with a
    // rare_count of 12 the other 12,488 join class 1.
    if (unit == rare && rare_seen++ >= rare_count) unit = unit % classes + 1;
    const double angle = 6.283 * unit / classes + 0.3 * std::sin(double(p));
    // Inputs past the second stay within 0.1 of zero, so the spread lies in the first two. Those
    // two are written without a check, so inputs must be at least 2.
    std::vector<double> row(std::size_t(inputs), 0.1 * std::cos(double(p) * 0.7));
    row[0] = 3 * std::cos(angle);
    row[1] = 3 * std::sin(angle);
    patterns.inputs.push_back(row);
    patterns.classes.push_back(unit);
  }
  return patterns;
}

DataLabels labels_of(std::vector<std::string> classes, int inputs) {
  DataLabels labels;
  labels.name = "letters";
  for (int i = 1; i <= inputs; ++i)
    labels.inputs.push_back("feature " + std::to_string(i));
  labels.classes = std::move(classes);
  return labels;
}

std::vector<std::string> letters(int count, const std::string& prefix) {
  std::vector<std::string> names;
  // Past Z the letters start over with a number behind them, which keeps the names distinct: k =
  // 25 gives Z, 26 gives A1 and 59 gives H2.
  for (int k = 0; k < count; ++k)
    names.push_back(prefix + char('A' + k % 26) + (k >= 26 ? std::to_string(k / 26) : ""));
  return names;
}

std::vector<LabelledRun> thirty_runs() {
  std::vector<LabelledRun> runs;
  for (int k = 1; k <= 30; ++k) {
    for (LabelledRun& run : labelled(
             "a transcript with a rather long name, number " + std::to_string(k), kGeneralRuns)) {
      // Replaces the longer label from labelled(), so that the labels differ just in the number at
      // their end. NoPanelIsLeftEmpty looks for that ending in the legend.
      run.label = run.transcript;
      runs.push_back(std::move(run));
    }
  }
  return runs;
}

struct Picture {
  // Also the key by which tests look a picture up, and the file name that goes unquoted into the
  // xmllint and rsvg-convert commands: keep it unique and free of spaces.
  const char* name;
  std::string svg;
  // A colour that must cover part of the rendered picture: the first run's
  // lines, the first output unit's prototypes, or the dark end of a scale.
  unsigned colour;
};

// The fixtures are static, made on the first call and kept, but the pictures are drawn anew at
// each call. A picture added to this list is at once checked for text bounds, well-formed XML and
// rendering.
std::vector<Picture> all_pictures() {
  static const Patterns kThreeClasses =
      patterns_of("0 0 0 0 0  1\n1 0 0 0 1  2\n0 1 0 1 0  3\n1 1 1 0 0  1\n0.5 x 0 0 0  2\n", 5, 3);
  static const Patterns kSurface = patterns_of("0 0 0.1\n0 1 0.9\n1 0 0.5\n1 1 0.3\n", 2, 1);
  static const WeightFile kImages = weights_of({16, 6, 3}, [](int unit, int source) {
    if (unit == 5 && source == 3) return double(NAN);
    if (unit == 4 && source == 0) return double(INFINITY);
    return double((source + unit) % 5);
  });
  // All weights of unit 3 are nan, so that prototype has no place in the plane. The single output
  // unit gives the four prototypes 0, 0.25, 0.5 and 0.75, values for a colour scale rather than
  // classes.
  static const WeightFile kPoints = weights_of({2, 4, 1}, [](int unit, int source) {
    return unit == 3 ? double(NAN) : unit * 0.3 + source * 0.2;
  });
  static const WeightFile kSpread =
      weights_of({5, 6, 3}, [](int unit, int source) { return std::sin(unit * 5 + source); });
  static const WeightFile kNoOutputs = weights_of({1, 3}, [](int unit, int) { return unit * 0.5; });
  // 26 classes, as of letters, and 60 of long names: more than the legend has
  // room for.
  static const WeightFile kLetters = weights_of({16, 52, 26}, [](int unit, int source) {
    // Two prototypes for each of the 26 outputs, placed at the angle and radius where
    // classes_around() centres that class. Hidden units 0 and 26 both sit at angle 6.283 / 26,
    // radius 3, among the patterns of class 1.
    return source < 2 ? 3 * (source == 0 ? std::cos(6.283 * (unit % 26 + 1) / 26)
                                         : std::sin(6.283 * (unit % 26 + 1) / 26))
                      : 0.0;
  });
  static const Patterns kLetterPatterns = classes_around(2600, 16, 26);
  static const DataLabels kLetterLabels = labels_of(letters(26, ""), 16);
  static const WeightFile kSixty =
      weights_of({2, 60, 60}, [](int unit, int source) { return std::sin(unit * 3 + source); });
  static const DataLabels kSixtyLabels = labels_of(letters(60, "a rather long name "), 2);
  // A matrix of three odd labels, and one of 26 letters.
  Confusion three{{"setosa", "versi<color>", kOddName},
                  {"setosa", "versi<color>", kOddName},
                  {{15, 0, 0}, {0, 13, 2}, {0, 1, 14}}};
  Confusion many{letters(26, "letter "), letters(26, "letter "), {}};
  for (int r = 0; r < 26; ++r) {
    many.counts.emplace_back(26, 3);
    many.counts.back()[r] = 120 + r;
  }
  return {
      {"confusion_three", confusion_picture(three, kOddName, "r.txt"), 0x08306b},
      {"confusion_26", confusion_picture(many, "letters", "letters.report"), 0x08306b},
      {"curve_classification", curve_picture(labelled(kOddName, kClassificationRuns)), 0x1f77b4},
      {"curve_general", curve_picture(labelled("xor", kGeneralRuns)), 0x1f77b4},
      // Thirty runs of long names: the legend keeps to a few rows.
      {"curve_thirty_runs", curve_picture(thirty_runs()), 0x1f77b4},
      // Weights gone to nan at once: no error panel, the percentages alone.
      {"curve_without_errors",
       curve_picture(labelled("nan",
                              "    1     25.00 %  25.00 %     nan \n"
                              "    2     50.00 %  25.00 %     nan \n")),
       0x1f77b4},
      {"prototype_images", prototypes(kImages, ImageShape{4, 4}, nullptr), 0x1f77b4},
      {"prototype_points", prototypes(kPoints, std::nullopt, &kSurface), 0x440154},
      {"prototype_components", prototypes(kSpread, std::nullopt, &kThreeClasses), 0x1f77b4},
      {"prototype_one_input", prototypes(kNoOutputs, std::nullopt, nullptr), 0x1f77b4},
      {"prototype_26_classes", prototypes(kLetters, std::nullopt, &kLetterPatterns, &kLetterLabels),
       0x1f77b4},
      {"prototype_26_class_images", prototypes(kLetters, ImageShape{4, 4}, nullptr, &kLetterLabels),
       0x1f77b4},
      {"prototype_60_classes", prototypes(kSixty, std::nullopt, nullptr, &kSixtyLabels), 0x1f77b4},
  };
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Steps on by one character, so overlapping finds count. A part is also found inside a longer
  // word: opacity="0.3" matches within fill-opacity="0.3" unless a leading space is given.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST(Pictures, PrototypesNearestToNoPatternAreFaded) {
  // Three prototypes of two inputs; every pattern lies by the first or the last.
  const WeightFile weights = weights_of({2, 3, 2}, [](int unit, int) { return unit; });
  // The prototypes stand at (0, 0), (1, 1) and (2, 2). Pattern (0, 0.1) is at squared distance
  // 0.01 from the first and 1.81 from the second, and (2, 2.1) is 0.01 from the third, so the
  // middle one alone is nearest to none.
  const Patterns patterns = patterns_of("0 0.1 1\n0.1 0 1\n2 2.1 2\n", 2, 2);
  const std::string points = prototypes(weights, std::nullopt, &patterns);
  // Once for the prototype, once for its legend entry.
  EXPECT_EQ(occurrences(points, "fill-opacity=\"0.3\""), 2u);
  const WeightFile images = weights_of({16, 3, 2}, [](int unit, int) { return unit; });
  std::string at_zero;
  for (int i = 0; i < 16; ++i)
    at_zero += "0 ";
  // A single pattern of sixteen zeros equals tile 0 exactly. Tiles 1 and 2, all ones and all twos,
  // are left without a pattern, and the two matches expected below are these two tiles.
  const Patterns image_patterns = patterns_of(at_zero + "1\n", 16, 2);
  const std::string tiles = prototypes(images, ImageShape{4, 4}, &image_patterns);
  EXPECT_EQ(occurrences(tiles, "opacity=\"0.3\""), 2u);
}

// Where a text of the picture reaches, by the same rough measure of a
// label's width that the layout uses.
struct TextBox {
  double left, right, top, bottom;
  std::string text;
};

std::vector<TextBox> text_boxes(const std::string& svg) {
  // Relies on the attributes coming in the order x, y, font-size, and on text without nested
  // elements. A text written another way is passed over in silence, and the tests that use these
  // boxes would no longer check it.
  static const std::regex kText(
      R"re(<text x="([-0-9.]+)" y="([-0-9.]+)" font-size="([0-9.]+)"([^>]*)>([^<]*)</text>)re");
  std::vector<TextBox> boxes;
  for (std::sregex_iterator it(svg.begin(), svg.end(), kText), end; it != end; ++it) {
    const double x = std::stod((*it)[1]);
    const double y = std::stod((*it)[2]);
    const double size = std::stod((*it)[3]);
    const std::string attributes = (*it)[4];
    std::string text = (*it)[5];
    // The width must be that of the characters shown: an escaped less-than sign is one character
    // on the page but four in the file. Callers also compare the text with plain names.
    for (const auto& [entity, character] : {std::pair<std::string, std::string>{"&amp;", "&"},
                                            {"&lt;", "<"},
                                            {"&gt;", ">"},
                                            {"&quot;", "\""},
                                            {"&apos;", "'"}}) {
      for (std::size_t at; (at = text.find(entity)) != std::string::npos;)
        text.replace(at, entity.size(), character);
    }
    const double width = text_width(text, size);
    // Where the line of text starts and ends, before it is turned about (x, y).
    const double start = attributes.find("\"end\"") != std::string::npos      ? -width
                         : attributes.find("\"middle\"") != std::string::npos ? -width / 2
                                                                              : 0;
    std::smatch turn;
    // Degrees in the file, radians here; no match means no turn. At -90 the cosine is 0 and the
    // sine -1, so a corner lands at (x + across, y - along): the text runs upwards and its height
    // spreads to the left.
    const double angle = std::regex_search(attributes, turn, std::regex(R"(rotate\((-?[0-9.]+) )"))
                             ? std::stod(turn[1]) * 3.14159265 / 180
                             : 0;
    // Starts inside out, so that the first corner sets all four sides. The corners reach from one
    // font size above the baseline to a quarter below it: for size 12, 12 up and 3 down.
    TextBox box{INFINITY, -INFINITY, INFINITY, -INFINITY, text};
    for (double along : {start, start + width}) {
      for (double across : {-size, size * 0.25}) {
        const double corner_x = x + along * std::cos(angle) - across * std::sin(angle);
        const double corner_y = y + along * std::sin(angle) + across * std::cos(angle);
        box.left = std::min(box.left, corner_x);
        box.right = std::max(box.right, corner_x);
        box.top = std::min(box.top, corner_y);
        box.bottom = std::max(box.bottom, corner_y);
      }
    }
    boxes.push_back(box);
  }
  return boxes;
}

TEST(Pictures, EveryTextStaysInsideThePicture) {
  for (const Picture& picture : all_pictures()) {
    SCOPED_TRACE(picture.name);
    for (const TextBox& box : text_boxes(picture.svg)) {
      EXPECT_GE(box.left, 0) << box.text;
      EXPECT_LE(box.right, kPictureWidth) << box.text;
      EXPECT_GE(box.top, 0) << box.text;
      EXPECT_LE(box.bottom, kPictureHeight) << box.text;
    }
  }
}

TEST(Pictures, ClassesAreToldApartAndNamedBeyondTenColours) {
  std::map<std::string, std::string> pictures;
  for (const Picture& picture : all_pictures())
    pictures[picture.name] = picture.svg;
  // Every letter named in the legend; the eleventh class a square of the
  // first one's colour, the twenty-first a triangle.
  for (const char* name : {"prototype_26_classes", "prototype_26_class_images"}) {
    SCOPED_TRACE(name);
    std::set<std::string> texts;
    // Whole texts are collected because a single letter such as A, searched for in the SVG itself,
    // could be found in names and attributes that have nothing to do with the legend.
    for (const TextBox& box : text_boxes(pictures[name]))
      texts.insert(box.text);
    for (const std::string& letter : letters(26, ""))
      EXPECT_TRUE(texts.count(letter)) << letter;
    EXPECT_NE(pictures[name].find("Prototypes for letters"), std::string::npos);
  }
  // The two expressions below tell the shapes apart by their path commands: h, v, h, z closes a
  // square, while l, h, z closes a triangle.
  const std::string& points = pictures["prototype_26_classes"];
  // Prototypes of class 11 drawn as squares, of class 21 as triangles, both blue.
  EXPECT_TRUE(std::regex_search(
      points,
      std::regex(R"(<path d="M[-0-9. ]+h[-0-9.]+v[-0-9.]+h[-0-9.]+z" fill="#1f77b4" stroke)")));
  EXPECT_TRUE(std::regex_search(
      points, std::regex(R"(<path d="M[-0-9. ]+l[-0-9. ]+h[-0-9.]+z" fill="#1f77b4" stroke)")));
  // Two inputs: their names on the axes.
  EXPECT_NE(pictures["prototype_60_classes"].find(">feature 2</text>"), std::string::npos);
  // 60 long names: the classes of most prototypes listed, the rest counted.
  std::string last;
  for (const TextBox& box : text_boxes(pictures["prototype_60_classes"])) {
    if (box.text.rfind("and ", 0) == 0) last = box.text;
  }
  EXPECT_TRUE(std::regex_match(last, std::regex("and [0-9]+ more"))) << last;
}

TEST(Pictures, FiftyThousandPatternsMakeAPictureUnderOneMegabyte) {
  // Four classes, the fourth of twelve patterns only: the sample keeps it.
  const Patterns many = classes_around(50000, 4, 4, 4, 12);
  const WeightFile weights = weights_of(
      {4, 8, 4}, [](int unit, int source) { return source < 2 ? std::sin(unit + source) : 0.0; });
  const std::string svg = prototypes(weights, std::nullopt, &many);
  EXPECT_LT(svg.size(), 1000000u);
  EXPECT_NE(svg.find("of the 50,000 patterns drawn, every class kept"), std::string::npos);
  // Class 4 is 12 patterns in 50,000, so a sample taken without regard to class could easily lose
  // it. Classes count from 1 but class_style() from 0, hence the unit - 1.
  for (int unit = 1; unit <= 4; ++unit) {
    const std::string colour = class_style(std::size_t(unit - 1)).colour;
    EXPECT_NE(svg.find("<path fill=\"" + colour + "\" fill-opacity=\"0.6\""), std::string::npos)
        << "no pattern of class " << unit;
  }
}

TEST(Pictures, ALongTranscriptMakesAPictureOfBoundedSize) {
  std::string transcript;
  // A line is about 30 bytes, so the transcript comes to some 6 MB, while the picture may take 200
  // kB. The sine term shakes the error from pass to pass, so dropping points that lie on a
  // straight line would not be enough.
  for (int pass = 1; pass <= 200000; ++pass) {
    char line[96];
    std::snprintf(line, sizeof line, "%6d    %6.2f %% %7.5f   \n", pass, 50 + 50.0 * pass / 200000,
                  0.5 * std::exp(-pass / 50000.0) + 0.01 * std::sin(pass));
    transcript += line;
  }
  const std::string svg = curve_picture(labelled("long", transcript));
  EXPECT_LT(svg.size(), 200000u);
}

TEST(Pictures, NoPanelIsLeftEmpty) {
  std::map<std::string, std::string> pictures;
  for (const Picture& picture : all_pictures())
    pictures[picture.name] = picture.svg;
  // Thirty runs: every panel's frame lies inside the picture.
  const std::regex kFrame(
      R"re(<rect x="([-0-9.]+)" y="([-0-9.]+)" width="([-0-9.]+)" height="([-0-9.]+)" fill="none")re");
  const std::string& many = pictures["curve_thirty_runs"];
  int frames = 0;
  // The count goes up together with the iterator, so it ends as the number of frames found. Two
  // are expected: the percentages and the errors.
  for (std::sregex_iterator it(many.begin(), many.end(), kFrame), end; it != end; ++it, ++frames) {
    EXPECT_GT(std::stod((*it)[4]), 100);
    EXPECT_LE(std::stod((*it)[2]) + std::stod((*it)[4]), kPictureHeight);
  }
  EXPECT_EQ(frames, 2);
  EXPECT_TRUE(std::regex_search(many, std::regex(">and [0-9]+ more runs<")));
  // Names cut short keep their ends, where they differ.
  EXPECT_NE(many.find("number 2</text>"), std::string::npos);
  const std::string& without = pictures["curve_without_errors"];
  EXPECT_EQ(without.find(">error per output unit"), std::string::npos);
  EXPECT_NE(without.find("(no error finite)"), std::string::npos);
  // The same words must appear where errors are finite. Without this, a new wording of the title
  // would let the check for its absence above pass for no reason.
  EXPECT_NE(pictures["curve_general"].find(">error per output unit</text>"), std::string::npos);
}

TEST(Pictures, TilesTooSmallToReadAreLeftOutAndCounted) {
  // 1000 prototypes of 8 by 8 do not fit at a readable size; those nearest
  // to the most patterns are drawn, the first pattern's nearest among them.
  const WeightFile weights =
      weights_of({64, 1000, 10}, [](int unit, int source) { return (unit * 7 + source) % 13; });
  // The weights of prototype 999: 999 * 7 = 6993 leaves 12 on division by 13, so the row begins
  // 12, 0, 1. Weights repeat every 13 units, so prototypes 11, 24 and on to 999 are equally near,
  // at distance 0. The count of faded tiles below holds because just one of them takes the
  // pattern.
  std::string pattern;
  for (int i = 0; i < 64; ++i)
    pattern += std::to_string((999 * 7 + i) % 13) + " ";
  const Patterns patterns = patterns_of(pattern + "1\n", 64, 10);
  const std::string svg = prototypes(weights, ImageShape{8, 8}, &patterns);
  std::smatch counted;
  ASSERT_TRUE(std::regex_search(svg, counted, std::regex("the ([0-9]+) of 1000 nearest")));
  const int drawn = std::stoi(counted[1]);
  EXPECT_LT(drawn, 1000);
  EXPECT_GT(drawn, 100);
  EXPECT_EQ(occurrences(svg, "shape-rendering=\"crispEdges\""), std::size_t(drawn));
  // Only the one nearest to the pattern is not faded.
  EXPECT_EQ(occurrences(svg, " opacity=\"0.3\""), std::size_t(drawn - 1));
}

TEST(Pictures, InputsAreImagesOnlyWhereTheyAreImages) {
  const std::vector<std::string> pixels = {"pixel1", "pixel2", "Pixel3", "px4"};
  const std::vector<std::string> measures = {"x-box", "y-box", "width", "high"};
  std::vector<std::string> sixteen_pixels;
  for (int i = 0; i < 16; ++i)
    sixteen_pixels.push_back("pixel" + std::to_string(i));
  // 16 and 36 are squares, yet without names they stay points, whereas 64 is an image by its size
  // alone. Names can make an image of 16 or even 4 inputs, with px or a capital P as well, but 3
  // has no whole side for a name to help.
  const struct {
    int inputs;
    std::vector<std::string> names;
    int side;  // 0: points
  } kCases[] = {
      {16, {}, 0},    {36, {}, 0},      {64, {}, 8}, {784, {}, 28},      {16, sixteen_pixels, 4},
      {4, pixels, 2}, {4, measures, 0}, {65, {}, 0}, {3, {"pixel1"}, 0},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.inputs);
    const std::optional<ImageShape> shape = implied_image(test.inputs, test.names);
    EXPECT_EQ(shape ? shape->width : 0, test.side);
    EXPECT_EQ(shape ? shape->height : 0, test.side);
  }
}

TEST(Pictures, AreWellFormedXml) {
  if (!testing::have_program("xmllint")) {
    GTEST_SKIP() << "xmllint is not installed (Debian: libxml2-utils); .ci/run installs it";
  }
  Scratch scratch("xml");
  for (const Picture& picture : all_pictures()) {
    const std::string name = std::string(picture.name) + ".svg";
    testing::write_file(scratch / name, picture.svg);
    testing::Ran ran = testing::run_in(scratch.path(), "xmllint --noout " + name);
    EXPECT_EQ(ran.status, 0) << name << ": " << ran.err;
  }
}

#ifdef QNET_HAVE_PNG
struct Pixels {
  // Stays 0 when the file cannot be read, which the size checks of the render test then report.
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<unsigned char> rgb;
};

Pixels read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Pixels pixels;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
  // Has to be set before PNG_IMAGE_SIZE, which works out the bytes from it: 800 by 500 in RGB
  // takes 1,200,000. If the second step fails, a new empty Pixels is returned, since this one
  // already has its buffer.
  image.format = PNG_FORMAT_RGB;
  pixels.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.rgb.data(), 0, nullptr)) return {};
  pixels.width = image.width;
  pixels.height = image.height;
  return pixels;
}

// Pixels near the colour, allowing for the renderer's smoothing.
std::size_t count_near(const Pixels& pixels, unsigned colour) {
  // Red, green and blue must each lie within 12 of the colour: for 0x1f77b4 that is red 19 to 43,
  // green 107 to 131 and blue 168 to 192.
  const int want[3] = {int(colour >> 16) & 0xFF, int(colour >> 8) & 0xFF, int(colour) & 0xFF};
  std::size_t count = 0;
  for (std::size_t i = 0; i + 2 < pixels.rgb.size(); i += 3) {
    bool near = true;
    for (int c = 0; c < 3; ++c)
      near = near && std::abs(int(pixels.rgb[i + c]) - want[c]) <= 12;
    if (near) ++count;
  }
  return count;
}
#endif

TEST(Pictures, RenderIntoImagesThatShowWhatTheyShould) {
#ifndef QNET_HAVE_PNG
  GTEST_SKIP() << "built without libpng (Debian: libpng-dev), so rendered images cannot be read";
#else
  if (!testing::have_program("rsvg-convert")) {
    GTEST_SKIP() << "rsvg-convert is not installed (Debian: librsvg2-bin); .ci/run installs it";
  }
  Scratch scratch("render");
  for (const Picture& picture : all_pictures()) {
    SCOPED_TRACE(picture.name);
    const std::string name = picture.name;
    testing::write_file(scratch / (name + ".svg"), picture.svg);
    testing::Ran ran =
        testing::run_in(scratch.path(), "rsvg-convert -o " + name + ".png " + name + ".svg");
    // ASSERT ends the whole test at the first picture that does not render or has the wrong size,
    // so later ones go unchecked. The EXPECT lines below let the loop go on.
    ASSERT_EQ(ran.status, 0) << ran.err;
    const Pixels pixels = read_png((scratch / (name + ".png")).string());
    ASSERT_EQ(pixels.width, 800u);
    ASSERT_EQ(pixels.height, 500u);
    const std::size_t all = std::size_t(pixels.width) * pixels.height;
    // Of 400,000 pixels fewer than 396,000 may be near white, and greys from 0xf3 up count as
    // white too.
    EXPECT_LT(count_near(pixels, 0xffffff), all * 99 / 100) << "nearly blank";
    EXPECT_GT(count_near(pixels, 0x222222), 200u) << "no text or axes";
    EXPECT_GT(count_near(pixels, picture.colour), 40u) << "nothing drawn in the data's colour";
  }
#endif
}

}  // namespace
}  // namespace qnet::plot
