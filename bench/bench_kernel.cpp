// The exact kernel against the limit of the exact model on this processor.
//
// The limit: the model's step (d = w - v, sum = float(double(sum) + d * d))
// in the widest vectors the processor runs, as many chains as hide its
// latency, weights in a few cache lines; with the weights widened beforehand
// (two conversions for a vector of terms, the kernel's layout) and widened at
// every step (three).
//
// Then, in terms (one input of one unit) per second: the kernel alone (every
// distance; the learning search; the evaluation search) and the fast path
// through the program's own operations (a training pass's searches and
// moves on one core; a set's evaluation on one core and on all), each as a
// share of the limit. The data let no search pass over a unit: every term
// counted is computed. Two sizes: weights that
// fit the core's own cache, and a layer of 784 inputs and 1,008 units.
//
// Usage: bench_kernel [rounds]   (each figure is its best of them)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/state.h"
#include "fast/engine.h"
#include "fast/recall.h"
#include "fast/tiles/prototype_tiles.h"
#include "kernel_limit/kernel_limit.h"
#include "learn/evaluate.h"
#include "net/build.h"
#include "platform/processors.h"

namespace {

using qnet::bench::Clock;
using qnet::bench::seconds_since;

// One figure: a name and the work of one run, which does `terms` terms.
struct Figure {
  std::string name;
  double terms;
  std::function<void()> work;
  double best = 0.0;
};

// Every figure once a round, the rounds in turn, each figure's best rate
// kept: the machine's speed drifts, and a drift must not show as a ratio.
void measure_rounds(std::vector<Figure>& figures, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (Figure& figure : figures) {
      auto start = Clock::now();
      figure.work();
      figure.best = std::max(figure.best, figure.terms / seconds_since(start));
    }
  }
}

struct Limit {
  const char* name;
  qnet::kernel_limit::Steps steps;
};

Limit widest_limit() {
  using qnet::Vectors;
  const Vectors widest = qnet::PrototypeTiles::chosen(Vectors::kBest);
  if (widest == Vectors::kAvx512) return {"AVX-512", qnet::kernel_limit::avx512()};
  if (widest == Vectors::kAvx2) return {"AVX2", qnet::kernel_limit::avx2()};
  return {"portable", qnet::kernel_limit::portable()};
}

float sink = 0.0f;

void add_limit(std::vector<Figure>& figures, const Limit& limit, bool widened) {
  const long steps = 100'000'000 / limit.steps.terms_per_step;
  figures.push_back(
      {widened ? "limit, weights widened beforehand" : "limit, weights widened at every step",
       double(steps) * limit.steps.terms_per_step,
       [=] { sink += limit.steps.run(steps, widened); }});
}

struct Workload {
  const char* name;
  int inputs;
  int units;
  int patterns;
};

// Inputs of 0 and weights of ±1 but for the last input, whose weight grows
// with the unit: every unit's sum is the same until the last input, so no
// search can pass over a unit before its end, and then all sums differ.
void build(qnet::State& state, const Workload& workload) {
  qnet::Network& network = state.network;
  qnet::make_layer(network, workload.inputs);
  qnet::make_layer(network, workload.units);
  qnet::make_layer(network, 10);
  qnet::Layer& middle = network.middle_layer();
  for (int m = 0; m < workload.units; ++m) {
    float* weights = middle.unit_weights(m);
    for (int i = 0; i + 1 < workload.inputs; ++i)
      weights[i] = (m + i) % 2 == 0 ? 1.0f : -1.0f;
    weights[workload.inputs - 1] = 0.5f + float((m * 37) % workload.units) / 64.0f;
  }
  for (int set : {qnet::TRAINING_SET, qnet::TEST_SET}) {
    for (int p = 0; p < workload.patterns; ++p) {
      network.first_layer().rows[set].append();
      network.last_layer().rows[set].append()[p % 10] = 1.0f;
    }
    state.set_stats.at(qnet::TOL, set).pattern_count = workload.patterns;
    state.set_stats.at(qnet::MAX, set).pattern_count = workload.patterns;
  }
  state.settings.problem_type = 'c';
  // The searches and the moves, with weights that stay where they are.
  state.settings.lower_eta = 0.0f;
}

// A workload's state and the figures that measure it.
class Bench {
 public:
  explicit Bench(const Workload& workload) : workload_(workload), state_(terminal_, files_) {
    build(state_, workload);
    // The exact kernel's own share: the fast path without the bounds, which
    // bench_passes sets beside it.
    state_.engine.bounded_terms = std::numeric_limits<double>::infinity();
    tiles_.sync(state_.network.middle_layer());
    const std::vector<float> zeros(static_cast<std::size_t>(workload.inputs), 0.0f);
    input_.assign(zeros.data(), workload.inputs);
    distances_.resize(static_cast<std::size_t>(workload.units));
  }

  void add_figures(std::vector<Figure>& figures) {
    const double terms = double(workload_.patterns) * workload_.units * workload_.inputs;
    const std::string name = std::string(workload_.name) + ": ";
    const int patterns = workload_.patterns;
    const int units = workload_.units;
    figures.push_back({name + "kernel, every distance", terms, [this, patterns] {
                         for (int p = 0; p < patterns; ++p)
                           tiles_.distances(input_, distances_.data());
                       }});
    figures.push_back({name + "kernel, the learning search", terms, [this, patterns, units] {
                         for (int p = 0; p < patterns; ++p)
                           checksum_ += tiles_.nearest(input_, p % units);
                       }});
    figures.push_back({name + "kernel, the evaluation search", terms, [this, patterns, units] {
                         qnet::Candidate candidates[3];
                         for (int p = 0; p < patterns; ++p)
                           checksum_ += tiles_.nearest_three(input_, p % units, candidates);
                       }});
    figures.push_back({name + "fast path, learning, one core", terms, [this] {
                         state_.engine.threads = 1;
                         qnet::fast_train_patterns(state_);
                       }});
    figures.push_back({name + "fast path, evaluation, one core", terms, [this] {
                         state_.engine.threads = 1;
                         qnet::evaluate_set(state_, qnet::TEST_SET, false);
                       }});
    const int all = qnet::processors_available();
    figures.push_back(
        {name + "fast path, evaluation, " + std::to_string(all) + " threads", terms, [this, all] {
           state_.engine.threads = all;
           qnet::evaluate_set(state_, qnet::TEST_SET, false);
         }});
  }
  long checksum() const { return checksum_; }

 private:
  Workload workload_;
  qnet::bench::QuietTerminal terminal_{""};
  qnet::bench::TextFiles files_;
  qnet::State state_;
  qnet::PrototypeTiles tiles_;
  qnet::WideInput input_;
  std::vector<float> distances_;
  long checksum_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const Limit limit = widest_limit();
  std::vector<Figure> figures;
  add_limit(figures, limit, true);
  add_limit(figures, limit, false);
  const Workload workloads[] = {{"cache-sized", 64, 288, 2000}, {"large", 784, 1008, 200}};
  std::vector<std::unique_ptr<Bench>> benches;
  for (const Workload& workload : workloads) {
    benches.push_back(std::make_unique<Bench>(workload));
    benches.back()->add_figures(figures);
  }
  measure_rounds(figures, rounds);
  const double widened = figures[0].best;
  std::printf("The exact model's limit on one core, in %s vectors (best of %d rounds):\n",
              limit.name, rounds);
  for (std::size_t f = 0; f < 2; ++f)
    std::printf("  %-48s %6.2f G terms/s\n", figures[f].name.c_str(), figures[f].best / 1e9);
  std::printf(
      "\nWorkloads (%d inputs x %d units x %d patterns; %d x %d x %d), share of the\n"
      "first limit, the kernel's layout:\n",
      workloads[0].inputs, workloads[0].units, workloads[0].patterns, workloads[1].inputs,
      workloads[1].units, workloads[1].patterns);
  for (std::size_t f = 2; f < figures.size(); ++f) {
    std::printf("  %-48s %6.2f G terms/s %6.1f %%\n", figures[f].name.c_str(),
                figures[f].best / 1e9, 100.0 * figures[f].best / widened);
  }
  long checksum = 0;
  for (const auto& bench : benches)
    checksum += bench->checksum();
  if (sink == 12345.0f || checksum < 0) std::printf("\n");
  return 0;
}
