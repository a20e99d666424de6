// Learning and evaluation for a small middle layer, where the cost of a
// pattern lies less in its distances than in every step around them: the
// layer's weights are kept widened in a few vectors, a pass runs pattern
// after pattern over the rows where they lie, and evaluation recalls and
// judges a group of rows side by side. Same bits as the plain loops.
#pragma once

#include <cstdint>
#include <vector>

#include "fast/small/small_kernels.h"
#include "net/network.h"
#include "platform/processors.h"

namespace qnet {

struct State;
class WorkerPool;

class SmallLayer {
 public:
  explicit SmallLayer(Vectors vectors = Vectors::kBest);
  // The set of the kernels for a request; every set gives the same results.
  static Vectors chosen(Vectors requested);

  // Whether the kernels learn the network (one of three layers), and
  // whether they also recall it: a middle layer small enough, inputs of
  // any number.
  static bool learns(const Network& network);
  static bool fits(const Network& network);

  // Every training pattern in order, as the plain pass: the network left as
  // the plain pass leaves it, also when Ctrl-C stops it.
  void train(State& state);
  // The set's counts, total error and results, on up to `threads` threads
  // of the pool (one without a pool); the network left as the plain
  // evaluation leaves it, also when Ctrl-C stops it. The set's evaluated_at
  // and counts have been reset by the caller.
  void evaluate(State& state, int set, WorkerPool* pool = nullptr, int threads = 1);

 private:
  // The kernels for the layer's size.
  void choose_kernels(int units);
  // Working storage of at least `doubles`, on a cache line; taken once.
  double* scratch(long doubles);
  // Where the plain evaluation of the set stands after its first `done`
  // patterns, the last of them recalled as `last_` and last_outputs_ hold.
  void leave_as_plain_evaluation(State& state, int set, std::int64_t done);

  const small_kernels::Table* kernel_;
  // The kernels for layers of `units_` units.
  int units_ = 0;
  small_kernels::Learn learn_ = nullptr;
  small_kernels::Judge judge_ = nullptr;
  small_kernels::Picks last_{};
  // The last outputs of each evaluating thread; the first thread's are the
  // last row's.
  std::vector<float> last_outputs_;
  // Learning's storage, the weights widened for recall, and each evaluating
  // thread's storage.
  std::vector<double> scratch_;
  std::vector<double> widened_;
  std::vector<std::vector<float>> scratches_;
  // Over threads: each row's error, and each run's counts.
  struct Run {
    long long right_by_tolerance = 0;
    long long right_by_maximum = 0;
    bool done = false;
  };
  std::vector<float> errors_;
  std::vector<Run> runs_;
};

}  // namespace qnet
