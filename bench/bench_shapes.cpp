// The engine's choices over a sweep of shapes: for each number of inputs,
// middle units and patterns, the time a pattern takes to learn (a pass
// without its evaluation) and to evaluate, for the engine's own choice on
// every core beside forced ones: one thread; the bounds on and off, the
// small layers' kernels on and off, on every core. The variants take turns,
// from a new first each turn, and every variant must reach the same results,
// bit for bit. The default's figure is its best turn, a variant's ratio the
// median over the turns of its time over the default's in the same turn: on
// shared cores the speed drifts between turns, and the best of a few short
// turns may be a lucky one (variants that run alike then differed by up to
// 1.4x, where the median of five turns' ratios keeps within 1.05x). A ratio
// under 1.00 is a shape where the choice loses. "edges" sweeps the shapes
// on both sides of each limit of a kernel and of each switch between
// kernels, where a cliff would show.
//
// Usage: bench_shapes [turns] [edges | inputs middle patterns...]
// BENCH_TERMS_PER_THREAD sets the engine's terms a thread (0: every core),
// BENCH_SMALL_LAYERS the small layers' kernels in every variant (1 on, 0 off).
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
#include "fast/engine.h"
#include "learn/evaluate.h"
#include "platform/processors.h"
#include "shell/command_loop.h"

namespace {

using qnet::bench::Clock;
using qnet::bench::seconds_since;

struct Shape {
  int inputs;
  int middle;
  int patterns;
};

struct Variant {
  const char* name;
  bool all_cores;
  // Negative: the engine's own choice.
  double bounded_terms;
  // The small layers' kernels: 1 wherever they fit, 0 never, -1 the engine's choice.
  int small_layers;
};

// A variant's figures in one turn.
struct Figures {
  double learn = 0;
  double evaluate = 0;
  float error = 0;
};

void measure(const Shape& shape, const Variant& variant, qnet::bench::TextFiles& files,
             Figures& figures) {
  qnet::bench::QuietTerminal terminal("f p c\nm " + std::to_string(shape.inputs) + " " +
                                      std::to_string(shape.middle) +
                                      " 10\nrt train\ntf test\nci\nq\n");
  qnet::State state(terminal, files);
  state.engine.threads = variant.all_cores ? qnet::processors_available() : 1;
  if (variant.bounded_terms >= 0) state.engine.bounded_terms = variant.bounded_terms;
  state.engine.small_layers = variant.small_layers;
  if (const char* terms = std::getenv("BENCH_TERMS_PER_THREAD")) {
    state.engine.terms_per_thread = std::atof(terms);
  }
  if (const char* small = std::getenv("BENCH_SMALL_LAYERS")) {
    state.engine.small_layers = std::atoi(small);
  }
  qnet::command_loop(state);
  // Enough rounds for some milliseconds of work; the first starts the threads.
  qnet::evaluate_set(state, qnet::TEST_SET, false);
  const int rounds = std::max(1, 2000000 / (shape.patterns * std::max(1, shape.middle)));
  auto start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    qnet::evaluate_set(state, qnet::TEST_SET, false);
  figures.evaluate = seconds_since(start) / rounds / shape.patterns;
  start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    qnet::fast_train_patterns(state);
  figures.learn = seconds_since(start) / rounds / shape.patterns;
  qnet::evaluate_set(state, qnet::TEST_SET, false);
  figures.error = state.set_stats.at(qnet::TOL, qnet::TEST_SET).error_per_unit;
}

}  // namespace

int main(int argc, char** argv) {
  const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<Shape> shapes;
  for (int a = 2; a + 2 < argc; a += 3)
    shapes.push_back({std::atoi(argv[a]), std::atoi(argv[a + 1]), std::atoi(argv[a + 2])});
  if (argc == 3 && std::strcmp(argv[2], "edges") == 0) {
    // Pairs a unit or an input apart: the small layers' old limits (16
    // units, 64 inputs), their switch to the tiles (by units and inputs)
    // and their limit (128 units), the tiles' one tile (64 units), and
    // the bounds' thresholds (512 terms, 256 over 64 inputs).
    const Shape pairs[] = {{64, 16, 0}, {64, 17, 0},  {65, 16, 0},  {64, 4, 0},   {65, 4, 0},
                           {2, 16, 0},  {2, 17, 0},   {16, 128, 0}, {16, 129, 0}, {32, 93, 0},
                           {32, 94, 0}, {64, 41, 0},  {64, 42, 0},  {784, 16, 0}, {784, 17, 0},
                           {2, 128, 0}, {2, 129, 0},  {8, 128, 0},  {8, 129, 0},  {64, 64, 0},
                           {64, 65, 0}, {784, 64, 0}, {784, 65, 0}, {8, 63, 0},   {8, 64, 0},
                           {16, 31, 0}, {16, 32, 0},  {64, 3, 0}};
    for (int patterns : {1000, 10000})
      for (Shape shape : pairs)
        shapes.push_back({shape.inputs, shape.middle, patterns});
  }
  if (shapes.empty()) {
    for (int inputs : {2, 8, 16, 64, 65, 784})
      for (int middle : {4, 16, 17, 40, 64, 1000})
        for (int patterns : {1000, 10000})
          shapes.push_back({inputs, middle, patterns});
  }
  const double off = std::numeric_limits<double>::infinity();
  const std::vector<Variant> variants = {{"default", true, -1, -1},  {"1 thread", false, -1, -1},
                                         {"bounds on", true, 0, -1}, {"bounds off", true, off, -1},
                                         {"small on", true, -1, 1},  {"small off", true, -1, 0}};
  std::printf(
      "%d processors; ns a pattern, the default's best of %d turns; ratios to the default, the "
      "median of the turns'\n",
      qnet::processors_available(), turns);
  std::printf("%-15s | %-53s | %-53s\n", "", "learning", "evaluation");
  std::printf("%-15s |", "inputs-mid-pats");
  for (int part = 0; part < 2; ++part)
    std::printf(" %7s %8s %8s %8s %8s %8s |", "default", "1 thr", "bnd on", "bnd off", "small",
                "no small");
  std::printf("\n");
  bool same = true;
  for (const Shape& shape : shapes) {
    qnet::bench::TextFiles files =
        qnet::bench::clustered_files(shape.inputs, 10, shape.patterns, shape.patterns);
    // Each variant's figures, turn by turn.
    std::vector<std::vector<Figures>> figures(
        variants.size(), std::vector<Figures>(static_cast<std::size_t>(turns)));
    for (int turn = 0; turn < turns; ++turn) {
      // Each turn starts with another variant, so none always runs first.
      for (std::size_t k = 0; k < variants.size(); ++k) {
        const std::size_t v = (k + static_cast<std::size_t>(turn)) % variants.size();
        measure(shape, variants[v], files, figures[v][static_cast<std::size_t>(turn)]);
      }
    }
    std::printf("%4d-%4d-%5d |", shape.inputs, shape.middle, shape.patterns);
    for (double Figures::*part : {&Figures::learn, &Figures::evaluate}) {
      double best = 1e30;
      for (const Figures& f : figures[0])
        best = std::min(best, f.*part);
      std::printf(" %7.1f", best * 1e9);
      for (std::size_t v = 1; v < variants.size(); ++v) {
        std::vector<double> ratios;
        for (std::size_t t = 0; t < figures[v].size(); ++t)
          ratios.push_back(figures[v][t].*part / (figures[0][t].*part));
        std::sort(ratios.begin(), ratios.end());
        const std::size_t n = ratios.size();
        std::printf(" %7.2fx",
                    n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2);
      }
      std::printf(" |");
    }
    std::printf("\n");
    std::fflush(stdout);
    for (const std::vector<Figures>& variant : figures)
      for (const Figures& f : variant)
        same = same && std::memcmp(&f.error, &figures[0][0].error, sizeof(float)) == 0;
  }
  std::printf("same results in every variant: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
