/*
 * Feeds one input to the transcript, weight and confusion readers in turn and draws whatever each
 * accepts. Input a reader refuses just skips its drawing; a picture that is cut short or holds a
 * character XML forbids aborts the process, which the fuzzer reports as a crash. Labels come from
 * the first 24 bytes, so they may end inside a multibyte character.
 */
#include "fuzz/plot_target.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "plot/confusion.h"
#include "plot/curve.h"
#include "plot/patterns.h"
#include "plot/prototypes.h"
#include "plot/transcript.h"
#include "plot/weights.h"

namespace qnet::plot::testing {
namespace {

// The character that starts the text, decoded, or -1 when the bytes are not
// UTF-8 (overlong forms, surrogates and what lies beyond U+10FFFF included).
long next_character(std::string_view& text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  // Continuation bytes and C0 or C1, which could only begin overlong forms, get length 0.
  const std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
  if (length == 0 || length > text.size()) return -1;
  // The shift keeps the lead's payload bits: E2 82 AC starts as 2, then becomes 0x82 and 0x20AC.
  long code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return -1;
    code = code << 6 | (next & 0x3F);
  }
  // The smallest code each length may carry, indexed by length: E0 80 80 decodes to 0, below
  // 0x800, and is refused.
  constexpr long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF) return -1;
  text.remove_prefix(length);
  return code;
}

// A whole picture whose every character XML allows (no control but the line
// feed, no surrogate, no U+FFFE or U+FFFF).
void check_picture(const std::string& svg) {
  // The size test comes before substr, because size() - 7 would wrap around on a shorter text.
  if (svg.rfind("<?xml", 0) != 0 || svg.size() < 7 || svg.substr(svg.size() - 7) != "</svg>\n") {
    std::abort();
  }
  std::string_view rest = svg;
  while (!rest.empty()) {
    const long code = next_character(rest);
    // Surrogates need their own test here: next_character decodes ED A0 80 to 0xD800.
    if (code < 0 || (code < 0x20 && code != '\n') || (code >= 0xD800 && code <= 0xDFFF) ||
        code == 0xFFFE || code == 0xFFFF) {
      std::abort();
    }
  }
}

}  // namespace

void fuzz_plot(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Names from the same bytes, so that odd bytes reach every title and legend.
  const std::string name = text.substr(0, 24);

  const SessionCommands commands = read_session_commands(text);
  std::vector<LabelledRun> runs;
  int number = 0;
  for (Run& run : read_runs(text, commands.rates_before_run))
    runs.push_back({name, ++number, name, name, name, std::move(run)});
  if (!runs.empty()) {
    check_picture(curve_picture(runs));
    curve_csv(runs);
  }

  WeightFile weights;
  std::string error;
  // Two layers at least, as back() serves as the output size beside the inputs.
  if (read_weight_file(text, weights, error) && weights.layer_sizes.size() >= 2) {
    Patterns patterns;
    const bool with_patterns =
        read_patterns(text, weights.inputs(), weights.layer_sizes.back(), patterns, error);
    DataLabels labels;
    labels.name = name;
    labels.inputs.assign(std::size_t(weights.inputs()), name);
    if (weights.has_output_layer())
      labels.classes.assign(std::size_t(weights.output_units()), name);
    // A typed null lets the loop's list deduce a single pointer type; the first pass draws without
    // labels.
    const DataLabels* const unnamed = nullptr;
    for (const DataLabels* named : {unnamed, static_cast<const DataLabels*>(&labels)}) {
      PrototypeSource source{&weights, name, std::nullopt, with_patterns ? &patterns : nullptr,
                             name,     named};
      std::vector<std::string> notes;
      check_picture(prototype_picture(source, notes));
      // The second drawing happens only when the input count yields an image shape.
      source.image = implied_image(weights.inputs(), {});
      if (source.image) check_picture(prototype_picture(source, notes));
    }
  }

  Confusion confusion;
  if (read_confusion(text, name, confusion, error)) {
    check_picture(confusion_picture(confusion, name, name));
  }
}

}  // namespace qnet::plot::testing
