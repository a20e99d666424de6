// Judging patterns and evaluating sets. evaluate_set is the reference: the
// patterns in stored order, every sum rounded to float after each addition.
#include "learn/evaluate.h"

#include <algorithm>

#include "core/state.h"
#include "fast/engine.h"
#include "learn/arithmetic.h"
#include "learn/recall.h"
#include "net/listing.h"
#include "patterns/patterns.h"
#include "platform/signals.h"

namespace qnet {
namespace {

// The cast gives printf's %lld exactly the type it expects, because int64_t is plain long on some
// platforms.
long long as_long(std::int64_t value) {
  return static_cast<long long>(value);
}

// The figures of one set in a status line.
void summary_figures(State& state, int set, bool classification) {
  const SetStats& tolerance = state.set_stats.at(TOL, set);
  state.console.page_outf("%6.2f %% ", double(tolerance.percent_right));
  // finish_set_results fills in the maximum percentage for classification problems only, so for
  // other types there is no current figure to show.
  if (classification) {
    state.console.page_outf("%6.2f %% ", double(state.set_stats.at(MAX, set).percent_right));
  }
  state.console.page_outf("%7.5f ", double(tolerance.error_per_unit));
}

}  // namespace

// Judges the values now in the output layer, so recall must have run first. The set's cursor picks
// the target row, which is copied into the layer so that later listings see the same targets. With
// a cursor below 0 the targets already in the layer are used.
Judgement judge_pattern(State& state, int set) {
  Network& network = state.network;
  Layer& output = network.last_layer();
  const std::int64_t current = output.cursor[set];
  const float* targets = current >= 0 ? target_row(network, set, current) : output.targets.data();
  std::copy(targets, targets + output.unit_count, output.targets.begin());
  return judge_values(state.settings, output.values.data(), output.targets.data(),
                      output.unit_count);
}

// Works only on the arrays passed in and writes no shared state, which lets the fast path call it
// from several threads at once. Errors are added in unit order through add_term, since another
// order could round differently.
Judgement judge_values(const Settings& settings, const float* values, const float* targets,
                       int count) {
  const bool classification = settings.problem_type == 'c';
  const double tolerance = settings.tolerance;
  Judgement result;
  int within = 0;
  for (int k = 1; k <= count; ++k) {
    const double error = output_error(targets[k - 1], values[k - 1]);
    if (within_tolerance(error, tolerance)) ++within;
    result.error = add_term(result.error, error);
  }
  // Every unit must be within tolerance: with three outputs, two within still makes the pattern
  // wrong.
  result.right_by_tolerance = within == count;
  result.right_by_maximum =
      classification && target_class(targets, count) == output_class(values, count);
  return result;
}

// Gives the marked unit counted from 1, or 0 when none is marked. The scan doesn't stop at the
// first mark, so if units 2 and 3 are both marked the result is 3.
int target_class(const float* targets, int count) {
  int found = 0;
  for (int k = 1; k <= count; ++k) {
    if (marks_class(targets[k - 1])) found = k;
  }
  return found;
}

// Counts units from 1 like target_class, so the two results compare directly. The result is 0 when
// no value rises above kStartingMaximum.
int output_class(const float* values, int count) {
  float largest = kStartingMaximum;
  int found = 0;
  for (int k = 1; k <= count; ++k) {
    if (rises_above(values[k - 1], largest)) {
      largest = values[k - 1];
      found = k;
    }
  }
  return found;
}

// Runs one pattern, numbered from 1, through select, present, recall and judge, in that order
// because each step uses what the one before left in the network. The set's right and wrong counts
// are not touched.
int evaluate_pattern(State& state, std::int64_t number, int set, bool listing) {
  Network& network = state.network;
  select_pattern(network, set, number);
  present_pattern(network, set);
  recall(network);
  Judgement judgement = judge_pattern(state, set);
  if (!listing) return 0;
  return list_unit_values(state, number, network.last_layer(), judgement.error, judgement.marks());
}

// Returns 1 when the user stops the listing. In the plain loop the counts then cover only the
// patterns reached, and the percentages keep their earlier values because finish_set_results is
// skipped.
int evaluate_set(State& state, int set, bool listing) {
  Network& network = state.network;
  const bool classification = state.settings.problem_type == 'c';
  SetStats& tolerance = state.set_stats.at(TOL, set);
  SetStats& maximum = state.set_stats.at(MAX, set);
  // The stamp and zeroed counts must come before the branch below: fast_evaluate_set adds to these
  // counts without resetting them, and print_run_summary reads the stamp.
  tolerance.evaluated_at = network.pass_count;
  tolerance.right = 0;
  tolerance.wrong = 0;
  if (classification) {
    maximum.evaluated_at = network.pass_count;
    maximum.right = 0;
    maximum.wrong = 0;
  }
  const std::int64_t count = tolerance.pattern_count;
  // An empty set leaves here, before finish_set_results would divide by its count.
  if (count == 0) return 0;
  if (state.engine.fast && fast_path_applies(network))
    return fast_evaluate_set(state, set, listing);
  float total = 0.0f;
  select_first_pattern(network, set);
  for (std::int64_t i = 1; i <= count; ++i) {
    check_interrupt();
    select_next_pattern(network, set);
    present_pattern(network, set);
    recall(network);
    Judgement judgement = judge_pattern(state, set);
    count_judgement(state, set, judgement, total);
    // The pattern is counted before its line is listed, so stopping at pattern 5 leaves five
    // patterns in the counts.
    if (listing &&
        list_unit_values(state, i, network.last_layer(), judgement.error, judgement.marks()) != 0) {
      return 1;
    }
  }
  finish_set_results(state, set, total);
  return 0;
}

// The caller provides room for pattern count times output units. Row i, from 0, starts at i *
// unit_count: with 3 outputs, the third pattern's values begin at index 6.
void set_outputs(State& state, int set, float* outputs) {
  Network& network = state.network;
  const std::int64_t count = state.set_stats.pattern_count(set);
  if (count == 0) return;
  if (state.engine.fast && fast_path_applies(network)) return fast_set_outputs(state, set, outputs);
  Layer& output = network.last_layer();
  // These are copies, not references, because presenting and recalling overwrite the layers' own
  // vectors.
  const std::vector<float> kept_inputs = network.first_layer().values;
  const std::vector<float> kept_middle = network.middle_layer().values;
  const std::vector<float> kept_outputs = output.values;
  const std::vector<float> kept_targets = output.targets;
  select_first_pattern(network, set);
  for (std::int64_t i = 0; i < count; ++i) {
    check_interrupt();
    select_next_pattern(network, set);
    present_pattern(network, set);
    recall(network);
    std::copy(output.values.begin(), output.values.end(),
              outputs + static_cast<std::size_t>(i) * output.unit_count);
  }
  select_first_pattern(network, set);
  network.first_layer().values = kept_inputs;
  network.middle_layer().values = kept_middle;
  output.values = kept_outputs;
  output.targets = kept_targets;
}

// Shared by the plain loop and the fast path. Calls must come in pattern order, because total is
// rounded to float at each addition and its last bits depend on that order.
void count_judgement(State& state, int set, const Judgement& judgement, float& total) {
  total = add_term(total, judgement.error);
  SetStats& tolerance = state.set_stats.at(TOL, set);
  ++(judgement.right_by_tolerance ? tolerance.right : tolerance.wrong);
  if (state.settings.problem_type == 'c') {
    SetStats& maximum = state.set_stats.at(MAX, set);
    ++(judgement.right_by_maximum ? maximum.right : maximum.wrong);
  }
}

// Needs a pattern count above 0. With 4 patterns, 3 right, 2 output units and a total error of
// 1.2, it gives 75 % and 1.2 / (2 * 4) = 0.15 per unit.
void finish_set_results(State& state, int set, float total) {
  SetStats& tolerance = state.set_stats.at(TOL, set);
  SetStats& maximum = state.set_stats.at(MAX, set);
  const double count = double(tolerance.pattern_count);
  const double units = state.network.last_layer().unit_count;
  tolerance.percent_right = float(double(tolerance.right) * 100.0 / count);
  tolerance.error_per_unit = float(double(total) / (units * count));
  // Both records carry the same error, since only the rule for being right differs between them.
  maximum.error_per_unit = tolerance.error_per_unit;
  if (state.settings.problem_type == 'c') {
    maximum.percent_right = float(double(maximum.right) * 100.0 / count);
  }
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
    // Test figures already taken at this pass count are reused, while the training set is
    // evaluated afresh for each summary.
    if (state.set_stats.at(TOL, TEST_SET).evaluated_at != network.pass_count) {
      evaluate_set(state, TEST_SET, false);
    }
    console.page_out("  ");
    summary_figures(state, TEST_SET, classification);
  }
  // The tolerance figure decides this, even for classification. The exact comparison works because
  // n * 100.0 / n comes out as exactly 100, while 199 right of 200 gives 99.5.
  if (state.set_stats.at(TOL, TRAINING_SET).percent_right == 100.0f) {
    console.page_out(" DONE");
    // Neither counted nor copied.
    if (state.settings.bell == '+') console.write_direct("\a");
  }
  return console.page_out("\n");
}

}  // namespace qnet
