/*
 * Reads the arguments of the commands that evaluate, train, set the learning rates and recall a
 * typed pattern, then hands the work to the evaluation and training code. A character that turns
 * out to begin a number is pushed back with unread_char, so that the argument reader sees the
 * whole number. After a read, state.arg_error tells whether the value may be used, and a setting
 * is stored only when it is clear. Checks for a network, patterns and a middle layer come before
 * any recall or training.
 */
#include "learn/learn_commands.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "console/args.h"
#include "core/state.h"
#include "learn/evaluate.h"
#include "learn/recall.h"
#include "learn/report.h"
#include "learn/train.h"
#include "net/listing.h"

namespace qnet {
namespace {

// The checks stop at the first that fails, so the later ones run only once a network is known to
// exist.
bool may_run(State& state) {
  return require_network(state) == 0 && require_patterns(state) == 0 &&
         require_middle_layer(state) == 0;
}

// 1 when every input value was read and recalled, 0 after a bad value.
int evaluate_typed_pattern(State& state) {
  Network& network = state.network;
  Layer& input = network.first_layer();
  // The flag is on only while values are read, so both ways out of the loop must clear it.
  state.reading_patterns = true;
  for (int k = 0; k < input.unit_count; ++k) {
    float value = state.settings.input_format == 'r'
                      ? read_real_arg(state, Limit::kIncluded, -32767.0, '0')
                      : read_compressed_value(state);
    // Values read before the bad one stay in the input layer, but no recall is run on the partial
    // pattern.
    if (state.arg_error != 0) {
      state.reading_patterns = false;
      return 0;
    }
    input.values[k] = value;
  }
  state.reading_patterns = false;
  recall(network);
  return 1;
}

// Caps a 64-bit count to what read_int_arg can take as a limit: 3,000,000,000 becomes
// 2,147,483,647 instead of wrapping.
int count_limit(std::int64_t count) {
  return static_cast<int>(std::min<std::int64_t>(count, INT_MAX));
}

// A positive number lists that pattern, 0 gives only the set's report, and a negative number lists
// every pattern first. The report is left out when the user stops the listing.
void evaluate_training(State& state, int number) {
  if (require_network(state) != 0 || require_patterns(state) != 0) return;
  if (require_middle_layer(state) != 0) return;
  if (number > 0) {
    evaluate_pattern(state, number, TRAINING_SET, true);
  } else if (evaluate_set(state, TRAINING_SET, number < 0) == 0) {
    report_set(state, TRAINING_SET, false);
  }
}

// t with a real that is no tolerance: the summary for 0, else one pattern.
void evaluate_test(State& state, float value) {
  const std::int64_t count = state.set_stats.pattern_count(TEST_SET);
  if (count == 0) {
    state.console.page_failure(Failure::kOther, "there is no test set\n");
    return;
  }
  if (value == 0.0f) {
    if (require_middle_layer(state) != 0) return;
    evaluate_set(state, TEST_SET, false);
    report_set(state, TEST_SET, false);
    return;
  }
  // The fraction is dropped, so 2.7 means pattern 2. The comparison is made in double before the
  // conversion to an integer, which a huge value would overflow.
  const double whole = std::trunc(double(value));
  if (whole > double(count)) {
    state.console.page_failure(Failure::kOther, "not that many patterns in the test set\n");
    return;
  }
  if (require_middle_layer(state) != 0) return;
  evaluate_pattern(state, static_cast<std::int64_t>(whole), TEST_SET, true);
}

}  // namespace

// With no argument or with a, every training pattern is listed; a number from 0 to the pattern
// count is passed on.
void command_evaluate_training(State& state) {
  int c = state.skip_blanks();
  if (c == 'a' || ends_command(c)) {
    evaluate_training(state, -1);
    return;
  }
  state.console.unread_char();
  int number =
      read_int_arg(state, 0, count_limit(state.set_stats.pattern_count(TRAINING_SET)), 'p');
  if (state.arg_error != 0) return;
  evaluate_training(state, number);
}

void command_test(State& state) {
  int c = state.current_char;
  if (c == 'a' || ends_command(c)) {
    if (require_network(state) != 0) return;
    if (state.set_stats.pattern_count(TEST_SET) == 0) {
      state.console.page_failure(Failure::kOther, "no test patterns\n");
      return;
    }
    if (require_middle_layer(state) != 0) return;
    if (evaluate_set(state, TEST_SET, true) == 0) report_set(state, TEST_SET, false);
    return;
  }
  if (c == 'o') {
    // Read and put aside.
    read_real_arg(state, Limit::kIncluded, 0.0, 't');
    return;
  }
  state.console.unread_char();
  float value = read_real_arg(state, Limit::kIncluded, 0.0, 't');
  if (state.arg_error != 0) return;
  // Both bounds are exclusive, since 0 and 1 have other meanings: 0.1 sets the tolerance, 0 asks
  // for the summary and 1 for the first pattern.
  if (value > 0.0f && value < 1.0f) {
    state.settings.tolerance = value;
    return;
  }
  evaluate_test(state, value);
}

// Without numbers, the stored pass count and print rate are used again. Numbers given here replace
// them for later runs too, and a bad second number leaves the new pass count in place.
void command_run(State& state) {
  Settings& settings = state.settings;
  int c = state.current_char;
  if (c >= '1' && c <= '9') {
    state.console.unread_char();
    int passes = read_int_arg(state, 1, 32767, 'r');
    if (state.arg_error != 0) return;
    settings.run_passes = passes;
    int rate = read_int_arg(state, 1, 32767, 'r');
    if (state.arg_error != 0) return;
    settings.print_rate = rate;
    // Stores both values without training.
    if (state.skip_blanks() == '"') return;
  } else if (!ends_command(c)) {
    state.console.report_unexpected_text();
    return;
  }
  if (!may_run(state)) return;
  run_training(state, settings.run_passes, settings.print_rate);
}

// A single value sets both rates: 0.1 alone makes upper and lower 0.1, while 0.1 0.01 sets them
// apart. A bad value leaves the rate it was meant for unchanged.
void command_rates(State& state) {
  Settings& settings = state.settings;
  float upper = read_real_arg(state, Limit::kIncluded, 0.0, 'e');
  if (state.arg_error == 0) settings.upper_eta = upper;
  const int c = state.skip_blanks();
  // The file ended while the upper rate was sought.
  if (c == -1) return;
  if (ends_command(c)) {
    settings.lower_eta = settings.upper_eta;
    return;
  }
  state.console.unread_char();
  float lower = read_real_arg(state, Limit::kIncluded, 0.0, 'e');
  if (state.arg_error == 0) settings.lower_eta = lower;
}

void command_typed_pattern(State& state, bool after_backslash) {
  if (require_network(state) != 0 || require_middle_layer(state) != 0) return;
  // Without a backslash, the character already read is the first of the pattern itself and must go
  // back to be read as input.
  if (!after_backslash) state.console.unread_char();
  if (evaluate_typed_pattern(state) == 1) {
    list_unit_values(state, 0, state.network.last_layer());
  }
}

}  // namespace qnet
