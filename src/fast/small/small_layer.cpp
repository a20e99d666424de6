#include "fast/small/small_layer.h"

#include <algorithm>

#include "core/state.h"
#include "learn/steps.h"
#include "patterns/patterns.h"
#include "platform/signals.h"

namespace qnet {
namespace {

// Patterns handed to a kernel at once: Ctrl-C is looked at between them.
constexpr std::int64_t kRun = 256;

constexpr KernelTables<small_kernels::Table, &small_kernels::Table::width> kKernels{
    {&small_kernels::kPortable, &small_kernels::kAvx2, &small_kernels::kAvx512}};

// Patterns from `first` on, at most kRun, whose input rows and target rows
// each follow one another in memory.
int run_from(const Network& network, int set, std::int64_t first, std::int64_t count) {
  const auto index = static_cast<std::size_t>(first);
  const std::size_t rows = std::min(network.first_layer().rows[set].contiguous_rows(index),
                                    network.last_layer().rows[set].contiguous_rows(index));
  return static_cast<int>(std::min<std::int64_t>({kRun, count - first, std::int64_t(rows)}));
}

// Hands the set's first `count` patterns to run(rows, inputs, targets) in
// runs whose rows lie one after another. At Ctrl-C between two runs,
// stopped(done) first, then Interrupted.
template <class Run, class Stopped>
void in_runs(const Network& network, int set, std::int64_t count, Run run, Stopped stopped) {
  for (std::int64_t done = 0; done < count;) {
    if (interrupt_pending()) {
      stopped(done);
      check_interrupt();
    }
    const int rows = run_from(network, set, done, count);
    run(rows, input_row(network, set, done), target_row(network, set, done));
    done += rows;
  }
}

// Where the plain pass stands after its first `done` patterns, the last of
// them won by `winner`.
void leave_as_plain_pass(Network& network, std::int64_t done, int winner) {
  select_pattern(network, TRAINING_SET, done);
  if (done == 0) return;
  present_pattern(network, TRAINING_SET);
  std::vector<float>& values = network.middle_layer().values;
  std::fill(values.begin(), values.end(), 0.0f);
  values[static_cast<std::size_t>(winner)] = 1.0f;
}

}  // namespace

SmallLayer::SmallLayer(Vectors vectors) : kernel_(&kKernels.table(vectors)) {}

Vectors SmallLayer::chosen(Vectors requested) {
  return kKernels.chosen(requested);
}

bool SmallLayer::fits(const Network& network) {
  return network.layer_count() == 3 &&
         network.middle_layer().unit_count <= small_kernels::kMostUnits &&
         network.first_layer().unit_count <= small_kernels::kMostInputs;
}

void SmallLayer::train(State& state) {
  Network& network = state.network;
  Layer& middle = network.middle_layer();
  const int inputs = network.first_layer().unit_count;
  const int units = middle.unit_count;
  const small_kernels::Learning net{middle.weights.data(),
                                    network.last_layer().weights.data(),
                                    inputs,
                                    units,
                                    network.last_layer().unit_count,
                                    double(state.settings.lower_eta),
                                    double(state.settings.upper_eta)};
  choose_kernels(units);
  const std::int64_t count = state.set_stats.pattern_count(TRAINING_SET);
  int winner = 0;
  in_runs(
      network, TRAINING_SET, count,
      [&](int rows, const float* inputs, const float* targets) {
        winner = learn_(net, inputs, targets, rows);
      },
      // Ctrl-C stops the pass here, keeping the weights moved so far.
      [&](std::int64_t done) { leave_as_plain_pass(network, done, winner); });
  leave_as_plain_pass(network, count, winner);
}

void SmallLayer::evaluate(State& state, int set) {
  Network& network = state.network;
  const int units = network.middle_layer().unit_count;
  const int outputs = network.last_layer().unit_count;
  const bool classification = state.settings.problem_type == 'c';
  choose_kernels(units);
  const small_kernels::Recall net{network.middle_layer().weights.data(),
                                  network.last_layer().weights.data(),
                                  network.first_layer().unit_count,
                                  units,
                                  outputs,
                                  double(state.settings.tolerance),
                                  classification};
  last_outputs_.resize(static_cast<std::size_t>(outputs));
  SetStats& tolerance = state.set_stats.at(TOL, set);
  SetStats& maximum = state.set_stats.at(MAX, set);
  float total = 0.0f;
  in_runs(
      network, set, state.set_stats.pattern_count(set),
      [&](int rows, const float* inputs, const float* targets) {
        small_kernels::Tally tally{total, 0, 0};
        judge_(net, inputs, targets, rows, &tally, &last_, last_outputs_.data());
        // As count_judgement counts each row.
        total = tally.total;
        tolerance.right += tally.right_by_tolerance;
        tolerance.wrong += rows - tally.right_by_tolerance;
        if (classification) {
          maximum.right += tally.right_by_maximum;
          maximum.wrong += rows - tally.right_by_maximum;
        }
      },
      // The counts and the units as far as the plain loop would have come.
      [&](std::int64_t done) { leave_as_plain_evaluation(state, set, done); });
  finish_set_results(state, set, total);
  leave_as_plain_evaluation(state, set, state.set_stats.pattern_count(set));
}

void SmallLayer::choose_kernels(int units) {
  if (units == units_) return;
  learn_ = kernel_->learn_for(units);
  judge_ = kernel_->judge_for(units);
  units_ = units;
}

void SmallLayer::leave_as_plain_evaluation(State& state, int set, std::int64_t done) {
  Network& network = state.network;
  select_pattern(network, set, done);
  if (done == 0) return;
  present_pattern(network, set);
  std::vector<float>& values = network.middle_layer().values;
  std::fill(values.begin(), values.end(), 0.0f);
  // A unit picked twice keeps its last coefficient.
  for (int k = 0; k < kPicks; ++k)
    values[static_cast<std::size_t>(last_.unit[k])] = last_.coefficient[k];
  std::copy(last_outputs_.begin(), last_outputs_.end(), network.last_layer().values.begin());
}

}  // namespace qnet
