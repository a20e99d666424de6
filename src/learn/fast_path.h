// The fast path of learning and evaluation: the same picks, values and
// weights as the plain loops, bit for bit, from vector kernels over tiled
// weights, partial distance search, and evaluation spread over all cores.
#pragma once

#include <vector>

#include "learn/prototype_tiles.h"
#include "learn/recall.h"
#include "net/network.h"

namespace qnet {

struct State;
struct Engine;

// Recall of one input row at a time, leaving the network untouched: each
// evaluating thread has its own.
class FastRecall {
 public:
  FastRecall(const Network& network, const PrototypeTiles& tiles);
  // The output values recall gives for the input row.
  const float* outputs_for(const float* input);
  // The middle and output values of the last recall into the network, as the
  // plain recall leaves them.
  void store(Network& network) const;

 private:
  void output_sums(const int* picked, const float* coefficient);
  float sparse_sum(const float* weights, const int* units, const float* values, int count) const;
  float full_sum(const float* weights, const int* units, const float* values, int count) const;

  const PrototypeTiles& tiles_;
  const Layer& middle_;
  const Layer& output_;
  std::vector<float> outputs_;
  std::vector<float> values_;
  int picked_[kPicks] = {0, 0, 0};
  float coefficient_[kPicks] = {0, 0, 0};
  // Whether zero terms may be passed over: with every weight finite they add
  // zeros, whose effect is known.
  bool outputs_sparse_ = true;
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
// The set's counts, total error and results, and the network left as the
// plain evaluation leaves it (the last pattern presented and recalled).
// The set's evaluated_at and counts have been reset by the caller.
void fast_evaluate_set(State& state, int set);

}  // namespace qnet
