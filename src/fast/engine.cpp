#include "fast/engine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/state.h"
#include "fast/recall.h"
#include "fast/worker_pool.h"
#include "learn/steps.h"
#include "net/listing.h"
#include "patterns/patterns.h"
#include "platform/signals.h"

namespace qnet {
namespace {

// More threads than this are never asked for, whatever the environment says.
constexpr int kMostThreads = 1024;

// Middle units up to which recall sums the outputs over every unit.
constexpr int kDenseOutputUnits = 16;

// Units and terms a pass from which learning spreads over threads, and a
// worker's share of a block.
constexpr int kLearningUnitsAhead = 512;
constexpr double kLearningTermsAPass = 256.0 * 1024 * 1024;
constexpr double kLearningTermsPerWorker = 128 * 1024;

FastWorkspace& workspace(State& state) {
  std::shared_ptr<FastWorkspace>& workspace = state.engine.workspace;
  if (!workspace) workspace = std::make_shared<FastWorkspace>();
  return *workspace;
}

}  // namespace

// Measured with bench_shapes on 15 shared vCPUs (ns a pattern, the best of
// turns; one thread pinned to one core where so said):
// - The small layers' kernels take one row a lane and cost about 0.1 ns a
//   term, 1.6 a unit and 10-30 a pattern; the tiles' exact search is bound by
//   each row's chain of sums and grows with inputs more than with units. On
//   one core, 1,000 patterns, the tiles' time over the small kernels' is
//   2-112 1.01, 2-128 0.96; 8-96 1.09, 8-112 0.98; 16-80 1.09, 16-96 0.93;
//   32-48 1.25, 32-64 0.98; 64-40 1.12, 64-48 0.96; 128-24 1.25, 128-32
//   0.98; 256-16 1.56, 256-24 1.00; 784-16 1.13, 784-24 0.80. Since the
//   tiles' search over few inputs has grown slower (16-88 from 320 ns to
//   440-480, 16-128 1.06, 32-100 1.03, 64-43 1.10, 64-50 0.93) and threads
//   favour the small kernels over few inputs (16-88 on 2 threads 1.5x the
//   time of 16-87 on them) and the tiles over many (784-18, 10 threads,
//   0.6-0.8): the small kernels while (units - 16) x (inputs + 12)^2 <=
//   150,000 (16 inputs up to 128 units, 32 to 93, 64 to 41, 784 to 16).
//   Over more than 128 inputs only for sets of 4,096 patterns or more: the
//   small kernels' fewer threads lose on 1,000 (the tiles' time over
//   theirs, all cores: 256-16 0.72, 784-8 0.54, 784-16 0.59; 128-16 1.10;
//   on 10,000: 256-16 1.36, 784-8 1.12, 784-16 0.91).
// - Threads: a thread costs more to wake than little work takes. The tiles
//   spread from 1 M terms a thread; the small kernels, whose cost counts as
//   terms + 16 units + 100 a pattern, from 2 M (at 2-4 and 8-4, 10,000
//   patterns, 3 threads on a count of 300 a pattern took 1.4x one's time;
//   on shared cores 2 threads on 1-2 M, 16-64 over 1,000 patterns and 16-4
//   over 10,000, 1.3x and 1.2x). Their speed-up over one
//   thread on 2, 4 and 8 cores: 16-16, 1,000 patterns (0.8 M) 1.05, 1.05,
//   0.61; 3,000 patterns 1.39, 1.89, 1.90; 64-32, 1,000 1.52, 1.91, 1.97;
//   784-18, 1,000 1.72, 2.47, 3.43. The tiles' time on one thread is about
//   200 ns + 2.3 an input + 0.5 a unit where that exceeds their terms
//   (2-129 300, 2-1000 610, 64-64 410, 784-19 1,800): counted by terms
//   alone, 2-129 over 10,000 patterns took 2 threads against 10 for 2-128
//   on the small kernels, and 5.5x its time.
// - Bounds in evaluation over the tiles, on one core, 1,000 patterns (the
//   time without them over the time with them): 2-260 0.75, 2-500 0.97,
//   4-500 1.26; 8-40 0.79, 8-64 1.15, 8-100 0.87, 8-129 0.89, 8-256 1.20;
//   16-32 0.84, 16-64 1.09, 16-88 0.90, 16-128 1.20; 32-16 0.97, 32-32
//   1.09, 32-48 1.16; 64-4 1.17, 64-16 1.24: from 2,048 terms below 32
//   inputs (where the small kernels take the layers below that), from 512
//   up to 64 and from 256 over more.
// - Learning, on one core, 10,000 patterns: the bounds beside the small
//   kernels (their time over the small kernels'), which learn any number
//   of units: 4-256 2.0, 4-512 1.14, 4-700 1.02, 4-1000 0.79; 8-384 1.2,
//   8-512 0.97, 8-1000 0.62; 12-384 1.15; 16-129 1.45, 16-256 1.03, 16-384
//   0.77; 32-16 2.3, 32-64 1.9, 32-128 1.0; 64-4 1.5, 64-32 1.3, 64-64 1.1,
//   64-128 0.73; 128-16 0.91, 128-64 0.80; 784-4 0.51. The small kernels
//   have since grown slower over 64 inputs (15 shared cores, 1,000 and
//   10,000 patterns: 64-4 0.73-0.86, 64-16 0.72-0.92, 64-32 0.65-0.70,
//   64-62 0.56-0.71, 100-16 0.65-0.76; but 32-16 1.04-1.30, 48-16
//   0.99-1.04, 48-32 0.72-1.06). Since then, 1,000 patterns, the median of
//   five turns' ratios: 4-256 1.30, 4-384 1.03, 4-512 0.89, 4-700 0.87;
//   8-129 1.03-1.09, 8-190 1.06, 8-256 0.88; 16-100 1.08, 16-128
//   0.93-0.96, 16-129 0.65-0.68, 16-200 0.56; 24-64 1.12, 24-100 0.86,
//   24-129 0.52; 32-32 1.23, 32-48 1.03, 32-64 1.02, 32-80 0.95, 32-93
//   0.71; 40-3 1.05, 40-16 0.93, 40-32 0.91; 48-16 1.08, 48-32 0.74; 56-16
//   0.81; 64-1 3.4-3.6, 64-2 0.73-0.87, 64-3 0.74; 100-1 3.0, 100-2 0.58;
//   784-1 2.4: the bounds from 2,048 terms below 40 inputs, from 1,024
//   below 64 and from 2 units over more. Past 128 units the small kernels
//   learn in blocks at 1.4x the cost (8-128 185 ns, 8-129 266), which
//   nothing else beats at 8 inputs. Below 4 inputs the tiles alone learn
//   from about 400 units (their time over the small kernels': 2-256 1.22,
//   2-384 1.01, 2-512 0.93, 2-1000 0.79).
constexpr int kSmallWideInputs = 128;
constexpr std::int64_t kSmallWidePatterns = 4096;

EngineChoice choose_engine(const Engine& engine, const Network& network, std::int64_t patterns,
                           EngineWork work) {
  const bool learning = work == EngineWork::learning;
  const Layer& middle = network.middle_layer();
  const int inputs = middle.weights_per_unit - 1;
  const int units = middle.unit_count;
  const double terms = double(units) * inputs;
  EngineChoice choice;
  // A threshold of 0 asks for the bounds on every layer. Over wide inputs
  // they pay from fewer terms.
  const double scale = inputs >= 64 ? 0.5 : inputs >= 32 ? 1 : 4;
  choice.bounded = terms >= engine.bounded_terms * scale;
  if (learning && engine.bounded_terms > 0) {
    // Learning pays for them from other counts; a unit alone wins without
    // a search.
    const double learning_scale = inputs >= 64 ? 0.25 : inputs >= 40 ? 2 : 4;
    choice.bounded = inputs >= 4 && units >= 2 && terms >= engine.bounded_terms * learning_scale;
  }
  const bool fits = SmallLayer::fits(network) && engine.small_layers != 0;
  if (learning) {
    choice.small_layer =
        SmallLayer::learns(network) && engine.small_layers != 0 &&
        (engine.small_layers == 1 || (!choice.bounded && (inputs >= 4 || units <= 400)));
    // Workers compute the next block's approximate distances while the
    // learner takes this one, which refreshes the units moved meanwhile:
    // worth it from 32 inputs, 512 units (each block moves up to 32, whose
    // refreshing the learner pays for) and 256 M terms a pass. Measured on
    // a busy machine, threads over one: 64-1000 1.5-1.7x, 784-1000
    // 1.3-3.6x; but 784-64 0.78-0.85x, 64-64 0.88x, 784-128 0.79x, 32-512
    // 0.95x, 64-1000 over 1,000 patterns 0.96-1.44x. Since the learner keeps
    // its moved units apart and wakes one worker (10,000 patterns, median
    // of 5 turns): 32-1000 1.49x, 48-1000 1.82x, 64-512 1.50x, 64-768
    // 1.36x, 64-1000 1.67x, 128-512 2.14x, 784-512 2.31x, 32-2000 1.61x;
    // forced on below 512 units it still loses (64-256 0.81x, 128-256
    // 0.91x). A threshold of 0 spreads every set.
    const bool ahead = inputs >= 32 && units >= kLearningUnitsAhead &&
                       double(patterns) * terms >= kLearningTermsAPass;
    if (choice.bounded && engine.terms_per_thread <= 0) {
      choice.threads = std::max(1, engine.threads);
    } else if (choice.bounded && ahead) {
      // A worker's share of a block some 128 K terms: with 512 K the learner
      // waited on them (64-1000, digits, learning 1.09-1.31x the time);
      // more would only wait, and slow the learner where they share its core.
      const double workers =
          std::max(1.0, std::floor(BoundedSearch::kBlockRows * terms / kLearningTermsPerWorker));
      choice.threads = static_cast<int>(std::min<double>(std::max(1, engine.threads), 1 + workers));
    }
    return choice;
  }
  choice.small_layer = work == EngineWork::evaluation && fits &&
                       (engine.small_layers == 1 ||
                        (double(units - 16) * (inputs + 12) * (inputs + 12) <= 150000 &&
                         (inputs <= kSmallWideInputs || patterns >= kSmallWidePatterns)));
  // A threshold of 0 spreads every set. Each kernel's cost a pattern in
  // the same measure (a term's worth), so that a switch between them keeps
  // the threads: the tiles' search costs a pattern at least its fixed steps.
  const double cost = choice.small_layer ? terms + 16.0 * units + 100.0
                                         : std::max(terms, 2000.0 + 23.0 * inputs + 5.0 * units);
  const double per_thread = engine.terms_per_thread * (choice.small_layer ? 2 : 1);
  const double useful = std::max(1.0, double(patterns) * cost / std::max(1.0, per_thread));
  choice.threads = static_cast<int>(std::min<double>(std::max(1, engine.threads), useful));
  return choice;
}

namespace {

// Where the plain evaluation would stand after its first `done` patterns:
// the last of them presented and recalled, its targets in the output units.
// With last_recalled the first recaller's last row is that pattern already.
void leave_as_plain_evaluation(State& state, FastWorkspace& work, int set, std::int64_t done,
                               bool last_recalled = false) {
  Network& network = state.network;
  select_pattern(network, set, done);
  if (done == 0) return;
  present_pattern(network, set);
  FastRecall& recaller = work.recallers.front();
  if (!last_recalled) {
    const float* input = network.first_layer().values.data();
    const int hint = 0;
    recaller.recall(&input, &hint, 1);
  }
  recaller.store(network, recaller.last_row());
  judge_pattern(state, set);
}

// The evaluating threads, made once, with as many threads as the system
// lets it start.
WorkerPool& worker_pool(State& state) {
  std::shared_ptr<WorkerPool>& pool = state.engine.pool;
  if (!pool) pool = std::make_shared<WorkerPool>(state.engine.threads);
  return *pool;
}

// Whether evaluation bounds the distances first.
bool bounded(const State& state) {
  return choose_engine(state.engine, state.network, 0, EngineWork::values).bounded;
}

// The searches of `threads` evaluating threads, ready for the layer; for an
// evaluation of so many patterns, with the projection where it may pay.
void prepare_searches(State& state, FastWorkspace& work, int threads, std::int64_t evaluated = 0) {
  const Layer& middle = state.network.middle_layer();
  work.panels.sync(middle);
  if (work.searches.size() < static_cast<std::size_t>(threads)) {
    work.searches.resize(static_cast<std::size_t>(threads));
  }
  const Projection* projection = nullptr;
  if (evaluated > 0) {
    work.projection.sync(middle, evaluated / threads);
    projection = &work.projection;
  }
  for (BoundedSearch& search : work.searches)
    search.prepare(work.panels, middle, 0, projection);
}

// Recalls patterns [begin, end) of the set, kBatch at a time, and hands each
// one's judgement and output values to judged(p, judgement, values) in
// pattern order; stops early at Ctrl-C. The patterns done. With a search,
// each block of patterns gets its candidates from the bounds first.
template <class Judged>
std::int64_t judge_range(State& state, FastRecall& recaller, BoundedSearch* search, int set,
                         std::int64_t begin, std::int64_t end, Judged judged) {
  const Network& network = state.network;
  std::vector<int>& hints = state.engine.workspace->hints[set];
  const int outputs = network.last_layer().unit_count;
  const float* inputs[BoundedSearch::kBlockRows];
  int block_hints[BoundedSearch::kBlockRows];
  Candidate candidates[BoundedSearch::kBlockRows * kPicks];
  int counts[BoundedSearch::kBlockRows];
  const int block = search != nullptr ? BoundedSearch::kBlockRows : FastRecall::kBatch;
  for (std::int64_t first = begin; first < end; first += block) {
    if (interrupt_pending()) return first;
    const int count = static_cast<int>(std::min<std::int64_t>(block, end - first));
    for (int k = 0; k < count; ++k) {
      inputs[k] = input_row(network, set, first + k);
      block_hints[k] = hints[static_cast<std::size_t>(first + k)];
    }
    if (search != nullptr) search->search_three(inputs, count, candidates, counts);
    for (int batch = 0; batch < count; batch += FastRecall::kBatch) {
      const int rows = std::min(FastRecall::kBatch, count - batch);
      recaller.recall(inputs + batch, block_hints + batch, rows,
                      search != nullptr ? candidates + batch * kPicks : nullptr,
                      search != nullptr ? counts + batch : nullptr);
      for (int k = 0; k < rows; ++k) {
        const std::int64_t p = first + batch + k;
        hints[static_cast<std::size_t>(p)] = recaller.nearest(k);
        const float* values = recaller.outputs(k);
        judged(p, judge_values(state.settings, values, target_row(network, set, p), outputs),
               values);
      }
    }
  }
  return end;
}

// The search of evaluating thread `worker`, or none where the exact kernel
// alone serves.
BoundedSearch* search_of(State& state, FastWorkspace& work, int worker) {
  return bounded(state) ? &work.searches[static_cast<std::size_t>(worker)] : nullptr;
}

// The set on one thread, counted as it goes; the patterns done.
std::int64_t evaluate_in_order(State& state, FastWorkspace& work, int set, float& total) {
  return judge_range(state, work.recallers.front(), search_of(state, work, 0), set, 0,
                     state.set_stats.pattern_count(set),
                     [&](std::int64_t, const Judgement& judgement, const float*) {
                       count_judgement(state, set, judgement, total);
                     });
}

// Judges patterns [begin, end) of the set on up to `threads` threads into
// the workspace's results, from index 0, with their output values when
// kept; the patterns done without a gap.
std::int64_t judge_into_results(State& state, FastWorkspace& work, int set, int threads,
                                std::int64_t begin, std::int64_t end, bool keep_outputs) {
  const std::int64_t count = end - begin;
  const std::size_t outputs = static_cast<std::size_t>(state.network.last_layer().unit_count);
  if (work.results.size() < static_cast<std::size_t>(count)) {
    work.results.resize(static_cast<std::size_t>(count));
  }
  if (keep_outputs && work.outputs.size() < static_cast<std::size_t>(count) * outputs) {
    work.outputs.resize(static_cast<std::size_t>(count) * outputs);
  }
  for (std::int64_t i = 0; i < count; ++i)
    work.results[static_cast<std::size_t>(i)].done = false;
  auto keep = [&](std::int64_t p, const Judgement& judgement, const float* values) {
    const std::size_t at = static_cast<std::size_t>(p - begin);
    work.results[at].judgement = judgement;
    work.results[at].done = true;
    if (keep_outputs) std::copy(values, values + outputs, work.outputs.begin() + at * outputs);
  };
  if (threads > 1) threads = std::min(threads, worker_pool(state).size());
  if (threads <= 1) {
    judge_range(state, work.recallers.front(), search_of(state, work, 0), set, begin, end, keep);
  } else {
    // Patterns are handed out in small runs, so no thread waits long on
    // another, of whole blocks where the bounds search.
    std::atomic<std::int64_t> next{begin};
    std::int64_t run = std::max<std::int64_t>(1, count / (threads * 8));
    if (bounded(state)) {
      run = (run + BoundedSearch::kBlockRows - 1) / BoundedSearch::kBlockRows *
            BoundedSearch::kBlockRows;
    }
    auto job = [&](int worker) {
      FastRecall& recaller = work.recallers[static_cast<std::size_t>(worker)];
      BoundedSearch* search = search_of(state, work, worker);
      for (;;) {
        std::int64_t first = next.fetch_add(run);
        if (first >= end) return;
        judge_range(state, recaller, search, set, first, std::min(end, first + run), keep);
      }
    };
    state.engine.pool->run(threads, job);
  }
  std::int64_t done = 0;
  while (done < count && work.results[static_cast<std::size_t>(done)].done)
    ++done;
  return done;
}

// The set spread over the threads, then counted in pattern order, so that
// the error total has the plain sum's bits; the patterns done without a gap.
std::int64_t evaluate_on_threads(State& state, FastWorkspace& work, int set, int threads,
                                 float& total) {
  const std::int64_t count = state.set_stats.pattern_count(set);
  const std::int64_t done = judge_into_results(state, work, set, threads, 0, count, false);
  for (std::int64_t p = 0; p < done; ++p)
    count_judgement(state, set, work.results[static_cast<std::size_t>(p)].judgement, total);
  return done;
}

// Patterns listed from one evaluation of so many: evaluated on every thread,
// then listed in order, one line at a time.
constexpr std::int64_t kListedAtOnce = 4096;

// The set with one line for each pattern, as the plain listing prints it; 1
// when the user stopped it. What Ctrl-C or a stop leaves is what the plain
// loop leaves: the patterns counted as far as listed, the last of them in the
// network.
int evaluate_and_list(State& state, FastWorkspace& work, int set, int threads, float& total) {
  const Network& network = state.network;
  const std::int64_t count = state.set_stats.pattern_count(set);
  const int outputs = network.last_layer().unit_count;
  std::int64_t counted = 0;
  try {
    for (std::int64_t first = 0; first < count; first += kListedAtOnce) {
      const std::int64_t end = std::min(count, first + kListedAtOnce);
      const std::int64_t done = judge_into_results(state, work, set, threads, first, end, true);
      for (std::int64_t p = first; p < first + done; ++p) {
        const std::size_t at = static_cast<std::size_t>(p - first);
        const Judgement& judgement = work.results[at].judgement;
        count_judgement(state, set, judgement, total);
        counted = p + 1;
        if (list_unit_values(state, p + 1, work.outputs.data() + at * outputs,
                             target_row(network, set, p), outputs, judgement.error,
                             judgement.marks()) != 0) {
          leave_as_plain_evaluation(state, work, set, counted);
          return 1;
        }
      }
      check_interrupt();
    }
  } catch (const Interrupted&) {
    leave_as_plain_evaluation(state, work, set, counted);
    throw;
  }
  return 0;
}

// The recallers and searches of `threads` evaluating threads, ready for the set.
void prepare_evaluation(State& state, FastWorkspace& work, int set, int threads) {
  const Network& network = state.network;
  work.tiles.sync(network.middle_layer());
  work.hints[set].resize(static_cast<std::size_t>(state.set_stats.pattern_count(set)), 0);
  if (work.recallers.size() < static_cast<std::size_t>(threads)) {
    work.recallers.resize(static_cast<std::size_t>(threads));
  }
  for (FastRecall& recaller : work.recallers)
    recaller.prepare(network, work.tiles);
  if (bounded(state)) {
    prepare_searches(state, work, threads,
                     std::max<std::int64_t>(1, state.set_stats.pattern_count(set)));
  }
}

}  // namespace

void FastRecall::prepare(const Network& network, const PrototypeTiles& tiles) {
  tiles_ = &tiles;
  output_ = &network.last_layer();
  middle_units_ = network.middle_layer().unit_count;
  distances_.resize(tiles.single_tile() ? static_cast<std::size_t>(kBatch * tiles.lanes()) : 0);
  outputs_.resize(static_cast<std::size_t>(kBatch * output_->unit_count));
  input_.reserve(tiles.inputs());
  middle_values_.assign(
      middle_units_ <= kDenseOutputUnits ? static_cast<std::size_t>(middle_units_) : 0, 0.0f);
  outputs_sparse_ = std::all_of(output_->weights.begin(), output_->weights.end(),
                                [](float w) { return std::isfinite(w); });
}

void FastRecall::recall(const float* const* inputs, const int* hints, int count,
                        const Candidate* candidates, const int* counts) {
  last_row_ = count - 1;
  const std::size_t lanes = static_cast<std::size_t>(tiles_->lanes());
  // Only a single tile keeps every distance; otherwise there is no storage to point into.
  for (int k = 0; k < count; ++k) {
    if (counts != nullptr && counts[k] >= 0) {
      picks_from(candidates + k * kPicks, counts[k], rows_[k]);
      continue;
    }
    float* distances = tiles_->single_tile() ? distances_.data() + k * lanes : nullptr;
    find_picks(inputs[k], hints[k], rows_[k], distances);
    if (distances != nullptr) {
      pick_three(distances, middle_units_, rows_[k].picked, rows_[k].distance);
    }
  }
  for (int k = 0; k < count; ++k)
    pick_coefficients(rows_[k].distance, rows_[k].coefficient);
  for (int k = 0; k < count; ++k)
    output_sums(rows_[k], outputs_.data() + k * output_->unit_count);
}

// With a single tile, every distance for pick_three; otherwise the picks.
void FastRecall::find_picks(const float* input, int hint, Row& row, float* distances) {
  input_.assign(input, tiles_->inputs());
  if (tiles_->single_tile()) {
    tiles_->tile_distances(input_, distances);
    return;
  }
  Candidate candidates[kPicks];
  picks_from(candidates, tiles_->nearest_three(input_, hint, candidates), row);
}

// The picks among the candidates, which hold every unit recall can pick.
void FastRecall::picks_from(const Candidate* candidates, int count, Row& row) {
  float values[kPicks];
  for (int i = 0; i < count; ++i)
    values[i] = candidates[i].distance;
  int picked[kPicks];
  pick_three(values, count, picked, row.distance);
  for (int i = 0; i < kPicks; ++i)
    row.picked[i] = candidates[picked[i]].unit;
}

void FastRecall::store(Network& network, int k) const {
  Layer& middle = network.middle_layer();
  std::fill(middle.values.begin(), middle.values.end(), 0.0f);
  // A unit picked twice keeps its last coefficient.
  for (int i = 0; i < kPicks; ++i)
    middle.values[static_cast<std::size_t>(rows_[k].picked[i])] = rows_[k].coefficient[i];
  const float* values = outputs(k);
  std::copy(values, values + output_->unit_count, network.last_layer().values.begin());
}

namespace {

bool is_negative_zero(float value) {
  return value == 0.0f && std::signbit(value);
}

// Whether weights [from, to) hold one that is not negative: its term w * +0.0
// is then +0.0, which turns a sum of -0.0 into +0.0.
bool some_not_negative(const float* weights, int from, int to) {
  for (int m = from; m < to; ++m) {
    if (!std::signbit(weights[m])) return true;
  }
  return false;
}

}  // namespace

// The middle layer after recall is 0.0 but at the picks, where a unit picked
// twice keeps its last coefficient.
void FastRecall::output_sums(const Row& row, float* outputs) {
  const int* picked = row.picked;
  const float* coefficient = row.coefficient;
  if (middle_units_ <= kDenseOutputUnits) {
    // Over a small layer's few units the plain sum over every unit costs
    // less than finding the picks' order, and takes no branch data decide.
    float* values = middle_values_.data();
    for (int i = 0; i < kPicks; ++i)
      values[picked[i]] = coefficient[i];
    for (int o = 0; o < output_->unit_count; ++o) {
      const float* weights = output_->unit_weights(o);
      float total = 0.0f;
      for (int m = 0; m < middle_units_; ++m)
        total = add_product(total, weights[m], values[m]);
      outputs[o] = total;
    }
    for (int i = 0; i < kPicks; ++i)
      values[picked[i]] = 0.0f;
    return;
  }
  // The picks in unit order, each unit once with its last coefficient.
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
  if (count > 1 && units[0] > units[1]) {
    std::swap(units[0], units[1]);
    std::swap(values[0], values[1]);
  }
  if (count > 2 && units[1] > units[2]) {
    std::swap(units[1], units[2]);
    std::swap(values[1], values[2]);
    if (units[0] > units[1]) {
      std::swap(units[0], units[1]);
      std::swap(values[0], values[1]);
    }
  }
  for (int o = 0; o < output_->unit_count; ++o) {
    const float* weights = output_->unit_weights(o);
    float total = 0.0f;
    if (outputs_sparse_) {
      // Each zero unit adds w * +0.0, a zero of w's sign: only the terms of
      // the picks change the sum, and the zeros only a sum of -0.0.
      int from = 0;
      for (int s = 0; s < count; ++s) {
        if (is_negative_zero(total) && some_not_negative(weights, from, units[s])) total = 0.0f;
        total = add_product(total, weights[units[s]], values[s]);
        from = units[s] + 1;
      }
      if (is_negative_zero(total) && some_not_negative(weights, from, middle_units_)) total = 0.0f;
    } else {
      int s = 0;
      for (int m = 0; m < middle_units_; ++m) {
        double value = 0.0;
        if (s < count && units[s] == m) value = values[s++];
        total = add_product(total, weights[m], value);
      }
    }
    outputs[o] = total;
  }
}

namespace {

// A value from the environment as a warning shows it: control characters as '?'.
std::string shown_value(const char* value) {
  std::string text = value;
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

}  // namespace

std::string configure_engine(Engine& engine, const char* engine_name, const char* threads,
                             int processors, const std::string& program) {
  std::string warnings;
  const bool named = engine_name != nullptr && *engine_name != '\0';
  engine.fast = !named || std::strcmp(engine_name, "reference") != 0;
  if (named && engine.fast && std::strcmp(engine_name, "fast") != 0) {
    warnings += program + ": QNET_ENGINE=" + shown_value(engine_name) +
                " is not an engine (fast or reference): the fast path is used\n";
  }
  engine.threads = std::clamp(processors, 1, kMostThreads);
  if (threads == nullptr || *threads == '\0') return warnings;
  char* end = nullptr;
  errno = 0;
  long count = std::strtol(threads, &end, 10);
  // A count beyond a long is understood: as many as may be.
  if (*end == '\0' && (errno == 0 || count == LONG_MAX) && count >= 1) {
    engine.threads = static_cast<int>(std::min<long>(count, kMostThreads));
  } else {
    warnings += program + ": QNET_THREADS=" + shown_value(threads) +
                " is not a count of threads from 1: " + std::to_string(engine.threads) +
                (engine.threads == 1 ? " thread is used\n" : " threads are used\n");
  }
  return warnings;
}

bool fast_path_applies(const Network& network) {
  return network.layer_count() == 3;
}

void fast_train_patterns(State& state) {
  Network& network = state.network;
  FastWorkspace& work = workspace(state);
  const std::int64_t count = state.set_stats.pattern_count(TRAINING_SET);
  const EngineChoice choice = choose_engine(state.engine, network, count, EngineWork::learning);
  if (choice.small_layer) return work.small.train(state);
  const Layer& middle = network.middle_layer();
  work.tiles.sync(middle);
  work.tiles_behind.clear();
  work.tile_behind.assign(static_cast<std::size_t>(middle.unit_count), 0);
  work.hints[TRAINING_SET].resize(static_cast<std::size_t>(count), 0);
  work.marked = -1;
  if (choice.threads > 1) {
    std::shared_ptr<WorkerPool>& pool = state.engine.pool;
    if (!pool) pool = std::make_shared<WorkerPool>(state.engine.threads);
    if (pool->size() > 1) {
      prepare_searches(state, work, 2);
      work.ahead.learn(state, work, *pool, choice.threads);
      catch_up_tiles(work, middle);
      return;
    }
  }
  // Learning moves one unit per pattern: the approximate distances of a block
  // of patterns stay good but for the units moved since, which the search
  // refreshes.
  BoundedSearch* search = nullptr;
  if (choice.bounded) {
    prepare_searches(state, work, 1);
    search = &work.searches.front();
  }
  const int block = search != nullptr ? BoundedSearch::kBlockRows : 1;
  select_first_pattern(network, TRAINING_SET);
  const float* rows[BoundedSearch::kBlockRows];
  for (std::int64_t first = 0; first < count; first += block) {
    const int rows_here = static_cast<int>(std::min<std::int64_t>(block, count - first));
    if (search != nullptr) {
      for (int r = 0; r < rows_here; ++r)
        rows[r] = input_row(network, TRAINING_SET, first + r);
      search->approximate(rows, rows_here);
    }
    for (int r = 0; r < rows_here; ++r) {
      const int winner = learn_next_pattern(state, work, search, first + r, r);
      if (search != nullptr) {
        work.panels.update_unit(winner, middle.unit_weights(winner));
        search->refresh(winner, r);
      }
    }
  }
  catch_up_tiles(work, middle);
}

int fast_evaluate_set(State& state, int set, bool listing) {
  Network& network = state.network;
  FastWorkspace& work = workspace(state);
  const std::int64_t count = state.set_stats.pattern_count(set);
  const EngineChoice choice = choose_engine(state.engine, network, count,
                                            listing ? EngineWork::values : EngineWork::evaluation);
  const int threads = choice.threads;
  if (!listing && choice.small_layer) {
    work.small.evaluate(state, set, threads > 1 ? &worker_pool(state) : nullptr, threads);
    return 0;
  }
  prepare_evaluation(state, work, set, threads);
  float total = 0.0f;
  if (listing) {
    if (evaluate_and_list(state, work, set, threads, total) != 0) return 1;
  } else {
    const std::int64_t done = threads == 1 ? evaluate_in_order(state, work, set, total)
                                           : evaluate_on_threads(state, work, set, threads, total);
    if (done < count) {
      // Ctrl-C: the counts and the units as far as the plain loop would have come.
      leave_as_plain_evaluation(state, work, set, done);
      check_interrupt();
    }
  }
  finish_set_results(state, set, total);
  leave_as_plain_evaluation(state, work, set, count, !listing && threads == 1);
  return 0;
}

void fast_set_outputs(State& state, int set, float* outputs) {
  FastWorkspace& work = workspace(state);
  const std::int64_t count = state.set_stats.pattern_count(set);
  const int threads = choose_engine(state.engine, state.network, count, EngineWork::values).threads;
  prepare_evaluation(state, work, set, threads);
  const std::size_t units = static_cast<std::size_t>(state.network.last_layer().unit_count);
  // A listing's chunks: the workspace holds no more than one of them.
  for (std::int64_t first = 0; first < count; first += kListedAtOnce) {
    const std::int64_t end = std::min(count, first + kListedAtOnce);
    const std::int64_t done = judge_into_results(state, work, set, threads, first, end, true);
    std::copy(work.outputs.begin(),
              work.outputs.begin() + static_cast<std::ptrdiff_t>(done * units),
              outputs + static_cast<std::size_t>(first) * units);
    if (done < end - first) check_interrupt();
  }
}

}  // namespace qnet
