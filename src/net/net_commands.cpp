/*
 * Reads the arguments of the network commands from the console, checks them and calls the
 * operations that do the work. The readers leave a fault in arg_error, which is tested after each
 * argument before its value is used. A character that was looked at but belongs to the next
 * argument is put back first. All but making a network and setting seeds need a network and return
 * early without one.
 */
#include "net/net_commands.h"

#include <new>
#include <vector>

#include "console/args.h"
#include "core/state.h"
#include "net/build.h"
#include "net/listing.h"
#include "net/weight_file.h"

namespace qnet {
namespace {

// Reads the sizes of m and builds its layers; false when a size was rejected
// or there was none.
bool build_layers(State& state) {
  int c = state.take_char();
  if (ends_command(c)) return false;
  // The digit is the start of the size, so it goes back for read_int_arg; another character here
  // is dropped.
  if (is_digit(c)) state.console.unread_char();
  for (;;) {
    int size = read_int_arg(state, 1, 32767, 'm');
    if (state.arg_error != 0) return false;
    // Each layer is made as soon as its size is read, so a later fault leaves some layers behind,
    // which command_make clears.
    make_layer(state.network, size);
    c = state.skip_blanks();
    if (ends_command(c)) return true;
    if (is_digit(c)) state.console.unread_char();
  }
}

// After sw or rw: a name, unless the line ends or a comment follows.
void take_file_name(State& state) {
  int c = state.skip_blanks();
  if (ends_command(c)) return;
  state.console.unread_char();
  state.settings.weights_file_name = read_name_arg(state);
}

}  // namespace

void command_make(State& state) {
  Network& network = state.network;
  // The old network goes before the sizes are read: a bare m or a faulty size leaves no network.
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
  // The new layers hold no pattern rows: both sets are empty.
  state.set_stats.set_pattern_count(TRAINING_SET, 0);
  state.set_stats.set_pattern_count(TEST_SET, 0);
  // Follows the counts, from which it sets the wrong patterns of each set.
  clear_weights(state);
}

void command_clear(State& state) {
  if (require_network(state) != 0) return;
  int c = state.skip_blanks();
  bool initialize = c == 'i';
  if (initialize) {
    c = state.skip_blanks();
    // Without a number after ci, the range of the last time is used again.
    if (!ends_command(c)) {
      state.console.unread_char();
      float range = read_real_arg(state, Limit::kIncluded, 0.0, 'c');
      if (state.arg_error != 0) return;
      state.settings.init_range = range;
    }
  }
  clear_weights(state);
  // Also done for a plain c, so that later draws start from the current seed in both cases.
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
      // After i a sign must follow; it is passed over, and the loop goes on with what comes next.
      c = state.skip_blanks();
      if (c != '+' && c != '-') {
        state.console.report_unexpected_text();
        break;
      }
    } else if (ends_command(c)) {
      // A line without seeds keeps the old list. The current seed, which followed each number as
      // it was read, returns to the first of the list: after 5 7 it is 5.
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
  // Only the general limit is tested here; locate_unit holds the number against the layer's real
  // size and prints the refusal.
  int unit = read_int_arg(state, 1, 32767, 'w');
  if (state.arg_error != 0) return;
  int index = locate_unit(state, layer, unit);
  if (index < 0) return;
  list_weights(state, layer, index);
}

void command_save_weights(State& state) {
  // The name is taken before the network is asked for, so it is remembered even when there is no
  // network to save.
  take_file_name(state);
  if (require_network(state) != 0) return;
  save_weights(state);
}

void command_restore_weights(State& state) {
  take_file_name(state);
  if (require_network(state) != 0) return;
  restore_weights(state);
}

}  // namespace qnet
