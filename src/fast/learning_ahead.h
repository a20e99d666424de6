// Learning on several threads. The learner takes the training patterns in
// order, one block of them after another, as the plain pass does; meanwhile
// workers compute the approximate distances of the next block, a panel of
// units at a time, from the weights as they stood when the learner began
// the block before. The learner then refreshes only the units
// moved since (at most two blocks' worth), so that the bounds, and with them
// every winner, are the plain pass's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace qnet {

struct State;
class FastWorkspace;
class WorkerPool;
class BoundedSearch;
struct Layer;

// The training set's next pattern, `p`, learned as the plain pass learns
// it: its winner (from row r of the search's block, or from the exact
// kernel where there is no search or it cannot tell) moved, the tiles
// told, the output weights moved; the winner. Ctrl-C stops it first.
int learn_next_pattern(State& state, FastWorkspace& work, BoundedSearch* search, std::int64_t p,
                       int r);
// The tiles given the weights of the units learning has moved since they
// last took them.
void catch_up_tiles(FastWorkspace& work, const Layer& middle);

class LearningAhead {
 public:
  LearningAhead();
  ~LearningAhead();
  LearningAhead(const LearningAhead&) = delete;
  LearningAhead& operator=(const LearningAhead&) = delete;

  // Every training pattern in order, its winner found and moved, its output
  // weights moved, on `threads` threads of the pool (2 or more, no more than
  // it has). The workspace's tiles hold the middle layer; its panels and
  // first two searches are prepared for it. Takes memory only before the
  // threads start. Ctrl-C stops the pass as the plain pass stops, keeping
  // the weights moved so far, and the panels hold them after, however the
  // pass ends.
  void learn(State& state, FastWorkspace& work, WorkerPool& pool, int threads);

  // Whether the learner computes the parts of its block that no worker has
  // taken, from the weights as they stand; off, the workers compute every
  // part and the learner refreshes every unit moved since (as tests need).
  bool learner_takes_parts = true;

 private:
  struct Shared;
  void prepare(int units, int inputs, int panels_per_part, int panels);
  // The learner's side: thread 0.
  void lead(State& state, FastWorkspace& work, std::int64_t count);
  // A worker's: parts of blocks as they come, until the learner leaves.
  void follow(FastWorkspace& work);
  // A part of the block asked for that no thread has taken, now taken; -1
  // when there is none.
  std::int64_t claim();
  // The approximate distances of a part: its units' moves copied into their
  // panels first, those of the block before too when `fresh` (the learner's,
  // when that block is over).
  void compute(FastWorkspace& work, std::int64_t part, bool fresh);
  // Block `block` to be computed next, its rows from the training set.
  void order(State& state, FastWorkspace& work, std::int64_t block, std::int64_t count);
  // Wakes the workers that sleep: a block is asked for, or the learner leaves.
  void call_workers();
  // Notes that the learner moved `unit` to `weights` in block `block`.
  void note_move(std::int64_t block, int unit, const float* weights);

  // What the threads hand each other; made when the number of workers grows.
  std::unique_ptr<Shared> shared_;
  int inputs_ = 0;
  int panels_per_part_ = 1;
  // The units moved in a block and their weights after it, by the block's
  // parity: the learner fills one while the workers copy the other into
  // their panels.
  std::vector<int> moved_units_[2];
  std::vector<float> moved_weights_[2];
  int moved_count_[2] = {0, 0};
  // For each unit, the last block of this pass that moved it (-1: none), and
  // its place among that block's moves.
  std::vector<std::int64_t> moved_block_;
  std::vector<int> moved_place_;
  // For each part, the last block whose distances of it the learner computed
  // after the block before: none of its units needs refreshing.
  std::vector<std::int64_t> fresh_block_;
};

}  // namespace qnet
