// The network: its records, building and clearing it, the random weights and
// the seeds, the listings of unit values and weights, and weight files.
#include "net/build.h"

#include <algorithm>
#include <new>

#include "console/args.h"
#include "core/state.h"
#include "patterns/patterns.h"

namespace qnet {
namespace {

// Reads the sizes of m and builds its layers; false when a size was rejected
// or there was none.
bool build_layers(State& state) {
  int c = state.take_char();
  if (ends_command(c)) return false;
  if (is_digit(c)) state.console.unread_char();
  for (;;) {
    int size = read_int_arg(state, 1, 32767, 'm');
    if (state.arg_error != 0) return false;
    make_layer(state.network, size);
    c = state.skip_blanks();
    if (ends_command(c)) return true;
    if (is_digit(c)) state.console.unread_char();
  }
}

}  // namespace

void make_layer(Network& network, int count) {
  Layer layer;
  layer.unit_count = count;
  layer.values.assign(static_cast<std::size_t>(count), 0.0f);
  layer.targets.assign(static_cast<std::size_t>(count), 0.0f);
  layer.rows[TRAINING_SET] = PatternRows(static_cast<std::size_t>(count));
  layer.rows[TEST_SET] = PatternRows(static_cast<std::size_t>(count));
  if (network.exists()) {
    layer.weights_per_unit = network.last_layer().unit_count + 1;
    std::size_t weights = static_cast<std::size_t>(count) * layer.weights_per_unit;
    layer.weights.assign(weights, 0.0f);
    network.total_weights += static_cast<std::int64_t>(weights);
  }
  network.layers.push_back(std::move(layer));
}

int locate_unit(State& state, int layer_number, int unit_number) {
  Network& network = state.network;
  if (layer_number < 1 || layer_number > network.layer_count()) {
    state.console.page_out("bad layer number\n");
    return -1;
  }
  const Layer& layer = network.layers[static_cast<std::size_t>(layer_number - 1)];
  if (unit_number < 1 || unit_number > layer.unit_count) {
    state.console.page_failuref(Failure::kOther, "there is no unit %3d in layer %3d\n", unit_number,
                                layer_number);
    return -1;
  }
  return unit_number - 1;
}

void clear_weights(State& state) {
  for (int set = TRAINING_SET; set <= TEST_SET; ++set) {
    for (Criterion criterion : {TOL, MAX}) {
      SetStats& block = state.set_stats.at(criterion, set);
      block.wrong = block.pattern_count;
      block.evaluated_at = 0;
      block.right = 0;
      block.error_per_unit = 0.0f;
      block.percent_right = 0.0f;
    }
  }
  Network& network = state.network;
  network.pass_count = 0;
  network.last_save_at = 0;
  network.total_weights = 0;
  if (!network.exists()) return;
  std::fill(network.first_layer().values.begin(), network.first_layer().values.end(), 0.0f);
  for (std::size_t i = 1; i < network.layers.size(); ++i) {
    Layer& layer = network.layers[i];
    std::fill(layer.values.begin(), layer.values.end(), 0.0f);
    std::fill(layer.weights.begin(), layer.weights.end(), 0.0f);
    network.total_weights += static_cast<std::int64_t>(layer.weights.size());
  }
}

void randomize_weights(State& state, float range) {
  Network& network = state.network;
  for (std::size_t i = 1; i < network.layers.size(); ++i) {
    for (float& weight : network.layers[i].weights) {
      int r1 = state.random.draw();
      int r2 = state.random.draw();
      double size = static_cast<double>(range) * r2 / 32768.0;
      weight = static_cast<float>(r1 > 16383 ? size : -size);
    }
  }
}

void command_make(State& state) {
  Network& network = state.network;
  network.layers.clear();
  network.total_weights = 0;
  try {
    if (!build_layers(state)) {
      network.layers.clear();
      network.total_weights = 0;
      return;
    }
  } catch (const std::bad_alloc&) {
    network.layers.clear();
    network.layers.shrink_to_fit();
    network.total_weights = 0;
    state.console.page_failure(Failure::kOutOfMemory, "out of memory\n");
    return;
  }
  discard_patterns(state, TRAINING_SET);
  discard_patterns(state, TEST_SET);
  clear_weights(state);
}

void command_clear(State& state) {
  if (require_network(state) != 0) return;
  int c = state.skip_blanks();
  bool initialize = c == 'i';
  if (initialize) {
    c = state.skip_blanks();
    if (!ends_command(c)) {
      state.console.unread_char();
      float range = read_real_arg(state, Limit::kIncluded, 0.0, 'c');
      if (state.arg_error != 0) return;
      state.settings.init_range = range;
    }
  }
  clear_weights(state);
  state.random.seed(static_cast<std::uint32_t>(state.settings.current_seed));
  if (initialize) {
    randomize_weights(state, state.settings.init_range);
    double range = state.settings.init_range;
    state.console.page_outf("seed = %d, range = -%5.2f to +%5.2f\n", state.settings.current_seed,
                            range, range);
  } else {
    state.console.page_outf("seed = %d\n", state.settings.current_seed);
  }
}

void command_seeds(State& state) {
  Settings& settings = state.settings;
  int c = state.current_char;
  if (!is_digit(c) && c != 'i') {
    state.console.report_unexpected_text();
    return;
  }
  std::vector<int> seeds;
  for (;;) {
    if (is_digit(c)) {
      state.console.unread_char();
      int seed = read_int_arg(state, 0, 32767, 's');
      if (state.arg_error != 0) break;
      seeds.push_back(seed);
      settings.current_seed = seed;
    } else if (c == 'i') {
      c = state.skip_blanks();
      if (c != '+' && c != '-') {
        state.console.report_unexpected_text();
        break;
      }
    } else if (ends_command(c)) {
      if (!seeds.empty()) settings.seed_list = seeds;
      settings.current_seed = settings.seed_list.front();
      return;
    } else {
      state.console.report_unexpected_text();
      break;
    }
    c = state.skip_blanks();
  }
  // Stopped by a fault: the seeds accepted so far stand.
  if (!seeds.empty()) settings.seed_list = seeds;
}

}  // namespace qnet
