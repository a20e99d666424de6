// The fast path's recall and its storage between passes; fast/engine.h holds
// what the rest of the program calls.
#pragma once

#include <cstdint>
#include <vector>

#include "fast/approximate/approximate_distances.h"
#include "fast/approximate/bounded_search.h"
#include "fast/learning_ahead.h"
#include "fast/small/small_layer.h"
#include "fast/tiles/prototype_tiles.h"
#include "learn/steps.h"
#include "net/network.h"

namespace qnet {

// Recall of input rows, leaving the network untouched: each evaluating
// thread has its own.
class FastRecall {
 public:
  // Rows recalled together: their steps are interleaved, so that one row's
  // divisions run while another's wait.
  static constexpr int kBatch = 4;

  // For the evaluations to come, with the output weights as they stand now.
  void prepare(const Network& network, const PrototypeTiles& tiles);
  // Recalls up to kBatch input rows, each search started at its hint (any
  // unit), or, where candidates are given and counts[k] is not -1, from row
  // k's candidates (counts[k] of them from candidates[k * kPicks]).
  void recall(const float* const* inputs, const int* hints, int count,
              const Candidate* candidates = nullptr, const int* counts = nullptr);
  // The output values recall gave for row k.
  const float* outputs(int k) const { return outputs_.data() + k * output_->unit_count; }
  // The first pick of row k: where the next search for the same input is
  // best started.
  int nearest(int k) const { return rows_[k].picked[0]; }
  // The index of the last row of the last recall.
  int last_row() const { return last_row_; }
  // The middle and output values of row k into the network, as the plain
  // recall leaves them.
  void store(Network& network, int k) const;

 private:
  struct Row {
    int picked[kPicks];
    float distance[kPicks];
    float coefficient[kPicks];
  };
  void find_picks(const float* input, int hint, Row& row, float* distances);
  static void picks_from(const Candidate* candidates, int count, Row& row);
  void output_sums(const Row& row, float* outputs);

  const PrototypeTiles* tiles_ = nullptr;
  const Layer* output_ = nullptr;
  int middle_units_ = 0;
  WideInput input_;
  Row rows_[kBatch];
  int last_row_ = 0;
  // Every unit's distance for each row, where there is a single tile.
  std::vector<float> distances_;
  std::vector<float> outputs_;
  // The middle layer's values as recall leaves them, for a small layer: 0.0
  // between recalls.
  std::vector<float> middle_values_;
  // Whether zero terms may be passed over: with every weight finite they add
  // zeros, whose effect is known.
  bool outputs_sparse_ = true;
};

// What the fast path keeps between passes.
class FastWorkspace {
 public:
  explicit FastWorkspace(Vectors vectors = Vectors::kBest)
      : tiles(vectors), panels(vectors), projection(vectors), small(vectors) {}

  PrototypeTiles tiles;
  // The weights for the approximate distances, and a search over them for
  // each evaluating thread.
  ApproximatePanels panels;
  std::vector<BoundedSearch> searches;
  // The panels' projection, which bounds evaluation's distances first.
  Projection projection;
  // Learning on several threads.
  LearningAhead ahead;
  // What serves a middle layer that fits it in place of the tiles.
  SmallLayer small;
  WideInput input;
  // Each pattern's last winner or first pick, by set: where its next search
  // starts. A stale entry costs time, never a result.
  std::vector<int> hints[2];
  // The middle unit learning last marked as the winner; -1 before a pass's
  // first, when the whole layer is cleared.
  int marked = -1;
  // The units learning has moved since the tiles took their weights, each
  // once, and by unit whether it is among them (a pass that stops early may
  // leave some, which the next sync makes good).
  std::vector<int> tiles_behind;
  std::vector<unsigned char> tile_behind;
  std::vector<FastRecall> recallers;
  struct PatternResult {
    Judgement judgement;
    bool done = false;
  };
  std::vector<PatternResult> results;
  // Their output values, while a listing needs them.
  std::vector<float> outputs;
};

}  // namespace qnet
