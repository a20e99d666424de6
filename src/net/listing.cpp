#include "net/listing.h"

#include <cmath>

#include "console/args.h"
#include "core/state.h"
#include "net/build.h"

namespace qnet {
namespace {

char analog_mark(float value, float target, float tolerance) {
  double v = value;
  double t = tolerance;
  if (std::fabs(double(target) - v) < t) return 'c';
  if (v > 1.0 - t) return '1';
  if (v < t) return '0';
  if (v > double(target)) return '^';
  return 'v';
}

char compressed_mark(float value, float tolerance) {
  double v = value;
  double t = tolerance;
  if (v > 1.0 - t) return '1';
  if (v > 0.5) return '^';
  if (v < t) return '0';
  return 'v';
}

}  // namespace

int list_unit_values(State& state, std::int64_t number, const Layer& layer, float error,
                     Marks marks) {
  Console& console = state.console;
  const Settings& settings = state.settings;
  if (number != 0) {
    console.page_outf("%5lld ", static_cast<long long>(number));
  } else {
    console.page_out("      ");
  }
  const char format = settings.output_format;
  const bool real_form = format == 'r' || format == 'e';
  BreakWalk breaks(settings);
  for (int unit = 0; unit < layer.unit_count; ++unit) {
    float value = layer.values[static_cast<std::size_t>(unit)];
    if (format == 'r') {
      console.page_outf("%6.3f ", double(value));
    } else if (format == 'e') {
      console.page_outf("%12.4e ", double(value));
    } else if (format == 'a') {
      char mark =
          analog_mark(value, layer.targets[static_cast<std::size_t>(unit)], settings.tolerance);
      console.page_out(std::string_view(&mark, 1));
    } else {
      char mark = compressed_mark(value, settings.tolerance);
      console.page_out(std::string_view(&mark, 1));
    }
    if (breaks.break_after(unit + 1)) {
      if (real_form) {
        if (console.page_out("\n      ") != 0) return 1;
      } else {
        console.page_out(" ");
      }
    }
  }
  if (number > 0) {
    console.page_outf(" e %5.3f", double(error));
    console.page_out(marks.right_by_tolerance ? " ok" : "   ");
    if (marks.right_by_maximum) console.page_out(" ok");
    return console.page_out("\n");
  }
  if (console.page_out("\n") != 0) return 1;
  return console.page_out("\n");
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
    double term;
    if (layer_number == 3) {
      term = weight * value;
    } else {
      double difference = weight - value;
      term = difference * difference;
    }
    sum = static_cast<float>(double(sum) + term);
    if (console.page_outf("%3d   %3d  %10.5f  %10.5f  %14.5f\n", layer_number - 1, i + 1, value,
                          weight, term) != 0) {
      return;
    }
  }
  if (console.page_outf("%44ssum = %9.5f\n", "", double(sum)) != 0) return;
  console.page_out("\n");
}

void command_list_values(State& state) {
  if (require_network(state) != 0) return;
  int layer = read_int_arg(state, 1, state.network.layer_count(), 'l');
  if (state.arg_error != 0) return;
  list_unit_values(state, 0, state.network.layers[static_cast<std::size_t>(layer - 1)]);
}

void command_list_weights(State& state) {
  if (require_network(state) != 0) return;
  int layer = read_int_arg(state, 2, state.network.layer_count(), 'w');
  if (state.arg_error != 0) return;
  int unit = read_int_arg(state, 1, 32767, 'w');
  if (state.arg_error != 0) return;
  int index = locate_unit(state, layer, unit);
  if (index < 0) return;
  list_weights(state, layer, index);
}

}  // namespace qnet
