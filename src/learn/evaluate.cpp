// Judging patterns and evaluating sets. evaluate_set is the reference: the
// patterns in stored order, every sum rounded to float after each addition.
#include "learn/evaluate.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "console/args.h"
#include "core/state.h"
#include "learn/fast_path.h"
#include "learn/recall.h"
#include "net/listing.h"
#include "patterns/patterns.h"
#include "platform/signals.h"

namespace qnet {
namespace {

// Below every output a pattern's class unit is expected to reach.
constexpr float kStartingMaximum = -31.0f;

long long as_long(std::int64_t value) {
  return static_cast<long long>(value);
}

int count_limit(std::int64_t count) {
  return static_cast<int>(std::min<std::int64_t>(count, INT_MAX));
}

int report_line(State& state, const SetStats& block, const char* criterion) {
  return state.console.page_outf(
      "%5lld    (%s) %6.2f %% (%lld right  %lld wrong)  %7.5f err/unit\n",
      as_long(block.evaluated_at), criterion, double(block.percent_right), as_long(block.right),
      as_long(block.wrong), double(block.error_per_unit));
}

// The figures of one set in a status line.
void summary_figures(State& state, int set, bool classification) {
  const SetStats& tolerance = state.set_stats.at(TOL, set);
  state.console.page_outf("%6.2f %% ", double(tolerance.percent_right));
  if (classification) {
    state.console.page_outf("%6.2f %% ", double(state.set_stats.at(MAX, set).percent_right));
  }
  state.console.page_outf("%7.5f ", double(tolerance.error_per_unit));
}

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
    state.console.page_out("there is no test set\n");
    return;
  }
  if (value == 0.0f) {
    if (require_middle_layer(state) != 0) return;
    evaluate_set(state, TEST_SET, false);
    report_set(state, TEST_SET, false);
    return;
  }
  const double whole = std::trunc(double(value));
  if (whole > double(count)) {
    state.console.page_out("not that many patterns in the test set\n");
    return;
  }
  if (require_middle_layer(state) != 0) return;
  evaluate_pattern(state, static_cast<std::int64_t>(whole), TEST_SET, true);
}

}  // namespace

Judgement judge_pattern(State& state, int set) {
  Network& network = state.network;
  Layer& output = network.last_layer();
  const std::int64_t current = output.cursor[set];
  const float* targets = current >= 0 ? target_row(network, set, current) : output.targets.data();
  std::copy(targets, targets + output.unit_count, output.targets.begin());
  return judge_values(state.settings, output.values.data(), output.targets.data(),
                      output.unit_count);
}

Judgement judge_values(const Settings& settings, const float* values, const float* targets,
                       int count) {
  const bool classification = settings.problem_type == 'c';
  const double tolerance = settings.tolerance;
  Judgement result;
  int within = 0;
  float largest = kStartingMaximum;
  int output_class = 0;
  int target_class = 0;
  for (int k = 1; k <= count; ++k) {
    const float target = targets[k - 1];
    const float value = values[k - 1];
    if (classification) {
      // The last positive target, the first of equal largest outputs.
      if (target > 0.0f) target_class = k;
      if (value > largest) {
        largest = value;
        output_class = k;
      }
    }
    const double difference = std::fabs(double(target) - double(value));
    if (difference < tolerance) ++within;
    result.error = float(double(result.error) + difference);
  }
  result.right_by_tolerance = within == count;
  result.right_by_maximum = classification && target_class == output_class;
  return result;
}

int evaluate_pattern(State& state, std::int64_t number, int set, bool listing) {
  Network& network = state.network;
  select_pattern(network, set, number);
  present_pattern(network, set);
  recall(network);
  Judgement judgement = judge_pattern(state, set);
  if (!listing) return 0;
  return list_unit_values(state, number, network.last_layer(), judgement.error, judgement.marks());
}

int evaluate_set(State& state, int set, bool listing) {
  Network& network = state.network;
  const bool classification = state.settings.problem_type == 'c';
  SetStats& tolerance = state.set_stats.at(TOL, set);
  SetStats& maximum = state.set_stats.at(MAX, set);
  tolerance.evaluated_at = network.pass_count;
  tolerance.right = 0;
  tolerance.wrong = 0;
  if (classification) {
    maximum.evaluated_at = network.pass_count;
    maximum.right = 0;
    maximum.wrong = 0;
  }
  const std::int64_t count = tolerance.pattern_count;
  if (count == 0) return 0;
  if (!listing && state.engine.fast && fast_path_applies(network)) {
    fast_evaluate_set(state, set);
    return 0;
  }
  float total = 0.0f;
  select_first_pattern(network, set);
  for (std::int64_t i = 1; i <= count; ++i) {
    check_interrupt();
    select_next_pattern(network, set);
    present_pattern(network, set);
    recall(network);
    Judgement judgement = judge_pattern(state, set);
    count_judgement(state, set, judgement, total);
    if (listing &&
        list_unit_values(state, i, network.last_layer(), judgement.error, judgement.marks()) != 0) {
      return 1;
    }
  }
  finish_set_results(state, set, total);
  return 0;
}

void count_judgement(State& state, int set, const Judgement& judgement, float& total) {
  total = float(double(total) + double(judgement.error));
  SetStats& tolerance = state.set_stats.at(TOL, set);
  ++(judgement.right_by_tolerance ? tolerance.right : tolerance.wrong);
  if (state.settings.problem_type == 'c') {
    SetStats& maximum = state.set_stats.at(MAX, set);
    ++(judgement.right_by_maximum ? maximum.right : maximum.wrong);
  }
}

void finish_set_results(State& state, int set, float total) {
  SetStats& tolerance = state.set_stats.at(TOL, set);
  SetStats& maximum = state.set_stats.at(MAX, set);
  const double count = double(tolerance.pattern_count);
  const double units = state.network.last_layer().unit_count;
  tolerance.percent_right = float(double(tolerance.right) * 100.0 / count);
  tolerance.error_per_unit = float(double(total) / (units * count));
  maximum.error_per_unit = tolerance.error_per_unit;
  if (state.settings.problem_type == 'c') {
    maximum.percent_right = float(double(maximum.right) * 100.0 / count);
  }
}

int report_set(State& state, int set, bool with_header) {
  Console& console = state.console;
  if (with_header) {
    int stopped = set == TRAINING_SET
                      ? console.page_out(state.settings.training_command_text)
                      : console.page_outf("tf %s\n", state.settings.test_file_name.c_str());
    if (stopped != 0) return 1;
  }
  if (report_line(state, state.set_stats.at(TOL, set), "TOL") != 0) return 1;
  if (state.settings.problem_type == 'g') return 0;
  return report_line(state, state.set_stats.at(MAX, set), "MAX");
}

int print_run_summary(State& state) {
  Console& console = state.console;
  const Network& network = state.network;
  const bool classification = state.settings.problem_type == 'c';
  evaluate_set(state, TRAINING_SET, false);
  console.page_outf("%5lld    ", as_long(network.pass_count));
  summary_figures(state, TRAINING_SET, classification);
  console.page_out("  ");
  if (state.set_stats.pattern_count(TEST_SET) > 0) {
    if (state.set_stats.at(TOL, TEST_SET).evaluated_at != network.pass_count) {
      evaluate_set(state, TEST_SET, false);
    }
    console.page_out("  ");
    summary_figures(state, TEST_SET, classification);
  }
  if (state.set_stats.at(TOL, TRAINING_SET).percent_right == 100.0f) {
    console.page_out(" DONE");
    // Neither counted nor copied.
    if (state.settings.bell == '+') console.write_direct("\a");
  }
  return console.page_out("\n");
}

int evaluate_typed_pattern(State& state) {
  Network& network = state.network;
  Layer& input = network.first_layer();
  state.reading_patterns = true;
  for (int k = 0; k < input.unit_count; ++k) {
    float value = state.settings.input_format == 'r'
                      ? read_real_arg(state, Limit::kIncluded, -32767.0, '0')
                      : read_compressed_value(state);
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
      state.console.page_out("no test patterns\n");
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
  if (value > 0.0f && value < 1.0f) {
    state.settings.tolerance = value;
    return;
  }
  evaluate_test(state, value);
}

}  // namespace qnet
