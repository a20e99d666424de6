// Training passes and evaluations through the program's own operations, the
// fast path with its exact kernel alone beside the fast path that bounds
// distances first, on one thread and on all cores:
//   64-1000-10 and 784-1000-10 networks, 10,000 training patterns and 10,000
//   test patterns clustered around 10 centres, weights drawn by ci.
// A pass learns every training pattern and evaluates the training set; an
// evaluation is one of the test set. The variants take turns and each keeps
// its best time; every variant must reach the same results, bit for bit.
//
// Usage: bench_passes [passes at 64 inputs] [passes at 784 inputs]
//        bench_passes passes inputs middle patterns   (one network of that shape)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/state.h"
#include "learn/evaluate.h"
#include "learn/train.h"
#include "platform/processors.h"
#include "shell/command_loop.h"

namespace {

using qnet::bench::Clock;
using qnet::bench::seconds_since;

struct Workload {
  int inputs;
  int middle;
  int classes;
  int patterns;
  int passes;
};

struct Variant {
  const char* name;
  bool bounded;
  bool all_cores;
};

struct Figures {
  double pass_seconds = 1e30;
  double evaluation_seconds = 1e30;
  float training_error = 0;
  float test_error = 0;
};

void measure(const Workload& workload, const Variant& variant, qnet::bench::TextFiles& files,
             Figures& figures) {
  qnet::bench::QuietTerminal terminal(
      "f p c\nm " + std::to_string(workload.inputs) + " " + std::to_string(workload.middle) + " " +
      std::to_string(workload.classes) + "\nrt train\ntf test\nci\nq\n");
  qnet::State state(terminal, files);
  state.engine.threads = variant.all_cores ? qnet::processors_available() : 1;
  state.engine.bounded_terms =
      variant.bounded ? qnet::Engine{}.bounded_terms : std::numeric_limits<double>::infinity();
  qnet::command_loop(state);
  auto start = Clock::now();
  for (int pass = 0; pass < workload.passes; ++pass)
    qnet::train_pass(state);
  figures.pass_seconds = std::min(figures.pass_seconds, seconds_since(start) / workload.passes);
  start = Clock::now();
  for (int evaluation = 0; evaluation < workload.passes; ++evaluation)
    qnet::evaluate_set(state, qnet::TEST_SET, false);
  figures.evaluation_seconds =
      std::min(figures.evaluation_seconds, seconds_since(start) / workload.passes);
  figures.training_error = state.set_stats.at(qnet::TOL, qnet::TRAINING_SET).error_per_unit;
  figures.test_error = state.set_stats.at(qnet::TOL, qnet::TEST_SET).error_per_unit;
}

}  // namespace

int main(int argc, char** argv) {
  const int passes_small = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int passes_large = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  const std::vector<Variant> variants = {{"exact, 1 thread", false, false},
                                         {"bounded, 1 thread", true, false},
                                         {"exact, all cores", false, true},
                                         {"bounded, all cores", true, true}};
  std::vector<Workload> workloads = {{64, 1000, 10, 10000, passes_small},
                                     {784, 1000, 10, 10000, passes_large}};
  if (argc > 4) {
    workloads = {{std::max(1, std::atoi(argv[2])), std::max(1, std::atoi(argv[3])), 10,
                  std::max(1, std::atoi(argv[4])), passes_small}};
  }
  std::printf(
      "%d processors; seconds per pass (learning and evaluating the training set) and "
      "per evaluation of the test set, the best of three turns\n",
      qnet::processors_available());
  for (const Workload& workload : workloads) {
    qnet::bench::TextFiles files = qnet::bench::clustered_files(
        workload.inputs, workload.classes, workload.patterns, workload.patterns);
    std::vector<Figures> figures(variants.size());
    for (int turn = 0; turn < 3; ++turn) {
      for (std::size_t v = 0; v < variants.size(); ++v)
        measure(workload, variants[v], files, figures[v]);
    }
    std::printf("%d-%d-%d, %d patterns, %d passes\n", workload.inputs, workload.middle,
                workload.classes, workload.patterns, workload.passes);
    for (std::size_t v = 0; v < variants.size(); ++v) {
      const Figures& f = figures[v];
      const Figures& exact = figures[v - v % 2];
      std::printf("  %-20s pass %9.5f s (%6.2f passes/s, %5.2fx)   evaluation %9.5f s (%5.2fx)\n",
                  variants[v].name, f.pass_seconds, 1.0 / f.pass_seconds,
                  exact.pass_seconds / f.pass_seconds, f.evaluation_seconds,
                  exact.evaluation_seconds / f.evaluation_seconds);
    }
    bool same = true;
    for (const Figures& f : figures) {
      same = same &&
             std::memcmp(&f.training_error, &figures[0].training_error, sizeof(float)) == 0 &&
             std::memcmp(&f.test_error, &figures[0].test_error, sizeof(float)) == 0;
    }
    std::printf("  same results in every variant: %s\n", same ? "yes" : "NO");
    if (!same) return 1;
  }
  return 0;
}
