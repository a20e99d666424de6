#include "fast/learning_ahead.h"

#include <algorithm>
#include <thread>

#include "core/state.h"
#include "fast/recall.h"
#include "fast/worker_pool.h"
#include "learn/steps.h"
#include "patterns/patterns.h"
#include "platform/signals.h"

namespace qnet {
namespace {

constexpr int kBlockRows = BoundedSearch::kBlockRows;

// A block's computation takes microseconds: a waiting thread spins that long
// (some 60 us), then lets others run: the learner, which helps with the parts
// not taken, yields; a worker sleeps until the next block is asked for, so
// that on a busy machine the learner keeps its processor.
constexpr int kSpins = 2000;
// Terms a row (units times inputs) of the parts in which a block is handed out.
constexpr int kPartTerms = 2048;

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void relax(int& spins) {
  if (++spins < kSpins) {
    pause();
  } else {
    std::this_thread::yield();
  }
}

// A counter on a cache line of its own, so that one's writes do not slow
// the reads of another.
struct alignas(64) Counter {
  std::atomic<std::int64_t> value{-1};
};

}  // namespace

void catch_up_tiles(FastWorkspace& work, const Layer& middle) {
  for (int unit : work.tiles_behind) {
    work.tiles.update_unit(unit, middle.unit_weights(unit));
    work.tile_behind[static_cast<std::size_t>(unit)] = 0;
  }
  work.tiles_behind.clear();
}

int learn_next_pattern(State& state, FastWorkspace& work, BoundedSearch* search, std::int64_t p,
                       int r) {
  Network& network = state.network;
  // Ctrl-C stops the pass here, keeping the weights moved so far.
  check_interrupt();
  select_next_pattern(network, TRAINING_SET);
  present_pattern(network, TRAINING_SET);
  int& hint = work.hints[TRAINING_SET][static_cast<std::size_t>(p)];
  int winner = search != nullptr ? search->winner(r) : -1;
  if (winner < 0) {
    catch_up_tiles(work, network.middle_layer());
    const Layer& input = network.first_layer();
    work.input.assign(input.values.data(), input.unit_count);
    winner = work.tiles.nearest(work.input, hint);
  }
  hint = winner;
  // The mark move_winner leaves, without clearing every unit each time.
  std::vector<float>& values = network.middle_layer().values;
  if (work.marked < 0) {
    std::fill(values.begin(), values.end(), 0.0f);
  } else {
    values[static_cast<std::size_t>(work.marked)] = 0.0f;
  }
  values[static_cast<std::size_t>(winner)] = 1.0f;
  work.marked = winner;
  move_prototype(state, winner);
  // The tiles serve only the rows the bounds leave: they take the moves then.
  if (work.tile_behind[static_cast<std::size_t>(winner)] == 0) {
    work.tile_behind[static_cast<std::size_t>(winner)] = 1;
    work.tiles_behind.push_back(winner);
  }
  move_output_weights(state, winner);
  return winner;
}

struct LearningAhead::Shared {
  // The last block the learner has asked for.
  Counter ordered;
  // The next part to claim and the parts computed, counted over the pass:
  // part k is part k % parts of block k / parts.
  Counter next;
  Counter done;
  // Set by the learner when it leaves, however it leaves.
  std::atomic<bool> stop{false};
  // Counts the learner's calls to the workers (a block asked for, or stop),
  // on which a worker with nothing to do sleeps.
  alignas(64) std::atomic<int> calls{0};
  // Workers asleep or about to sleep: the learner wakes them only then, a
  // system call saved on every block while they spin.
  std::atomic<int> sleepers{0};
  int parts = 1;
};

LearningAhead::LearningAhead() = default;
LearningAhead::~LearningAhead() = default;

void LearningAhead::prepare(int units, int inputs, int panels_per_part, int panels) {
  if (!shared_) shared_ = std::make_unique<Shared>();
  shared_->ordered.value.store(-1, std::memory_order_relaxed);
  shared_->next.value.store(0, std::memory_order_relaxed);
  shared_->done.value.store(0, std::memory_order_relaxed);
  shared_->stop.store(false, std::memory_order_relaxed);
  panels_per_part_ = panels_per_part;
  shared_->parts = (panels + panels_per_part - 1) / panels_per_part;
  fresh_block_.assign(static_cast<std::size_t>(shared_->parts), -1);
  inputs_ = inputs;
  for (int parity = 0; parity < 2; ++parity) {
    moved_units_[parity].resize(kBlockRows);
    moved_weights_[parity].resize(static_cast<std::size_t>(kBlockRows) * inputs);
    moved_count_[parity] = 0;
  }
  moved_block_.assign(static_cast<std::size_t>(units), -1);
  moved_place_.resize(static_cast<std::size_t>(units));
}

void LearningAhead::learn(State& state, FastWorkspace& work, WorkerPool& pool, int threads) {
  const Layer& middle = state.network.middle_layer();
  ApproximatePanels& panels = work.panels;
  // Every thread writes and reads only the panels of the parts it claims;
  // a part is worth claiming from some two thousand terms a row.
  const int inputs = middle.weights_per_unit - 1;
  const int per_part = std::max(1, kPartTerms / std::max(1, inputs * panels.panel_units()));
  prepare(middle.unit_count, inputs, per_part, panels.panel_count());
  // The threads write the panels unit by unit, never the list of repeats.
  panels.forget_repeats();
  const std::int64_t count = state.set_stats.pattern_count(TRAINING_SET);
  if (count > 0) order(state, work, 0, count);
  auto job = [&](int worker) {
    if (worker == 0) {
      lead(state, work, count);
    } else {
      follow(work);
    }
  };
  // The panels as the layer stands, however the pass ends: every part of
  // the blocks asked for has been computed, and with them the moves of all
  // blocks but the last two so asked for copied.
  auto catch_up = [&]() {
    const std::int64_t copied = shared_->ordered.value.load(std::memory_order_acquire) - 2;
    for (int unit = 0; unit < middle.unit_count; ++unit) {
      if (moved_block_[static_cast<std::size_t>(unit)] > copied) {
        panels.update_unit(unit, middle.unit_weights(unit));
      }
    }
  };
  try {
    pool.run(std::min(threads, pool.size()), job);
  } catch (...) {
    catch_up();
    throw;
  }
  catch_up();
}

std::int64_t LearningAhead::claim() {
  Shared& shared = *shared_;
  std::int64_t part = shared.next.value.load(std::memory_order_relaxed);
  for (;;) {
    if (part / shared.parts > shared.ordered.value.load(std::memory_order_acquire)) return -1;
    if (shared.next.value.compare_exchange_weak(part, part + 1, std::memory_order_acq_rel,
                                                std::memory_order_relaxed)) {
      return part;
    }
  }
}

void LearningAhead::compute(FastWorkspace& work, std::int64_t part, bool fresh) {
  Shared& shared = *shared_;
  const std::int64_t block = part / shared.parts;
  ApproximatePanels& panels = work.panels;
  const int first = static_cast<int>(part % shared.parts) * panels_per_part_;
  const int last = std::min(panels.panel_count(), first + panels_per_part_);
  const int lanes = panels.panel_units();
  // The moves of the block before the learner's, as it left them; and of
  // the learner's last block when that is over.
  for (std::int64_t moved = block - 2; moved <= block - (fresh ? 1 : 2); ++moved) {
    if (moved < 0) continue;
    const int parity = static_cast<int>(moved % 2);
    for (int k = 0; k < moved_count_[parity]; ++k) {
      const int unit = moved_units_[parity][static_cast<std::size_t>(k)];
      if (unit / lanes >= first && unit / lanes < last) {
        panels.write_unit(unit,
                          moved_weights_[parity].data() + static_cast<std::size_t>(k) * inputs_);
      }
    }
  }
  work.searches[static_cast<std::size_t>(block % 2)].approximate_panels(first, last);
  if (fresh) fresh_block_[static_cast<std::size_t>(part % shared.parts)] = block;
  shared.done.value.fetch_add(1, std::memory_order_acq_rel);
}

void LearningAhead::order(State& state, FastWorkspace& work, std::int64_t block,
                          std::int64_t count) {
  const float* rows[kBlockRows];
  const std::int64_t first = block * kBlockRows;
  const int rows_here = static_cast<int>(std::min<std::int64_t>(kBlockRows, count - first));
  for (int r = 0; r < rows_here; ++r)
    rows[r] = input_row(state.network, TRAINING_SET, first + r);
  work.searches[static_cast<std::size_t>(block % 2)].set_rows(rows, rows_here);
  shared_->ordered.value.store(block, std::memory_order_release);
  call_workers();
}

void LearningAhead::call_workers() {
  // Sequentially consistent with the sleepers' count: either this sees a
  // sleeper, or the sleeper's wait sees this call. Waking many threads takes
  // a while: the learner wakes one, which wakes the others.
  shared_->calls.fetch_add(1);
  if (shared_->sleepers.load() > 0) shared_->calls.notify_one();
}

void LearningAhead::note_move(std::int64_t block, int unit, const float* weights) {
  const int parity = static_cast<int>(block % 2);
  const std::size_t at = static_cast<std::size_t>(unit);
  if (moved_block_[at] != block) {
    moved_block_[at] = block;
    moved_place_[at] = moved_count_[parity]++;
    moved_units_[parity][static_cast<std::size_t>(moved_place_[at])] = unit;
  }
  std::copy(
      weights, weights + inputs_,
      moved_weights_[parity].begin() + static_cast<std::ptrdiff_t>(moved_place_[at]) * inputs_);
}

void LearningAhead::lead(State& state, FastWorkspace& work, std::int64_t count) {
  Shared& shared = *shared_;
  try {
    Network& network = state.network;
    const Layer& middle = network.middle_layer();
    select_first_pattern(network, TRAINING_SET);
    const std::int64_t blocks = (count + kBlockRows - 1) / kBlockRows;
    for (std::int64_t block = 0; block < blocks; ++block) {
      // The block's parts, those no worker has taken computed here, from
      // the weights as they stand.
      int spins = 0;
      while (shared.done.value.load(std::memory_order_acquire) < (block + 1) * shared.parts) {
        const std::int64_t part = learner_takes_parts ? claim() : -1;
        if (part >= 0) {
          compute(work, part, true);
        } else {
          relax(spins);
        }
      }
      if (block + 1 < blocks) order(state, work, block + 1, count);
      BoundedSearch& search = work.searches[static_cast<std::size_t>(block % 2)];
      // The block's distances are those of the weights before the last
      // block: its moves are all that the search has not seen.
      const int parity = static_cast<int>(block % 2);
      if (block > 0) {
        const int lanes = work.panels.panel_units();
        int stale[kBlockRows];
        const float* weights[kBlockRows];
        int count_stale = 0;
        for (int k = 0; k < moved_count_[1 - parity]; ++k) {
          const int unit = moved_units_[1 - parity][static_cast<std::size_t>(k)];
          const std::size_t part = static_cast<std::size_t>(unit / lanes / panels_per_part_);
          if (fresh_block_[part] == block) continue;
          stale[count_stale] = unit;
          weights[count_stale++] = middle.unit_weights(unit);
        }
        search.refresh_units(stale, weights, count_stale);
      }
      // The workers have copied these moves into their panels.
      moved_count_[parity] = 0;
      const std::int64_t first = block * kBlockRows;
      const int rows_here = static_cast<int>(std::min<std::int64_t>(kBlockRows, count - first));
      for (int r = 0; r < rows_here; ++r) {
        const int winner = learn_next_pattern(state, work, &search, first + r, r);
        note_move(block, winner, middle.unit_weights(winner));
        search.refresh(winner, r);
      }
    }
  } catch (...) {
    shared.stop.store(true, std::memory_order_release);
    call_workers();
    throw;
  }
  shared.stop.store(true, std::memory_order_release);
  call_workers();
}

void LearningAhead::follow(FastWorkspace& work) {
  Shared& shared = *shared_;
  int spins = 0;
  for (;;) {
    // Read first: a call after it wakes the sleep below at once.
    const int calls = shared.calls.load(std::memory_order_acquire);
    const std::int64_t part = claim();
    if (part >= 0) {
      compute(work, part, false);
      spins = 0;
    } else if (shared.stop.load(std::memory_order_acquire)) {
      return;
    } else if (++spins < kSpins) {
      pause();
    } else {
      shared.sleepers.fetch_add(1);
      shared.calls.wait(calls);
      if (shared.sleepers.fetch_sub(1) > 1) shared.calls.notify_all();
      spins = 0;
    }
  }
}

}  // namespace qnet
