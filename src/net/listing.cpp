/*
 * Prints a layer's unit values as numbers or as one mark a unit, and the weights into one unit
 * with the terms they add to its sum. A line of values is gathered in the console's message buffer
 * and paged out in one piece, while weights are paged line by line. Both listings end early when
 * paging reports a stop. They only read the network.
 */
#include "net/listing.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/state.h"
#include "learn/arithmetic.h"

namespace qnet {
namespace {

char analog_mark(float value, float target, float tolerance) {
  double v = value;
  double t = tolerance;
  // Near the target wins over all other marks. With tolerance 0.1, a value of 0.95 is c for target
  // 1 but 1 for target 0; 0.4 for target 0.7 is v, below its target.
  if (std::fabs(double(target) - v) < t) return 'c';
  if (v > 1.0 - t) return '1';
  if (v < t) return '0';
  if (v > double(target)) return '^';
  return 'v';
}

char compressed_mark(float value, float tolerance) {
  double v = value;
  double t = tolerance;
  // Needs no target. With tolerance 0.1, 0.95 gives 1, 0.6 gives ^, 0.3 gives v and 0.05 gives 0;
  // exactly 0.5 gives v.
  if (v > 1.0 - t) return '1';
  if (v > 0.5) return '^';
  if (v < t) return '0';
  return 'v';
}

}  // namespace

int list_unit_values(State& state, std::int64_t number, const Layer& layer, float error,
                     Marks marks) {
  return list_unit_values(state, number, layer.values.data(), layer.targets.data(),
                          layer.unit_count, error, marks);
}

int list_unit_values(State& state, std::int64_t number, const float* values, const float* targets,
                     int count, float error, Marks marks) {
  const Settings& settings = state.settings;
  // The pieces of the listing, handed over at once: a "More?" at one of its
  // line ends shows what comes before and, when it stops, nothing after.
  std::string& text = state.console.message_buffer;
  // The buffer is shared and may still hold an earlier message.
  text.clear();
  char piece[64];
  auto append = [&](int length) { text.append(piece, static_cast<std::size_t>(length)); };
  if (number != 0) {
    append(std::snprintf(piece, sizeof piece, "%5lld ", static_cast<long long>(number)));
  } else {
    text.append("      ");
  }
  const char format = settings.output_format;
  const bool real_form = format == 'r' || format == 'e';
  BreakWalk breaks(settings);
  for (int unit = 0; unit < count; ++unit) {
    const float value = values[unit];
    if (format == 'r') {
      append(std::snprintf(piece, sizeof piece, "%6.3f ", double(value)));
    } else if (format == 'e') {
      append(std::snprintf(piece, sizeof piece, "%12.4e ", double(value)));
    } else if (format == 'a') {
      text.push_back(analog_mark(value, targets[unit], settings.tolerance));
    } else {
      text.push_back(compressed_mark(value, settings.tolerance));
    }
    // Units are counted from 1 for the breaks. Numbers go on in a new line, indented by the six
    // columns of the pattern number; marks only get a space.
    if (breaks.break_after(unit + 1)) text.append(real_form ? "\n      " : " ");
  }
  // Only a positive number gets the error and marks; a negative one is printed in front but ends
  // like 0.
  if (number > 0) {
    append(std::snprintf(piece, sizeof piece, " e %5.3f", double(error)));
    text.append(marks.right_by_tolerance ? " ok" : "   ");
    if (marks.right_by_maximum) text.append(" ok");
    text.push_back('\n');
  } else {
    text.append("\n\n");
  }
  return state.console.page_out(text);
}

void list_weights(State& state, int layer_number, int unit_index) {
  Console& console = state.console;
  const Network& network = state.network;
  const Layer& layer = network.layers[static_cast<std::size_t>(layer_number - 1)];
  const Layer& source = network.layers[static_cast<std::size_t>(layer_number - 2)];
  const float* weights = layer.unit_weights(unit_index);
  console.page_out("layer unit  unit value    weight    input from unit\n");
  float sum = 0.0f;
  // The bias weight, last of the unit's weights, is never listed.
  for (int i = 0; i < source.unit_count; ++i) {
    double weight = weights[i];
    double value = source.values[static_cast<std::size_t>(i)];
    // Layer 3 sums weight times value; any other layer sums distance terms between weight and
    // value.
    const double term = layer_number == 3 ? weight * value : distance_term(weight, value);
    // The sum is kept in float and built with add_term, in unit order.
    sum = add_term(sum, term);
    if (console.page_outf("%3d   %3d  %10.5f  %10.5f  %14.5f\n", layer_number - 1, i + 1, value,
                          weight, term) != 0) {
      return;
    }
  }
  if (console.page_outf("%44ssum = %9.5f\n", "", double(sum)) != 0) return;
  console.page_out("\n");
}

}  // namespace qnet
