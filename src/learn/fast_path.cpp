#include "learn/fast_path.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/state.h"
#include "learn/evaluate.h"
#include "learn/prototype_tiles.h"
#include "learn/recall.h"
#include "learn/train.h"
#include "learn/worker_pool.h"
#include "patterns/patterns.h"
#include "platform/signals.h"

namespace qnet {
namespace {

// Below this many distance terms a thread would cost more to start than it saves.
constexpr double kTermsPerThread = 1.0e6;

struct PatternResult {
  Judgement judgement;
  bool done = false;
};

int thread_count(const State& state, std::int64_t patterns) {
  int threads = state.engine.threads;
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const Layer& middle = state.network.middle_layer();
  double terms = double(patterns) * middle.unit_count * (middle.weights_per_unit - 1);
  double useful = std::max(1.0, terms / kTermsPerThread);
  return static_cast<int>(std::min<double>(threads, useful));
}

void judge_range(const State& state, FastRecall& recaller, int set, std::int64_t begin,
                 std::int64_t end, std::vector<PatternResult>& results) {
  const Network& network = state.network;
  const int outputs = network.last_layer().unit_count;
  for (std::int64_t p = begin; p < end; ++p) {
    if (interrupt_pending()) return;
    const float* values = recaller.outputs_for(input_row(network, set, p));
    PatternResult& result = results[static_cast<std::size_t>(p)];
    result.judgement = judge_values(state.settings, values, target_row(network, set, p), outputs);
    result.done = true;
  }
}

}  // namespace

FastRecall::FastRecall(const Network& network, const PrototypeTiles& tiles)
    : tiles_(tiles),
      middle_(network.middle_layer()),
      output_(network.last_layer()),
      outputs_(static_cast<std::size_t>(network.last_layer().unit_count)) {
  outputs_sparse_ = std::all_of(output_.weights.begin(), output_.weights.end(),
                                [](float w) { return std::isfinite(w); });
}

const float* FastRecall::outputs_for(const float* input) {
  int picked[kPicks];
  float distance[kPicks];
  float coefficient[kPicks];
  Candidate candidates[kPicks];
  int count = tiles_.nearest_three(input, candidates);
  if (count < 0) {
    // A NaN distance: the picks need every distance, in the plain order.
    values_.resize(static_cast<std::size_t>(middle_.unit_count));
    tiles_.distances(input, values_.data());
    pick_three(values_.data(), middle_.unit_count, picked, distance);
  } else {
    float values[kPicks];
    for (int i = 0; i < count; ++i)
      values[i] = candidates[i].distance;
    pick_three(values, count, picked, distance);
    for (int i = 0; i < kPicks; ++i)
      picked[i] = candidates[picked[i]].unit;
  }
  pick_coefficients(distance, coefficient);
  std::copy(picked, picked + kPicks, picked_);
  std::copy(coefficient, coefficient + kPicks, coefficient_);
  output_sums(picked, coefficient);
  return outputs_.data();
}

void FastRecall::store(Network& network) const {
  Layer& middle = network.middle_layer();
  std::fill(middle.values.begin(), middle.values.end(), 0.0f);
  // A unit picked twice keeps its last coefficient.
  for (int i = 0; i < kPicks; ++i)
    middle.values[picked_[i]] = coefficient_[i];
  std::copy(outputs_.begin(), outputs_.end(), network.last_layer().values.begin());
}

// The middle layer after recall is 0.0 but at the picks; a picked unit keeps
// its last coefficient.
void FastRecall::output_sums(const int* picked, const float* coefficient) {
  int units[kPicks];
  float values[kPicks];
  int count = 0;
  for (int i = 0; i < kPicks; ++i) {
    int at = 0;
    while (at < count && units[at] != picked[i])
      ++at;
    if (at == count) ++count;
    units[at] = picked[i];
    values[at] = coefficient[i];
  }
  for (int i = 1; i < count; ++i) {
    for (int j = i; j > 0 && units[j - 1] > units[j]; --j) {
      std::swap(units[j - 1], units[j]);
      std::swap(values[j - 1], values[j]);
    }
  }
  for (int o = 0; o < output_.unit_count; ++o) {
    const float* weights = output_.unit_weights(o);
    outputs_[static_cast<std::size_t>(o)] = outputs_sparse_
                                                ? sparse_sum(weights, units, values, count)
                                                : full_sum(weights, units, values, count);
  }
}

// A zero unit adds w * +0.0, a zero of w's sign when w is finite. That leaves
// the sum as it is, unless the sum is -0.0 and the zero is +0.0.
float FastRecall::sparse_sum(const float* weights, const int* units, const float* values,
                             int count) const {
  float total = 0.0f;
  int from = 0;
  for (int s = 0; s <= count; ++s) {
    int to = s < count ? units[s] : middle_.unit_count;
    if (total == 0.0f && std::signbit(total)) {
      for (int m = from; m < to; ++m) {
        if (!std::signbit(weights[m])) {
          total = 0.0f;
          break;
        }
      }
    }
    if (s == count) break;
    total = float(double(total) + double(weights[to]) * double(values[s]));
    from = to + 1;
  }
  return total;
}

float FastRecall::full_sum(const float* weights, const int* units, const float* values,
                           int count) const {
  float total = 0.0f;
  int s = 0;
  for (int m = 0; m < middle_.unit_count; ++m) {
    double value = 0.0;
    if (s < count && units[s] == m) value = values[s++];
    total = float(double(total) + double(weights[m]) * value);
  }
  return total;
}

bool fast_path_applies(const Network& network) {
  return network.layer_count() == 3;
}

void fast_train_patterns(State& state) {
  Network& network = state.network;
  PrototypeTiles tiles;
  tiles.load(network.middle_layer());
  select_first_pattern(network, TRAINING_SET);
  const std::int64_t count = state.set_stats.pattern_count(TRAINING_SET);
  // Each pattern's last winner, where the search starts: usually it wins again.
  std::vector<int>& hints = state.engine.winners;
  hints.resize(static_cast<std::size_t>(count), 0);
  for (std::int64_t i = 0; i < count; ++i) {
    // Ctrl-C stops the pass here, keeping the weights moved so far.
    check_interrupt();
    select_next_pattern(network, TRAINING_SET);
    present_pattern(network, TRAINING_SET);
    int& hint = hints[static_cast<std::size_t>(i)];
    if (hint >= tiles.units()) hint = 0;
    int winner = tiles.nearest(network.first_layer().values.data(), hint);
    hint = winner;
    move_winner(state, winner);
    tiles.update_unit(winner, network.middle_layer().unit_weights(winner));
    update_outputs(state);
  }
}

void fast_evaluate_set(State& state, int set) {
  Network& network = state.network;
  const std::int64_t count = state.set_stats.pattern_count(set);
  PrototypeTiles tiles;
  tiles.load(network.middle_layer());
  std::vector<PatternResult> results(static_cast<std::size_t>(count));
  const int threads = thread_count(state, count);
  // Made here, not in the threads, so that their storage comes from the main
  // thread's heap rather than a new heap for every thread.
  std::vector<FastRecall> recallers(static_cast<std::size_t>(threads), FastRecall(network, tiles));
  if (threads == 1) {
    judge_range(state, recallers[0], set, 0, count, results);
  } else {
    std::shared_ptr<WorkerPool>& pool = state.engine.pool;
    if (!pool || pool->size() < threads) pool = std::make_shared<WorkerPool>(threads);
    // Patterns are handed out in small runs, so no thread waits long on another.
    std::atomic<std::int64_t> next{0};
    const std::int64_t run = std::max<std::int64_t>(1, count / (threads * 8));
    pool->run(threads, [&](int worker) {
      FastRecall& recaller = recallers[static_cast<std::size_t>(worker)];
      for (;;) {
        std::int64_t begin = next.fetch_add(run);
        if (begin >= count) return;
        judge_range(state, recaller, set, begin, std::min(count, begin + run), results);
      }
    });
  }
  // Counted in pattern order, so the error total has the plain sum's bits;
  // after Ctrl-C as far as the patterns done without a gap.
  float total = 0.0f;
  for (const PatternResult& result : results) {
    if (!result.done) break;
    count_judgement(state, set, result.judgement, total);
  }
  check_interrupt();
  finish_set_results(state, set, total);
  // The units as the plain evaluation leaves them: the last pattern recalled.
  select_pattern(network, set, count);
  present_pattern(network, set);
  FastRecall last(network, tiles);
  last.outputs_for(network.first_layer().values.data());
  last.store(network);
  judge_pattern(state, set);
}

}  // namespace qnet
