// Training and evaluation through the program's own operations, the plain
// reference loops beside the fast path on one thread and on all cores:
//   A: 2,000 training and 500 test patterns, 64 inputs, 300 middle units,
//      10 classes, the patterns clustered around 10 centres;
//   B: 10,000 training patterns (and 1,000 test patterns), 784 inputs,
//      1,000 middle units, 10 classes.
// The sets are read by rt and tf from pattern text and the weights drawn by
// ci; then training passes and evaluations of the test set are timed. Each
// variant runs in a child process of its own, so its peak memory is its own,
// and every variant must reach the same results, bit for bit.
//
// Usage: bench_train [passes for A] [passes for B]
// A is measured three times over, B once (its reference takes minutes).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/state.h"
#include "learn/evaluate.h"
#include "learn/train.h"
#include "platform/processors.h"
#include "shell/command_loop.h"

namespace {

struct Workload {
  const char* name;
  int inputs;
  int middle;
  int classes;
  int training;
  int test;
  int passes;
  int trials;
};

struct Variant {
  const char* name;
  bool fast;
  int threads;  // 0: one per core
};

struct Figures {
  double pass_seconds = 0;
  double evaluation_seconds = 0;
  float training_error = 0;
  float test_error = 0;
  float test_percent = 0;
  long peak_kib = 0;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Figures measure(const Workload& workload, const Variant& variant, qnet::bench::TextFiles& files) {
  using Clock = std::chrono::steady_clock;
  Figures figures;
  qnet::bench::QuietTerminal terminal(
      "f p c\nm " + std::to_string(workload.inputs) + " " + std::to_string(workload.middle) + " " +
      std::to_string(workload.classes) + "\nrt train\ntf test\nci\nq\n");
  qnet::State state(terminal, files);
  state.engine.fast = variant.fast;
  state.engine.threads = variant.threads > 0 ? variant.threads : qnet::processors_available();
  qnet::command_loop(state);
  if (state.set_stats.pattern_count(qnet::TRAINING_SET) != workload.training ||
      state.set_stats.pattern_count(qnet::TEST_SET) != workload.test) {
    std::fprintf(stderr, "bench_train: the pattern sets were not read\n");
    std::exit(1);
  }
  auto start = Clock::now();
  for (int pass = 0; pass < workload.passes; ++pass)
    qnet::train_pass(state);
  figures.pass_seconds = seconds_since(start);
  start = Clock::now();
  for (int evaluation = 0; evaluation < workload.passes; ++evaluation) {
    qnet::evaluate_set(state, qnet::TEST_SET, false);
  }
  figures.evaluation_seconds = seconds_since(start);
  figures.training_error = state.set_stats.at(qnet::TOL, qnet::TRAINING_SET).error_per_unit;
  figures.test_error = state.set_stats.at(qnet::TOL, qnet::TEST_SET).error_per_unit;
  figures.test_percent = state.set_stats.at(qnet::MAX, qnet::TEST_SET).percent_right;
  return figures;
}

// The variant in a child process; its figures come back through a pipe.
Figures run_variant(const Workload& workload, const Variant& variant) {
  int channel[2];
  if (pipe(channel) != 0) std::exit(1);
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    qnet::bench::TextFiles files = qnet::bench::clustered_files(workload.inputs, workload.classes,
                                                                workload.training, workload.test);
    Figures figures = measure(workload, variant, files);
    ssize_t written = write(channel[1], &figures, sizeof figures);
    _exit(written == sizeof figures ? 0 : 1);
  }
  close(channel[1]);
  Figures figures;
  ssize_t got = read(channel[0], &figures, sizeof figures);
  close(channel[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  if (got != sizeof figures || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_train: the %s variant failed\n", variant.name);
    std::exit(1);
  }
  figures.peak_kib = usage.ru_maxrss;
  return figures;
}

void report(const Workload& workload, const std::vector<Variant>& variants,
            const std::vector<Figures>& columns) {
  // A pass computes the distances once to learn and once to evaluate the
  // training set; an evaluation of the test set once per pattern.
  const double pass_terms = 2.0 * workload.training * workload.middle * workload.inputs;
  const double evaluation_terms = double(workload.test) * workload.middle * workload.inputs;
  std::printf(
      "%s: %d training and %d test patterns, %d inputs, %d middle units, %d classes; "
      "%d passes and %d test evaluations\n",
      workload.name, workload.training, workload.test, workload.inputs, workload.middle,
      workload.classes, workload.passes, workload.passes);
  std::printf("%-34s", "");
  for (const Variant& variant : variants)
    std::printf("%18s", variant.name);
  std::printf("\n");
  auto row = [&](const char* label, auto figure, const char* format, bool ratio) {
    std::printf("%-34s", label);
    for (const Figures& f : columns)
      std::printf(format, figure(f));
    if (ratio) {
      std::printf("   ratios:");
      for (std::size_t c = 1; c < columns.size(); ++c) {
        std::printf(" %.1fx", figure(columns[c]) / figure(columns[0]));
      }
      // What more threads give over one: the measure of the parallel evaluation.
      std::printf("  (all cores / one: %.2fx, two / one: %.2fx)",
                  figure(columns[2]) / figure(columns[1]), figure(columns[3]) / figure(columns[1]));
    }
    std::printf("\n");
  };
  const double passes = workload.passes;
  row(
      "passes/s", [&](const Figures& f) { return passes / f.pass_seconds; }, "%18.3f", true);
  row(
      "learning distance terms/s (M)",
      [&](const Figures& f) { return passes * pass_terms / f.pass_seconds / 1e6; }, "%18.1f", true);
  row(
      "evaluation distance terms/s (M)",
      [&](const Figures& f) { return passes * evaluation_terms / f.evaluation_seconds / 1e6; },
      "%18.1f", true);
  row(
      "all distance terms/s (M)",
      [&](const Figures& f) {
        return passes * (pass_terms + evaluation_terms) / (f.pass_seconds + f.evaluation_seconds) /
               1e6;
      },
      "%18.1f", true);
  row(
      "training error per unit", [](const Figures& f) { return double(f.training_error); },
      "%18.7f", false);
  row(
      "test error per unit", [](const Figures& f) { return double(f.test_error); }, "%18.7f",
      false);
  row(
      "test right by maximum (%)", [](const Figures& f) { return double(f.test_percent); },
      "%18.2f", false);
  row(
      "peak memory (KiB)", [](const Figures& f) { return double(f.peak_kib); }, "%18.0f", false);
  bool same = true;
  for (const Figures& f : columns) {
    same = same && std::memcmp(&f.training_error, &columns[0].training_error, sizeof(float)) == 0 &&
           std::memcmp(&f.test_error, &columns[0].test_error, sizeof(float)) == 0 &&
           std::memcmp(&f.test_percent, &columns[0].test_percent, sizeof(float)) == 0;
  }
  std::printf("same results in every variant: %s\n\n", same ? "yes" : "NO");
  if (!same) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int passes_a = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int passes_b = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  const int cores = qnet::processors_available();
  std::string all_cores = "fast, " + std::to_string(cores) + " threads";
  const std::vector<Variant> variants = {{"reference", false, 1},
                                         {"fast, 1 thread", true, 1},
                                         {all_cores.c_str(), true, 0},
                                         {"fast, 2 threads", true, 2}};
  const Workload workloads[] = {
      {"A", 64, 300, 10, 2000, 500, passes_a, 3},
      {"B", 784, 1000, 10, 10000, 1000, passes_b, 1},
  };
  for (const Workload& workload : workloads) {
    // The variants take turns, and each keeps its best times: the machine's
    // speed drifts, and a drift would otherwise show as a ratio.
    std::vector<Figures> columns(variants.size());
    for (int trial = 0; trial < workload.trials; ++trial) {
      for (std::size_t v = 0; v < variants.size(); ++v) {
        Figures figures = run_variant(workload, variants[v]);
        if (trial > 0) {
          figures.pass_seconds = std::min(figures.pass_seconds, columns[v].pass_seconds);
          figures.evaluation_seconds =
              std::min(figures.evaluation_seconds, columns[v].evaluation_seconds);
          figures.peak_kib = std::max(figures.peak_kib, columns[v].peak_kib);
        }
        columns[v] = figures;
      }
    }
    report(workload, variants, columns);
  }
  return 0;
}
