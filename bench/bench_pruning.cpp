// What each bound rules out in evaluation: of every unit of every pattern,
// the share the projection's bound rules out before any distance of the
// unit is computed, the share the approximate distances' bound rules out
// after, and the share left for an exact distance; beside them the
// approximate bound alone, as without the projection; and the time a
// pattern's search takes on one thread (ns, the best of five, the first
// counted), and the milliseconds the projection takes to find its
// directions again and project every unit after all have moved. The prototypes and
// queries come as raw float32 files (bench/pruning.py makes them from the
// data sets of bench/peer_faiss.py).
//
// Usage: bench_pruning PROTOTYPES QUERIES INPUTS
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fast/approximate/bounded_search.h"
#include "fast/approximate/projection.h"
#include "net/build.h"

namespace {

std::vector<float> read_floats(const char* name) {
  std::ifstream file(name, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "bench_pruning: cannot read %s\n", name);
    std::exit(2);
  }
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<float> values(bytes.size() / sizeof(float));
  bytes.copy(reinterpret_cast<char*>(values.data()), values.size() * sizeof(float));
  return values;
}

using Clock = std::chrono::steady_clock;

struct Shares {
  double projection = 0;
  double approximate = 0;
  double exact = 0;
  double projected_rows = 0;
  double undecided = 0;
  // The best of a few searches, ns a pattern.
  double time = 1e30;
};

Shares search(const qnet::Layer& middle, const std::vector<const float*>& rows,
              const qnet::Projection* projection) {
  qnet::ApproximatePanels panels;
  panels.sync(middle);
  qnet::BoundedSearch search;
  search.prepare(panels, middle, 0, projection);
  constexpr int kRows = qnet::BoundedSearch::kBlockRows;
  qnet::Candidate candidates[kRows * qnet::kPicks];
  int counts[kRows];
  const int count = static_cast<int>(rows.size());
  double best = 1e30;
  qnet::BoundedSearch::Tally tally;
  for (int turn = 0; turn < 5; ++turn) {
    const auto start = Clock::now();
    for (int first = 0; first < count; first += kRows) {
      const int here = std::min(kRows, count - first);
      search.search_three(rows.data() + first, here, candidates, counts);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    if (turn == 0) tally = search.tally();
  }
  const double all = double(tally.rows) * middle.unit_count;
  Shares shares;
  shares.projection = tally.ruled_out / all;
  shares.exact = tally.exact / all;
  shares.approximate = 1 - shares.projection - shares.exact;
  shares.projected_rows = double(tally.projected) / tally.rows;
  shares.undecided = double(tally.undecided) / tally.rows;
  shares.time = best * 1e9 / count;
  return shares;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_pruning PROTOTYPES QUERIES INPUTS\n");
    return 2;
  }
  const int inputs = std::atoi(argv[3]);
  const std::vector<float> prototypes = read_floats(argv[1]);
  const std::vector<float> queries = read_floats(argv[2]);
  if (inputs < 1 || prototypes.size() % inputs != 0 || queries.size() % inputs != 0) {
    std::fprintf(stderr, "bench_pruning: the files do not hold rows of %d inputs\n", inputs);
    return 2;
  }
  const int units = static_cast<int>(prototypes.size() / inputs);
  qnet::Network network;
  qnet::make_layer(network, inputs);
  qnet::make_layer(network, units);
  qnet::Layer& middle = network.middle_layer();
  for (int m = 0; m < units; ++m) {
    std::copy(prototypes.begin() + static_cast<std::ptrdiff_t>(m) * inputs,
              prototypes.begin() + static_cast<std::ptrdiff_t>(m + 1) * inputs,
              middle.unit_weights(m));
  }
  std::vector<const float*> rows;
  for (std::size_t q = 0; q < queries.size(); q += inputs)
    rows.push_back(queries.data() + q);
  qnet::Projection projection;
  projection.sync(middle, static_cast<std::int64_t>(rows.size()));
  // Every unit moved a little, as by a pass of learning: the directions
  // found again, every unit projected again.
  for (int m = 0; m < units; ++m)
    middle.unit_weights(m)[0] = std::nextafter(middle.unit_weights(m)[0], 2.0f);
  const auto start = Clock::now();
  projection.sync(middle, static_cast<std::int64_t>(rows.size()));
  const double directions = std::chrono::duration<double>(Clock::now() - start).count();
  const Shares with = search(middle, rows, &projection);
  const Shares without = search(middle, rows, nullptr);
  std::printf(
      "%5d %6d %4d %6.1f %9.4f %11.4f %7.4f %9.4f %7.0f | %11.4f %7.4f %7.0f\n", inputs, units,
      projection.usable() ? projection.directions() : 0, directions * 1e3, with.projection,
      with.approximate, with.exact, with.projected_rows, with.time, without.approximate,
      without.exact, without.time);
  return 0;
}
