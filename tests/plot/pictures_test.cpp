// Every kind of picture, made from small fixtures that reach its corners
// (names that need escaping, weights that are inf or nan, a network without an
// output layer), must be well-formed XML and must render, with a real SVG
// renderer, into an 800 by 500 image that shows what it should.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#ifdef QNET_HAVE_PNG
#include <png.h>
#endif

#include "plot/curve.h"
#include "plot/pattern_file.h"
#include "plot/programs.h"
#include "plot/prototypes.h"
#include "plot/transcript.h"
#include "plot/weights.h"

namespace qnet::plot {
namespace {

using testing::Scratch;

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

std::vector<LabelledRun> labelled(const std::string& transcript, const std::string& text) {
  std::vector<LabelledRun> runs;
  int number = 0;
  for (Run& run : read_runs(text)) {
    ++number;
    runs.push_back({transcript, number, transcript, transcript + ", run " + std::to_string(number),
                    std::move(run)});
  }
  return runs;
}

// A weight file of the given sizes whose weights follow `weight`.
WeightFile weights_of(std::vector<int> sizes, const std::function<double(int, int)>& weight) {
  WeightFile file;
  file.pass_count = 12;
  file.layer_sizes = sizes;
  for (std::size_t layer = 1; layer < sizes.size(); ++layer) {
    std::vector<double>& weights = file.weights.emplace_back();
    for (int unit = 0; unit < sizes[layer]; ++unit) {
      for (int source = 0; source < sizes[layer - 1]; ++source)
        weights.push_back(layer == 1          ? weight(unit, source)
                          : sizes[layer] == 1 ? source * 0.25
                                              : double(unit == source % sizes[layer]));
    }
  }
  return file;
}

std::string prototypes(const WeightFile& weights, std::optional<ImageShape> image,
                       const Patterns* patterns) {
  PrototypeSource source{&weights, kOddName, image, patterns, "\"patterns\" & 'more'"};
  std::vector<std::string> notes;
  return prototype_picture(source, notes);
}

Patterns patterns_of(const std::string& text, int inputs, int outputs) {
  Patterns patterns;
  std::string error;
  EXPECT_TRUE(read_pattern_file(text, inputs, outputs, patterns, error)) << error;
  return patterns;
}

struct Picture {
  const char* name;
  std::string svg;
  // A colour that must cover part of the rendered picture: the first run's
  // lines, the first output unit's prototypes, or the dark end of a scale.
  unsigned colour;
};

std::vector<Picture> all_pictures() {
  static const Patterns kThreeClasses =
      patterns_of("0 0 0 0 0  1\n1 0 0 0 1  2\n0 1 0 1 0  3\n1 1 1 0 0  1\n0.5 x 0 0 0  2\n", 5, 3);
  static const Patterns kSurface = patterns_of("0 0 0.1\n0 1 0.9\n1 0 0.5\n1 1 0.3\n", 2, 1);
  static const WeightFile kImages = weights_of({16, 6, 3}, [](int unit, int source) {
    if (unit == 5 && source == 3) return double(NAN);
    if (unit == 4 && source == 0) return double(INFINITY);
    return double((source + unit) % 5);
  });
  static const WeightFile kPoints = weights_of({2, 4, 1}, [](int unit, int source) {
    return unit == 3 ? double(NAN) : unit * 0.3 + source * 0.2;
  });
  static const WeightFile kSpread =
      weights_of({5, 6, 3}, [](int unit, int source) { return std::sin(unit * 5 + source); });
  static const WeightFile kNoOutputs = weights_of({1, 3}, [](int unit, int) { return unit * 0.5; });
  return {
      {"curve_classification", curve_picture(labelled(kOddName, kClassificationRuns)), 0x1f77b4},
      {"curve_general", curve_picture(labelled("xor", kGeneralRuns)), 0x1f77b4},
      {"prototype_images", prototypes(kImages, ImageShape{4, 4}, nullptr), 0x1f77b4},
      {"prototype_points", prototypes(kPoints, std::nullopt, &kSurface), 0x440154},
      {"prototype_components", prototypes(kSpread, std::nullopt, &kThreeClasses), 0x1f77b4},
      {"prototype_one_input", prototypes(kNoOutputs, std::nullopt, nullptr), 0x1f77b4},
  };
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST(Pictures, PrototypesNearestToNoPatternAreFaded) {
  // Three prototypes of two inputs; every pattern lies by the first or the last.
  const WeightFile weights = weights_of({2, 3, 2}, [](int unit, int) { return unit; });
  const Patterns patterns = patterns_of("0 0.1 1\n0.1 0 1\n2 2.1 2\n", 2, 2);
  const std::string points = prototypes(weights, std::nullopt, &patterns);
  // Once for the prototype, once for its legend entry.
  EXPECT_EQ(occurrences(points, "fill-opacity=\"0.3\""), 2u);
  const WeightFile images = weights_of({16, 3, 2}, [](int unit, int) { return unit; });
  std::string at_zero;
  for (int i = 0; i < 16; ++i)
    at_zero += "0 ";
  const Patterns image_patterns = patterns_of(at_zero + "1\n", 16, 2);
  const std::string tiles = prototypes(images, ImageShape{4, 4}, &image_patterns);
  EXPECT_EQ(occurrences(tiles, "opacity=\"0.3\""), 2u);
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
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<unsigned char> rgb;
};

Pixels read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Pixels pixels;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
  image.format = PNG_FORMAT_RGB;
  pixels.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.rgb.data(), 0, nullptr)) return {};
  pixels.width = image.width;
  pixels.height = image.height;
  return pixels;
}

// Pixels near the colour, allowing for the renderer's smoothing.
std::size_t count_near(const Pixels& pixels, unsigned colour) {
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
    ASSERT_EQ(ran.status, 0) << ran.err;
    const Pixels pixels = read_png((scratch / (name + ".png")).string());
    ASSERT_EQ(pixels.width, 800u);
    ASSERT_EQ(pixels.height, 500u);
    const std::size_t all = std::size_t(pixels.width) * pixels.height;
    EXPECT_LT(count_near(pixels, 0xffffff), all * 99 / 100) << "nearly blank";
    EXPECT_GT(count_near(pixels, 0x222222), 200u) << "no text or axes";
    EXPECT_GT(count_near(pixels, picture.colour), 40u) << "nothing drawn in the data's colour";
  }
#endif
}

}  // namespace
}  // namespace qnet::plot
