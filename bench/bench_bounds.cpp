// The distance kernels on one thread, in distance terms (one input of one
// unit for one pattern) per second: the exact model's plain loop and its tiled
// kernel beside the approximate kernels that the bounds rest on, and, when
// the benchmarks are built with OpenBLAS (-DQNET_BENCH_BLAS=ON), the same
// approximate distances from OpenBLAS's sgemm as |x|^2 - 2 x.w + |w|^2.
// 10,000 patterns against 1,000 units of 64 and of 784 inputs.
//
// Usage: bench_bounds [seconds per figure]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "fast/approximate/approximate_distances.h"
#include "fast/approximate/distance_bounds.h"
#include "fast/tiles/prototype_tiles.h"
#include "learn/recall.h"
#include "net/build.h"

#if defined(QNET_BENCH_OPENBLAS)
#include <cblas.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The pointers in rows lead into inputs_rows, so that vector must keep its buffer once they are
// set. Moving a Data keeps them valid; a copy's pointers would still lead into the source's
// buffer.
struct Data {
  int inputs;
  int units;
  int patterns;
  qnet::Network network;
  std::vector<float> inputs_rows;  // pattern by pattern
  std::vector<const float*> rows;
};

Data make_data(int inputs, int units, int patterns) {
  Data data{inputs, units, patterns, {}, {}, {}};
  qnet::make_layer(data.network, inputs);
  qnet::make_layer(data.network, units);
  // A fixed seed makes repeated runs time the same data, and adding the input count gives each
  // size its own sequence.
  std::mt19937 random(20240601u + inputs);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  for (float& w : data.network.middle_layer().weights)
    w = uniform(random);
  // Sized in full before any pointer into it is taken, since a later resize could move the buffer.
  data.inputs_rows.resize(std::size_t(inputs) * patterns);
  for (float& x : data.inputs_rows)
    x = uniform(random);
  for (int p = 0; p < patterns; ++p)
    data.rows.push_back(data.inputs_rows.data() + std::size_t(p) * inputs);
  return data;
}

// Runs the job over and over for about the given time; the best run's terms/s.
double rate(double seconds, double terms, const std::function<void()>& job) {
  // Starts far above any real run time, so the first run replaces it.
  double best = 1e30;
  const auto start = Clock::now();
  int runs = 0;
  // At least three runs happen however short the time given: with 0 seconds the job still runs
  // three times.
  do {
    const auto begin = Clock::now();
    job();
    // Each run is timed by itself and the shortest kept, so a run that the machine interrupts does
    // not lower the figure.
    best = std::min(best, std::chrono::duration<double>(Clock::now() - begin).count());
    ++runs;
  } while (runs < 3 || std::chrono::duration<double>(Clock::now() - start).count() < seconds);
  // 200 patterns x 1,000 units x 64 inputs are 12.8 million terms; a best run of 1 ms gives 12.8 G
  // terms/s.
  return terms / best;
}

// A write to a volatile must take place, so storing one result of each job keeps the compiler from
// dropping the work being timed.
volatile float sink;

void measure(Data& data, double seconds) {
  const int n = data.inputs;
  const int units = data.units;
  qnet::Layer& middle = data.network.middle_layer();
  qnet::Layer& input = data.network.first_layer();
  // Fewer patterns for the slow kernels: their speed does not depend on it.
  const int few = std::min(data.patterns, 200);
  std::printf("%d inputs, %d units, %d patterns (G terms/s, one thread)\n", n, units,
              data.patterns);

  double plain = rate(seconds, double(few) * units * n, [&] {
    for (int p = 0; p < few; ++p) {
      // The plain loop reads its pattern from the network's own input layer, so the copy is part
      // of the time.
      std::copy(data.rows[p], data.rows[p] + n, input.values.begin());
      qnet::compute_distances(data.network);
    }
    sink = middle.values[0];
  });
  std::printf("  exact, plain loop              %8.2f\n", plain / 1e9);

  qnet::PrototypeTiles tiles;
  // Done outside the timed job, so the figure leaves out preparing the tiles; widening each
  // pattern is counted.
  tiles.sync(middle);
  qnet::WideInput wide;
  std::vector<float> out(static_cast<std::size_t>(units));
  double tiled = rate(seconds, double(few) * units * n, [&] {
    for (int p = 0; p < few; ++p) {
      wide.assign(data.rows[p], n);
      tiles.distances(wide, out.data());
    }
    sink = out[0];
  });
  std::printf("  exact, tiled                   %8.2f\n", tiled / 1e9);

  std::vector<const float*> unit_weights;
  for (int m = 0; m < units; ++m)
    unit_weights.push_back(middle.unit_weights(m));
  // The kernel takes pairs of a unit and a row, so the same row pointer is repeated for every unit
  // and refilled for each pattern.
  std::vector<const float*> pair_rows(unit_weights.size(), data.rows[0]);
  double chains = rate(seconds, double(few) * units * n, [&] {
    for (int p = 0; p < few; ++p) {
      std::fill(pair_rows.begin(), pair_rows.end(), data.rows[p]);
      qnet::exact_distances(unit_weights.data(), pair_rows.data(), units, n, out.data());
    }
    sink = out[0];
  });
  std::printf("  exact, interleaved chains      %8.2f\n", chains / 1e9);

  qnet::ApproximatePanels panels;
  panels.sync(middle);
  // Rows of the result lie a padded unit count apart, so the block is sized by it, while the terms
  // count real units only.
  const std::size_t stride = std::size_t(panels.padded_units());
  for (int batch : {8, 32, 128, 512}) {
    std::vector<float> block(std::size_t(batch) * stride);
    double approximate = rate(seconds, double(data.patterns) * units * n, [&] {
      for (int p = 0; p < data.patterns; p += batch) {
        // The last batch may be short: 10,000 patterns in batches of 512 leave 272.
        panels.distances(data.rows.data() + p, std::min(batch, data.patterns - p), block.data(),
                         stride);
      }
      sink = block[0];
    });
    std::printf("  approximate, panels, %3d rows  %8.2f\n", batch, approximate / 1e9);
  }

  // As learning refreshes a moved unit's distances from the rest of a block of rows.
  std::vector<float> column(32);
  double single = rate(seconds, double(data.patterns) * 64 * n, [&] {
    for (int p = 0; p + 32 <= data.patterns; p += 32) {
      for (int m = 0; m < 64; ++m)
        panels.unit_distances(middle.unit_weights(m), data.rows.data() + p, 32, column.data(), 1);
    }
    sink = column[0];
  });
  std::printf("  approximate, one unit, 32 rows %8.2f\n", single / 1e9);

#if defined(QNET_BENCH_OPENBLAS)
  openblas_set_num_threads(1);
  // sgemm needs the weights as one matrix without gaps, n floats to a unit.
  std::vector<float> weights(std::size_t(units) * n);
  for (int m = 0; m < units; ++m)
    std::copy(middle.unit_weights(m), middle.unit_weights(m) + n,
              weights.begin() + std::size_t(m) * n);
  // The units' norms depend on the weights alone, so they are computed once, outside the timing;
  // the patterns' norms are computed inside it.
  std::vector<float> weight_norms(static_cast<std::size_t>(units));
  for (int m = 0; m < units; ++m) {
    float total = 0;
    for (int i = 0; i < n; ++i)
      total += weights[std::size_t(m) * n + i] * weights[std::size_t(m) * n + i];
    weight_norms[m] = total;
  }
  for (int batch : {128, 512, 2048}) {
    std::vector<float> product(std::size_t(batch) * units);
    double gemm = rate(seconds, double(data.patterns) * units * n, [&] {
      for (int p = 0; p < data.patterns; p += batch) {
        const int rows = std::min(batch, data.patterns - p);
        // One pointer serves the whole batch because the patterns lie back to back in inputs_rows.
        const float* x = data.rows[p];
        // The factor 0 for the old product overwrites it, so the norms added below start from -2
        // x.w alone. With x = (1, 2) and w = (3, 1): -10 + 5 + 10 = 5, the squared distance.
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, units, n, -2.0f, x, n,
                    weights.data(), n, 0.0f, product.data(), units);
        for (int r = 0; r < rows; ++r) {
          float norm = 0;
          for (int i = 0; i < n; ++i)
            norm += x[std::size_t(r) * n + i] * x[std::size_t(r) * n + i];
          float* row = product.data() + std::size_t(r) * units;
          for (int m = 0; m < units; ++m)
            row[m] += norm + weight_norms[m];
        }
      }
      sink = product[0];
    });
    std::printf("  approximate, sgemm, %4d rows   %8.2f\n", batch, gemm / 1e9);
  }
#endif
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0, which leaves the minimum of three runs.
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  for (int inputs : {64, 784}) {
    Data data = make_data(inputs, 1000, 10000);
    measure(data, seconds);
  }
  return 0;
}
