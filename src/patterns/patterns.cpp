// Pattern sets: the training and test sets on the network, their text form
// and their counts.
#include "patterns/patterns.h"

#include <algorithm>
#include <new>

#include "console/args.h"
#include "core/state.h"
#include "platform/signals.h"

namespace qnet {
namespace {

// The lowest pattern value the real form accepts, the bound itself included.
constexpr double kLowestValue = -32767.0;

bool single_layer(const Network& network) {
  return network.layers.size() == 1;
}

std::size_t rows_per_pattern(const Network& network) {
  return single_layer(network) ? 2 : 1;
}

// Keeps the first count patterns of the set: both lists stay in step.
void keep_patterns(Network& network, int set, std::int64_t count) {
  std::size_t rows = static_cast<std::size_t>(count) * rows_per_pattern(network);
  network.first_layer().rows[set].truncate(rows);
  network.last_layer().rows[set].truncate(rows);
}

// The body of read_patterns; an interrupt or a failed allocation leaves it at
// any point, so the caller trims the lists.
std::int64_t read_pattern_rows(State& state, int set, char letter, std::int64_t& count) {
  Network& network = state.network;
  for (;;) {
    // A file already in the reader's buffer is read without a system call.
    check_interrupt();
    read_one_pattern(state, network.first_layer(), set, letter);
    if (state.arg_error != 0) break;
    read_one_pattern(state, network.last_layer(), set, letter);
    if (state.arg_error != 0) break;
    ++count;
  }
  const ArgError outcome = state.arg_error;
  // Only the complete patterns stay, whatever stopped the reading.
  keep_patterns(network, set, count);
  if (outcome == ARG_SET_BRACE) return count;
  if (outcome == ARG_SET_END_OF_FILE) {
    state.console.pop_input_file();
    return count;
  }
  state.console.page_failuref(Failure::kOther, "error while reading pattern %lld",
                              static_cast<long long>(count + 1));
  if (outcome == ARG_END_OF_FILE) {
    state.console.page_out(":  unexpected end of file\n");
    state.console.pop_input_file();
  } else if (outcome == ARG_BRACE) {
    state.console.page_out(":  unexpected }\n");
  } else {
    state.console.page_out("\n");
  }
  return count;
}

}  // namespace

void read_one_pattern(State& state, Layer& layer, int set, char letter) {
  Network& network = state.network;
  const Settings& settings = state.settings;
  PatternRows& rows = layer.rows[set];
  const std::size_t index = rows.size();
  // A network of one layer alternates input and target rows on that layer.
  const bool input = single_layer(network) ? index % 2 == 0 : &layer == &network.first_layer();
  float* row = rows.append();
  const std::size_t length = rows.row_length();
  if (!input && settings.problem_type == 'c') {
    int class_number = read_int_arg(state, 1, layer.unit_count, letter);
    if (state.arg_error != 0) return;
    std::fill(row, row + length, settings.class_off_value);
    row[class_number - 1] = settings.class_on_value;
    return;
  }
  for (std::size_t k = 0; k < length; ++k) {
    read_pattern_value(state, row[k], Limit::kIncluded, kLowestValue, letter,
                       settings.input_format);
    if (state.arg_error == ARG_OK) continue;
    // Nothing of a new pattern read yet: the set ends here.
    if (input && k == 0) {
      if (state.arg_error == ARG_END_OF_FILE) {
        rows.truncate(index);
        state.arg_error = ARG_SET_END_OF_FILE;
      } else if (state.arg_error == ARG_BRACE) {
        rows.truncate(index);
        state.arg_error = ARG_SET_BRACE;
      }
    }
    return;
  }
}

std::int64_t read_patterns(State& state, int set, char letter, bool own_file) {
  std::int64_t count = 0;
  try {
    return read_pattern_rows(state, set, letter, count);
  } catch (const Interrupted&) {
    keep_patterns(state.network, set, 0);
    throw;
  } catch (const std::bad_alloc&) {
    keep_patterns(state.network, set, count);
    state.console.page_failure(Failure::kOutOfMemory, "out of memory\n");
    if (own_file) state.console.pop_input_file();
    return count;
  }
}

void discard_patterns(State& state, int set) {
  Network& network = state.network;
  if (network.exists()) {
    keep_patterns(network, set, 0);
    network.first_layer().cursor[set] = -1;
    network.last_layer().cursor[set] = -1;
  }
  state.set_stats.set_pattern_count(set, 0);
}

std::int64_t stored_patterns(const Network& network, int set) {
  return static_cast<std::int64_t>(network.first_layer().rows[set].size() /
                                   rows_per_pattern(network));
}

const float* input_row(const Network& network, int set, std::int64_t index) {
  std::size_t row = static_cast<std::size_t>(index) * rows_per_pattern(network);
  return network.first_layer().rows[set].row(row);
}

const float* target_row(const Network& network, int set, std::int64_t index) {
  std::size_t row = static_cast<std::size_t>(index) * rows_per_pattern(network);
  return network.last_layer().rows[set].row(row + rows_per_pattern(network) - 1);
}

void select_first_pattern(Network& network, int set) {
  network.first_layer().cursor[set] = -1;
  network.last_layer().cursor[set] = -1;
}

void select_next_pattern(Network& network, int set) {
  std::int64_t next = network.first_layer().cursor[set] + 1;
  if (next >= stored_patterns(network, set)) next = -1;
  network.first_layer().cursor[set] = next;
  network.last_layer().cursor[set] = next;
}

void select_pattern(Network& network, int set, std::int64_t number) {
  // Where `number` steps of select_next_pattern lead from the start: past the
  // last pattern the cursor goes back before the first.
  const std::int64_t current = number <= 0 ? -1 : number % (stored_patterns(network, set) + 1) - 1;
  network.first_layer().cursor[set] = current;
  network.last_layer().cursor[set] = current;
}

void present_pattern(Network& network, int set) {
  std::int64_t current = network.first_layer().cursor[set];
  if (current < 0) return;
  Layer& first = network.first_layer();
  Layer& last = network.last_layer();
  const float* inputs = input_row(network, set, current);
  std::copy(inputs, inputs + first.unit_count, first.values.begin());
  const float* targets = target_row(network, set, current);
  std::copy(targets, targets + last.unit_count, last.targets.begin());
}

}  // namespace qnet
