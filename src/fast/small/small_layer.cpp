#include "fast/small/small_layer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>

#include "core/state.h"
#include "fast/worker_pool.h"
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

bool SmallLayer::learns(const Network& network) {
  return network.layer_count() == 3;
}

bool SmallLayer::fits(const Network& network) {
  return learns(network) && network.middle_layer().unit_count <= small_kernels::kMostUnits;
}

double* SmallLayer::scratch(long doubles) {
  // On a cache line, so that no vector load straddles two.
  constexpr std::size_t kAlignment = 64 / sizeof(double);
  const std::size_t size = static_cast<std::size_t>(doubles) + kAlignment;
  if (scratch_.size() < size) scratch_.resize(size);
  double* base = scratch_.data();
  while (reinterpret_cast<std::uintptr_t>(base) % 64 != 0)
    ++base;
  return base;
}

void SmallLayer::train(State& state) {
  Network& network = state.network;
  Layer& middle = network.middle_layer();
  const int inputs = network.first_layer().unit_count;
  const int units = middle.unit_count;
  const small_kernels::Learning net{
      middle.weights.data(),
      network.last_layer().weights.data(),
      scratch(small_kernels::learn_scratch(kernel_->width, inputs, units)),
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

void SmallLayer::evaluate(State& state, int set, WorkerPool* pool, int threads) {
  Network& network = state.network;
  const Layer& middle = network.middle_layer();
  const Layer& output = network.last_layer();
  const int inputs = network.first_layer().unit_count;
  const int units = middle.unit_count;
  const int outputs = output.unit_count;
  const bool classification = state.settings.problem_type == 'c';
  choose_kernels(units);
  // Widened once for every kernel call: [input][unit], then [unit][output].
  const std::size_t middle_size = static_cast<std::size_t>(inputs) * units;
  widened_.resize(middle_size + static_cast<std::size_t>(units) * outputs);
  for (int m = 0; m < units; ++m) {
    const float* weights = middle.unit_weights(m);
    for (int i = 0; i < inputs; ++i)
      widened_[static_cast<std::size_t>(i) * units + m] = weights[i];
    for (int o = 0; o < outputs; ++o)
      widened_[middle_size + static_cast<std::size_t>(m) * outputs + o] = output.unit_weights(o)[m];
  }
  const std::int64_t count = state.set_stats.pattern_count(set);
  if (pool == nullptr || threads > pool->size()) threads = pool == nullptr ? 1 : pool->size();
  // Runs of whole groups of rows, a few for each thread.
  const std::int64_t run = std::clamp<std::int64_t>(count / (threads * 4) / 16 * 16, 16, kRun);
  const std::int64_t runs = (count + run - 1) / run;
  if (runs < 2) threads = 1;
  const std::size_t workers = static_cast<std::size_t>(threads);
  if (scratches_.size() < workers) scratches_.resize(workers);
  for (std::vector<float>& scratch : std::span(scratches_).first(workers))
    scratch.resize(static_cast<std::size_t>(small_kernels::judge_scratch(kernel_->width, inputs)));
  last_outputs_.resize(static_cast<std::size_t>(outputs) * workers);
  const small_kernels::Recall net{
      widened_.data(), widened_.data() + middle_size,    scratches_[0].data(), inputs, units,
      outputs,         double(state.settings.tolerance), classification};
  SetStats& tolerance = state.set_stats.at(TOL, set);
  SetStats& maximum = state.set_stats.at(MAX, set);
  // The counts of the rows judged, as count_judgement counts each row.
  auto count_rows = [&](std::int64_t rows, const small_kernels::Tally& tally) {
    tolerance.right += tally.right_by_tolerance;
    tolerance.wrong += rows - tally.right_by_tolerance;
    if (classification) {
      maximum.right += tally.right_by_maximum;
      maximum.wrong += rows - tally.right_by_maximum;
    }
  };
  float total = 0.0f;
  if (threads == 1) {
    in_runs(
        network, set, count,
        [&](int rows, const float* inputs, const float* targets) {
          small_kernels::Tally tally{total, 0, 0};
          judge_(net, inputs, targets, rows, &tally, &last_, last_outputs_.data());
          total = tally.total;
          count_rows(rows, tally);
        },
        // The counts and the units as far as the plain loop would have come.
        [&](std::int64_t done) { leave_as_plain_evaluation(state, set, done); });
    finish_set_results(state, set, total);
    leave_as_plain_evaluation(state, set, count);
    return;
  }
  // Each run's rows' errors and counts, then added in row order as the
  // plain loop adds them.
  errors_.resize(static_cast<std::size_t>(count));
  runs_.assign(static_cast<std::size_t>(runs), Run{});
  std::atomic<std::int64_t> next{0};
  auto job = [&](int worker) {
    small_kernels::Recall own = net;
    own.scratch = scratches_[static_cast<std::size_t>(worker)].data();
    float* outputs_here = last_outputs_.data() + static_cast<std::size_t>(worker) * outputs;
    small_kernels::Picks picks;
    for (;;) {
      if (interrupt_pending()) return;
      const std::int64_t r = next.fetch_add(1);
      if (r >= runs) return;
      const std::int64_t end = std::min(count, (r + 1) * run);
      small_kernels::Tally tally{0.0f, 0, 0};
      for (std::int64_t at = r * run; at < end;) {
        const int rows = run_from(network, set, at, end);
        tally.errors = errors_.data() + at;
        judge_(own, input_row(network, set, at), target_row(network, set, at), rows, &tally, &picks,
               outputs_here);
        at += rows;
      }
      runs_[static_cast<std::size_t>(r)] =
          Run{tally.right_by_tolerance, tally.right_by_maximum, true};
    }
  };
  pool->run(threads, job);
  std::int64_t done = 0;
  for (const Run& counted : runs_) {
    if (!counted.done) break;
    const std::int64_t end = std::min(count, done + run);
    count_rows(end - done,
               small_kernels::Tally{0.0f, counted.right_by_tolerance, counted.right_by_maximum});
    for (std::int64_t p = done; p < end; ++p)
      total = add_term(total, errors_[static_cast<std::size_t>(p)]);
    done = end;
  }
  // The last row judged again, for what it leaves in the network.
  if (done > 0) {
    small_kernels::Tally tally{0.0f, 0, 0};
    judge_(net, input_row(network, set, done - 1), target_row(network, set, done - 1), 1, &tally,
           &last_, last_outputs_.data());
  }
  if (done < count) {
    leave_as_plain_evaluation(state, set, done);
    check_interrupt();
  }
  finish_set_results(state, set, total);
  leave_as_plain_evaluation(state, set, count);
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
  std::vector<float>& outputs = network.last_layer().values;
  std::copy_n(last_outputs_.begin(), outputs.size(), outputs.begin());
}

}  // namespace qnet
