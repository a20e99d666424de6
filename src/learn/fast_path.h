// The fast path of learning and evaluation: the same picks, values and
// weights as the plain loops, bit for bit, from the exact vector kernel over
// tiled weights, partial distance search started near the last answer, and
// evaluation spread over the cores. Its storage is kept from one pass to the
// next, so that a run takes no memory after its first pass.
#pragma once

#include <cstdint>
#include <vector>

#include "learn/evaluate.h"
#include "learn/prototype_tiles.h"
#include "learn/recall.h"
#include "net/network.h"

namespace qnet {

struct State;
struct Engine;

// Recall of input rows, leaving the network untouched: each evaluating
// thread has its own.
class FastRecall {
 public:
  // Rows recalled together: their steps are interleaved, so that one row's
  // divisions run while another's wait.
  static constexpr int kBatch = 4;

  // For the evaluations to come, with the output weights as they stand now.
  void prepare(const Network& network, const PrototypeTiles& tiles);
  // Recalls up to kBatch input rows, each search started at its hint (any unit).
  void recall(const float* const* inputs, const int* hints, int count);
  // The output values recall gave for row k.
  const float* outputs(int k) const { return outputs_.data() + k * output_->unit_count; }
  // The first pick of row k: where the next search for the same input is
  // best started.
  int nearest(int k) const { return rows_[k].picked[0]; }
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
  void output_sums(const Row& row, float* outputs) const;

  const PrototypeTiles* tiles_ = nullptr;
  const Layer* output_ = nullptr;
  int middle_units_ = 0;
  WideInput input_;
  Row rows_[kBatch];
  // Every unit's distance for each row, where there is a single tile.
  std::vector<float> distances_;
  std::vector<float> outputs_;
  // Whether zero terms may be passed over: with every weight finite they add
  // zeros, whose effect is known.
  bool outputs_sparse_ = true;
};

// What the fast path keeps between passes.
class FastWorkspace {
 public:
  explicit FastWorkspace(PrototypeTiles::Vectors vectors = PrototypeTiles::Vectors::kBest)
      : tiles(vectors) {}

  PrototypeTiles tiles;
  WideInput input;
  // Each pattern's last winner or first pick, by set: where its next search
  // starts. A stale entry costs time, never a result.
  std::vector<int> hints[2];
  std::vector<FastRecall> recallers;
  struct PatternResult {
    Judgement judgement;
    bool done = false;
  };
  std::vector<PatternResult> results;
  // Their output values, while a listing needs them.
  std::vector<float> outputs;
};

// The engine as the environment asks, read once at start-up: "reference"
// for engine_name gives the plain loops; threads, a count from 1 up, the
// evaluation threads, by default one per processor the program may use.
// Either may be null.
void configure_engine(Engine& engine, const char* engine_name, const char* threads, int processors);

// The fast path serves networks of three layers, the shape recall is made for.
bool fast_path_applies(const Network& network);
// Every training pattern in order: its winner found and moved, its output
// weights moved, as the plain pass does.
void fast_train_patterns(State& state);
// The set's counts, total error and results, with a line for each pattern
// when listing, and the network left as the plain evaluation leaves it (the
// last pattern presented and recalled), also when Ctrl-C or the user stops
// it. The set's evaluated_at and counts have been reset by the caller. 1 when
// the user stopped the listing.
int fast_evaluate_set(State& state, int set, bool listing);

}  // namespace qnet
