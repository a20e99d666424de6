/*
 * Runs a learning pass or an evaluation over a whole set with vector kernels, for small networks
 * of three layers. Both widen the network's float weights to double in the layout the kernel
 * reads; in_runs then feeds the kernel blocks of consecutive rows and looks at Ctrl-C between
 * them. Learning moves the network's weights, while evaluation only reads them and adds each
 * verdict to the set's counts. Either way the selected pattern and the middle values are finally
 * put where the plain loops would leave them, after an interrupt too.
 */
#include "learn/small_layer.h"

#include <algorithm>

#include "core/state.h"
#include "learn/steps.h"
#include "patterns/patterns.h"
#include "platform/signals.h"

namespace qnet {
namespace {

// Patterns handed to a kernel at once: Ctrl-C is looked at between them.
constexpr std::int64_t kRun = 256;

const small_kernels::Table& kernel_for(PrototypeTiles::Vectors vectors) {
  using Vectors = PrototypeTiles::Vectors;
  // A requested set that the processor cannot run is treated like kBest: the widest usable table
  // is taken. A table of width 0 is passed over here, since train divides by the width.
  if (vectors == Vectors::kBest || !PrototypeTiles::runs(vectors)) {
    if (PrototypeTiles::runs(Vectors::kAvx512) && small_kernels::kAvx512.width > 0) {
      return small_kernels::kAvx512;
    }
    if (PrototypeTiles::runs(Vectors::kAvx2) && small_kernels::kAvx2.width > 0) {
      return small_kernels::kAvx2;
    }
    return small_kernels::kPortable;
  }
  if (vectors == Vectors::kAvx512) return small_kernels::kAvx512;
  if (vectors == Vectors::kAvx2) return small_kernels::kAvx2;
  return small_kernels::kPortable;
}

// Patterns from `first` on, at most kRun, whose input rows and target rows
// each follow one another in memory.
int run_from(const Network& network, int set, std::int64_t first, std::int64_t count) {
  const auto index = static_cast<std::size_t>(first);
  const std::size_t rows = std::min(network.first_layer().rows[set].contiguous_rows(index),
                                    network.last_layer().rows[set].contiguous_rows(index));
  // The smallest of three limits. With 600 patterns all contiguous the runs are 256, 256 and 88; a
  // break in either the input or the target rows ends a run earlier. in_runs advances by this
  // number alone, so it must be at least 1 for the loop to end.
  return static_cast<int>(std::min<std::int64_t>({kRun, count - first, std::int64_t(rows)}));
}

// Hands the set's first `count` patterns to run(rows, inputs, targets) in
// runs whose rows lie one after another. At Ctrl-C between two runs,
// stopped(done) first, then Interrupted.
template <class Run, class Stopped>
void in_runs(const Network& network, int set, std::int64_t count, Run run, Stopped stopped) {
  for (std::int64_t done = 0; done < count;) {
    // Looked at before the first run too, so stopped may get 0, when no kernel has run yet. Ctrl-C
    // during the last run is not acted on here, as the loop has ended.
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
  // With no pattern learned there is no winner to mark, so the layers' values stay untouched.
  if (done == 0) return;
  present_pattern(network, TRAINING_SET);
  std::vector<float>& values = network.middle_layer().values;
  std::fill(values.begin(), values.end(), 0.0f);
  values[static_cast<std::size_t>(winner)] = 1.0f;
}

// A layer's weights without the bias weights, widened: `count` rows of
// `length` weights, each followed in `from` by its bias weight.
void widen_rows(const float* from, int count, int length, double* to) {
  for (int r = 0; r < count; ++r) {
    for (int k = 0; k < length; ++k)
      *to++ = *from++;
    // Steps over the bias weight, which would otherwise shift every later row by one.
    ++from;
  }
}

}  // namespace

SmallLayer::SmallLayer(PrototypeTiles::Vectors vectors) : kernel_(&kernel_for(vectors)) {}

// To be asked before train or evaluate, which do not check the sizes themselves. The number of
// outputs is not limited. The layer count comes first, so the other tests apply only to a network
// of three layers.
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
  // Rounded up to whole vectors: 5 units at width 4 take 2 chains, so 8 lanes, the last 3 of them
  // spare.
  const int chains = (units + kernel_->width - 1) / kernel_->width;
  const int lanes = chains * kernel_->width;
  // resize keeps old contents, but the loop below writes every slot, spare lanes included, so
  // nothing remains from an earlier pass.
  tiles_.resize(static_cast<std::size_t>(inputs) * lanes);
  const float* weights = middle.weights.data();
  for (int u = 0; u < lanes; ++u) {
    double* column = tiles_.data() + u;
    for (int i = 0; i < inputs; ++i)
      column[static_cast<std::size_t>(i) * lanes] = u < units ? *weights++ : 0.0;
    // Passes the unit's bias weight; a spare lane has read no weights and must not move the
    // pointer.
    if (u < units) ++weights;
  }
  const small_kernels::Learning net{tiles_.data(),
                                    lanes,
                                    middle.weights.data(),
                                    network.last_layer().weights.data(),
                                    inputs,
                                    units,
                                    network.last_layer().unit_count,
                                    double(state.settings.lower_eta),
                                    double(state.settings.upper_eta)};
  const small_kernels::Learn learn = kernel_->learn_for(units);
  const std::int64_t count = state.set_stats.pattern_count(TRAINING_SET);
  int winner = 0;
  in_runs(
      network, TRAINING_SET, count,
      [&](int rows, const float* inputs, const float* targets) {
        // The row pointer named inputs hides the unit count outside. The tiles carry the moved
        // weights from run to run, while the network's own copy is current after each call, so a
        // stop between runs loses no learning. winner is captured by reference for the stop
        // handler.
        winner = learn(net, inputs, targets, rows);
      },
      // Ctrl-C stops the pass here, keeping the weights moved so far.
      [&](std::int64_t done) { leave_as_plain_pass(network, done, winner); });
  leave_as_plain_pass(network, count, winner);
}

void SmallLayer::evaluate(State& state, int set) {
  Network& network = state.network;
  const Layer& middle = network.middle_layer();
  const Layer& output = network.last_layer();
  const int inputs = network.first_layer().unit_count;
  const int units = middle.unit_count;
  const int outputs = output.unit_count;
  middle_.resize(static_cast<std::size_t>(units) * inputs);
  widen_rows(middle.weights.data(), units, inputs, middle_.data());
  output_.resize(static_cast<std::size_t>(outputs) * units);
  widen_rows(output.weights.data(), outputs, units, output_.data());
  const small_kernels::Recall net{middle_.data(),
                                  output_.data(),
                                  inputs,
                                  units,
                                  outputs,
                                  double(state.settings.tolerance),
                                  state.settings.problem_type == 'c'};
  const small_kernels::Judge judge = kernel_->judge_for(units);
  // Sized for the longest run, so a shorter one just leaves the tail unused.
  verdicts_.resize(kRun);
  outputs_.resize(static_cast<std::size_t>(kRun) * outputs);
  last_outputs_.resize(static_cast<std::size_t>(outputs));
  const std::int64_t count = state.set_stats.pattern_count(set);
  float total = 0.0f;
  in_runs(
      network, set, count,
      [&](int rows, const float* inputs, const float* targets) {
        judge(net, inputs, targets, rows, verdicts_.data(), outputs_.data(), &last_);
        // Added one by one in pattern order, because total is a float and another order could
        // round differently.
        for (int r = 0; r < rows; ++r) {
          const small_kernels::Verdict& verdict = verdicts_[static_cast<std::size_t>(r)];
          count_judgement(
              state, set,
              Judgement{verdict.error, verdict.right_by_tolerance, verdict.right_by_maximum},
              total);
        }
        // The run's last row, saved because the next run overwrites outputs_ from the start. With
        // 88 rows and 3 outputs it begins at 87 * 3 = 261.
        const float* values = outputs_.data() + static_cast<std::size_t>(rows - 1) * outputs;
        std::copy(values, values + outputs, last_outputs_.begin());
      },
      // The counts and the units as far as the plain loop would have come.
      [&](std::int64_t done) { leave_as_plain_evaluation(state, set, done); });
  // Reached only when the whole set has been judged: an interrupt leaves in_runs by exception, so
  // the percentages are not computed from a partial count.
  finish_set_results(state, set, total);
  leave_as_plain_evaluation(state, set, count);
}

void SmallLayer::leave_as_plain_evaluation(State& state, int set, std::int64_t done) {
  Network& network = state.network;
  select_pattern(network, set, done);
  // Nothing judged in this call means last_ and last_outputs_ may still hold an earlier
  // evaluation's values, which must not reach the network.
  if (done == 0) return;
  present_pattern(network, set);
  std::vector<float>& values = network.middle_layer().values;
  std::fill(values.begin(), values.end(), 0.0f);
  // A unit picked twice keeps its last coefficient.
  for (int k = 0; k < small_kernels::kPicks; ++k)
    values[static_cast<std::size_t>(last_.unit[k])] = last_.coefficient[k];
  std::copy(last_outputs_.begin(), last_outputs_.end(), network.last_layer().values.begin());
}

}  // namespace qnet
