// The vector kernels behind PrototypeTiles, one table for each instruction
// set; each table is compiled in a file of its own with that set's flags and
// is called only on a processor that has the set.
#pragma once

#include <cstdint>

namespace qnet {

// A middle unit with its squared distance from the input.
struct Candidate {
  int unit;
  float distance;
};

namespace tile_kernels {

// The weights of the middle layer, bias weights left out, widened to double
// and laid out [tile][input][lane]: `lanes` units a tile, one input's weights
// of those units side by side. A lane past the last unit holds +infinity, so
// that its sum passes every finite bound.
// Units in one tile at most, whatever the instruction set: a mask's bits.
constexpr int kMostLanes = 64;

struct Tiles;

// The sums of one tile's lanes over every input, and the mask of the lanes
// whose sum is at or below the bound (bit l for lane l; a NaN sum is not);
// 0, with out untouched, as soon as every lane's sum exceeds the bound.
using SumTile = std::uint64_t (*)(const double* tile, const double* input, int inputs, float bound,
                                  float* out);

// The sums of one tile's lanes over every input, without any bound.
using SumAll = void (*)(const double* tile, const double* input, int inputs, float* out);

struct Tiles {
  const double* weights;
  int units;
  int inputs;
  int tile_count;
  // Vectors of `width` doubles a tile: lanes = chains * width.
  int chains;
  int lanes;
  // The kernel's sums for tiles of this many chains.
  SumTile sum;
  SumAll sum_all;
};

// Every search takes the input widened to double and ignores NaN distances,
// which the plain scan never picks unless unit 0's is NaN; the caller rules
// that case out first. Each sums tile `first` in full, then the others in
// order, giving up on a tile once every one of its sums exceeds the best.
struct Table {
  // Doubles in one vector; chains a tile at most.
  int width;
  int most_chains;
  // The sums of a tile of 1 to most_chains chains.
  SumTile (*sum_for)(int chains);
  SumAll (*sum_all_for)(int chains);
  // Every unit's squared distance.
  void (*distances)(const Tiles& tiles, const double* input, float* out);
  // The earliest unit of the smallest distance, or -1 when every distance is NaN.
  int (*nearest)(const Tiles& tiles, const double* input, int first);
  // The three smallest (distance, unit) pairs, in unit order; their number.
  int (*nearest_three)(const Tiles& tiles, const double* input, int first, Candidate* out);
};

extern const Table kPortable;
extern const Table kAvx2;
extern const Table kAvx512;

}  // namespace tile_kernels
}  // namespace qnet
