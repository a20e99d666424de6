// The winner and recall's candidates for a block of patterns at a time:
// approximate distances of every pattern of the block from every unit at
// once, then exact distances only for the units that the bounds leave.
#pragma once

#include <cstdint>
#include <vector>

#include "fast/approximate/approximate_distances.h"
#include "fast/approximate/distance_bounds.h"
#include "fast/approximate/projection.h"
#include "fast/tiles/prototype_tiles.h"
#include "learn/recall.h"
#include "net/network.h"

namespace qnet {

class BoundedSearch {
 public:
  // Patterns per block: the approximate kernel is near its speed from a few
  // dozen on, and learning refreshes a moved unit's distances from the rest
  // of the block.
  static constexpr int kBlockRows = 32;

  // For the searches to come: the panels hold the middle layer's weights as
  // the approximations need them, the exact distances read the layer itself.
  // A row that leaves more than most_candidates units goes back to the exact
  // kernel, which measures every unit sooner than the exact sums of so many
  // (by default, 0: a quarter of the units). Takes memory only here, when
  // the layer's shape or most_candidates grows. With a projection (synced
  // to the layer, kept so while searches run) search_three bounds by it
  // first. Throws std::bad_alloc.
  void prepare(const ApproximatePanels& panels, const Layer& middle, int most_candidates = 0,
               const Projection* projection = nullptr);

  // The approximate distances of up to kBlockRows input rows from every
  // unit, with each panel's least.
  void approximate(const float* const* rows, int count);
  // The same in parts, which threads may compute side by side: the block's
  // rows first, then the units of panels [first, last) of the panels, every
  // part before the block is searched.
  void set_rows(const float* const* rows, int count);
  void approximate_panels(int first, int last);
  // After learning has moved a unit's weights at block row `row`: its
  // distances from the later rows of the block (from every row for -1).
  void refresh(int unit, int row);
  // Before the block's first row, after learning has moved `count` units
  // (each once, at most kBlockRows) to `weights` since its distances were
  // computed: their distances from every row of the block.
  void refresh_units(const int* units, const float* const* weights, int count);
  // The moved units' distances are kept apart from the block's, which other
  // threads wrote: the learner's writes would pull those lines over.
  static constexpr int kMostMoved = 2 * kBlockRows;

  // The unit a plain scan of the exact distances would choose for block row
  // r (the smallest, the earliest of equals), or -1 when the exact kernel
  // must decide: the bounds cannot, or they leave too many units.
  int winner(int r);
  // For every row of the block, the units among which recall's three picks
  // fall, with their exact distances, in unit order (at most 3 of them), as
  // PrototypeTiles::nearest_three gives them: counts[r] of them from
  // out[r * 3], or -1 when the exact kernel must decide.
  void nearest_three(Candidate* out, int* counts);
  // approximate() and nearest_three() at once, the units the projection
  // rules out left without a distance. When the projection leaves too many
  // units of a block, it is not tried again for a while (1, 2, 4 ... up to
  // kLongestRest blocks, the rest made longer each time it fails again).
  void search_three(const float* const* rows, int count, Candidate* out, int* counts);
  static constexpr int kLongestRest = 256;

  // What the bounds left: rows searched, units computed exactly, rows left
  // to the exact kernel.
  struct Tally {
    std::int64_t rows = 0;
    std::int64_t exact = 0;
    std::int64_t undecided = 0;
    // Rows bounded by the projection, and the units it ruled out of them.
    std::int64_t projected = 0;
    std::int64_t ruled_out = 0;
    // Blocks on which the projection left too many units.
    std::int64_t failed = 0;
  };
  const Tally& tally() const { return tally_; }

 private:
  float* block_row(int r) { return block_.data() + static_cast<std::size_t>(r) * stride_; }
  float* minima_row(int r) {
    return minima_.data() + static_cast<std::size_t>(r) * panels_->panel_count();
  }
  void reserve_pairs(std::size_t pairs);
  // Adds the pairs of the row and its candidates from `pairs` on; their number, or -1.
  int gather(int r, int wanted, int pairs);
  // The exact distances of the first `pairs` pairs.
  void exact(int pairs);
  // A row left to the exact kernel: -1.
  int undecided() {
    ++tally_.undecided;
    return -1;
  }
  // Each row's three nearest among its `found` pairs (-1: undecided), from
  // the exact distances of the first `pairs` pairs.
  void pick_three(const int* found, int pairs, Candidate* out, int* counts);
  // approximate() for block row r alone.
  void approximate_row(int r);
  float* moved_row(int r) {
    return moved_distances_.data() + static_cast<std::size_t>(r) * moved_slots_;
  }
  // The moved units' place among them, given one if new.
  int moved_slot(int unit);
  void forget_moves();
  // The units that may win row r, from the block's distances of the units
  // that have not moved since and the moved units' own, in unit order into
  // units_; their number, or -1 where the exact kernel must decide.
  int moved_candidates(int r);
  // Row r's panel of least minimum, -1 where a minimum is NaN.
  int least_panel(int r);
  // search_three by the projection: false, with nothing done, where it
  // leaves too many units.
  bool projected_three(Candidate* out, int* counts);

  const ApproximatePanels* panels_ = nullptr;
  const Layer* middle_ = nullptr;
  DistanceBounds bounds_{1};
  int bounds_inputs_ = 1;
  std::size_t stride_ = 0;
  int most_candidates_ = 0;
  std::vector<float> block_;  // [row][unit]
  // The smallest distance of each panel's units, [row][panel], NaN where one
  // is, where they are known: the block's as computed, before any move.
  std::vector<float> minima_;
  bool minima_known_[kBlockRows] = {};
  // The units moved since the block's distances, their distances
  // [row][slot], and by panel, a bit for each of its units among them.
  int moved_[kMostMoved] = {};
  int moved_count_ = 0;
  std::size_t moved_slots_ = 0;
  std::vector<float> moved_distances_;
  std::vector<std::uint64_t> moved_masks_;
  // Scratch of moved_candidates: the panels that may hold a winner.
  std::vector<int> near_panels_;
  // Scratch of refresh_units: the moved units' panels.
  std::vector<float> moved_panels_;
  const float* rows_[kBlockRows] = {};
  int count_ = 0;
  // Scratch for the candidates and their exact distances.
  std::vector<int> units_;
  std::vector<const float*> pair_weights_;
  std::vector<const float*> pair_rows_;
  std::vector<float> exact_;
  Tally tally_;
  // The projection's part: the rows projected, their projected distances
  // [row][unit] with each panel's smallest [row][panel], and the units left.
  const Projection* projection_ = nullptr;
  int rest_ = 0;
  int next_rest_ = 1;
  std::vector<float> projected_rows_;
  std::vector<float> projected_;
  std::vector<float> projected_minima_;
  double allowances_[kBlockRows] = {};
  std::vector<int> left_;
  std::vector<const float*> left_weights_;
  std::vector<const float*> left_rows_;
  std::vector<float> left_distances_;
};

}  // namespace qnet
