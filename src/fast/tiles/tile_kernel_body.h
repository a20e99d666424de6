// The searches of the tile kernels, written once over a set of vector
// operations V and compiled once for each instruction set by the files
// tile_kernel_*.cpp. Everything here has internal linkage and nothing comes
// from the standard library: an inline function compiled with one set's
// instructions must never be linked in where another set's is wanted.
//
// V is one of the sets of tile_vectors.h.
#pragma once

#include "fast/tiles/tile_kernels.h"
#include "fast/tiles/tile_vectors.h"
#include "learn/arithmetic.h"

namespace qnet::tile_kernels {
namespace {

// How many inputs are summed between two looks at whether a tile can still win.
constexpr int kCheckEvery = 16;

constexpr float kInfinity = __builtin_inff();

// Adds inputs [begin, end) to the lanes' sums of one tile, each in input
// order, by the model's step.
template <class V, int kChains>
__attribute__((always_inline)) inline void add_inputs(const double* tile, const double* input,
                                                      int begin, int end, typename V::Sum* sum) {
  constexpr int kLanes = kChains * V::kWidth;
  for (int i = begin; i < end; ++i) {
    const typename V::Wide value = V::broadcast(input + i);
    const double* row = tile + static_cast<long>(i) * kLanes;
#pragma GCC unroll 16
    for (int c = 0; c < kChains; ++c)
      sum[c] = add_square<Narrowed<V>>(V::widen(sum[c]), V::load(row + c * V::kWidth), value);
  }
}

// Sums the lanes of one tile, as add_inputs does. Sums never decrease, so
// once every lane's sum is above the bound none of the tile's units can come
// out at or below it: then 0, with out untouched.
template <class V, int kChains>
std::uint64_t sum_tile(const double* tile, const double* input, int inputs, float bound,
                       float* out) {
  typename V::Sum sum[kChains];
#pragma GCC unroll 16
  for (int c = 0; c < kChains; ++c)
    sum[c] = V::zero();
  for (int begin = 0;;) {
    const int end = inputs - begin > kCheckEvery ? begin + kCheckEvery : inputs;
    add_inputs<V, kChains>(tile, input, begin, end, sum);
    if (end == inputs) break;
    unsigned above = V::above(sum[0], bound);
#pragma GCC unroll 16
    for (int c = 1; c < kChains; ++c)
      above &= V::above(sum[c], bound);
    if (above == V::kAllLanes) return 0;
    begin = end;
  }
  std::uint64_t at_or_below = 0;
#pragma GCC unroll 16
  for (int c = 0; c < kChains; ++c) {
    V::store(out + c * V::kWidth, sum[c]);
    const std::uint64_t lanes = V::kAllLanes & ~V::above(sum[c], bound);
    at_or_below |= lanes << (c * V::kWidth);
  }
  return at_or_below;
}

// The same with no bound to give up at and no mask to make.
template <class V, int kChains>
void sum_all(const double* tile, const double* input, int inputs, float* out) {
  typename V::Sum sum[kChains];
#pragma GCC unroll 16
  for (int c = 0; c < kChains; ++c)
    sum[c] = V::zero();
  add_inputs<V, kChains>(tile, input, 0, inputs, sum);
#pragma GCC unroll 16
  for (int c = 0; c < kChains; ++c)
    V::store(out + c * V::kWidth, sum[c]);
}

template <class V, int kChains = V::kMostChains>
SumAll sum_all_for(int chains) {
  if constexpr (kChains == 0) {
    return nullptr;
  } else {
    return chains == kChains ? &sum_all<V, kChains> : sum_all_for<V, kChains - 1>(chains);
  }
}

template <class V, int kChains = V::kMostChains>
SumTile sum_tile_for(int chains) {
  if constexpr (kChains == 0) {
    return nullptr;
  } else {
    return chains == kChains ? &sum_tile<V, kChains> : sum_tile_for<V, kChains - 1>(chains);
  }
}

const double* tile_at(const Tiles& tiles, int tile) {
  return tiles.weights + static_cast<long>(tile) * tiles.inputs * tiles.lanes;
}

// The tiles in the order searched: `first`, then the others in order.
int tile_in_turn(int turn, int first) {
  if (turn == 0) return first;
  return turn <= first ? turn - 1 : turn;
}

int units_in_tile(const Tiles& tiles, int tile) {
  const int left = tiles.units - tile * tiles.lanes;
  return left < tiles.lanes ? left : tiles.lanes;
}

// The lanes of the tile that hold units.
std::uint64_t unit_lanes(const Tiles& tiles, int tile) {
  const int count = units_in_tile(tiles, tile);
  return count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// (distance, unit) before other's: the order of the plain scan's choice.
bool before(float distance, int unit, const Candidate& other) {
  return distance < other.distance || (distance == other.distance && unit < other.unit);
}

template <class V>
void distances(const Tiles& tiles, const double* input, float* out) {
  float lane[kMostLanes];
  for (int tile = 0; tile < tiles.tile_count; ++tile) {
    tiles.sum_all(tile_at(tiles, tile), input, tiles.inputs, lane);
    const int count = units_in_tile(tiles, tile);
    for (int l = 0; l < count; ++l)
      out[tile * tiles.lanes + l] = lane[l];
  }
}

template <class V>
int nearest(const Tiles& tiles, const double* input, int first) {
  float lane[kMostLanes];
  Candidate best{-1, kInfinity};
  for (int turn = 0; turn < tiles.tile_count; ++turn) {
    const int tile = tile_in_turn(turn, first);
    std::uint64_t open = tiles.sum(tile_at(tiles, tile), input, tiles.inputs, best.distance, lane) &
                         unit_lanes(tiles, tile);
    for (; open != 0; open &= open - 1) {
      const int l = __builtin_ctzll(open);
      const int unit = tile * tiles.lanes + l;
      if (best.unit < 0 || before(lane[l], unit, best)) best = Candidate{unit, lane[l]};
    }
  }
  return best.unit;
}

template <class V>
int nearest_three(const Tiles& tiles, const double* input, int first, Candidate* out) {
  float lane[kMostLanes];
  // The three smallest so far, in (distance, unit) order.
  Candidate best[3];
  int count = 0;
  for (int turn = 0; turn < tiles.tile_count; ++turn) {
    const int tile = tile_in_turn(turn, first);
    const float bound = count == 3 ? best[2].distance : kInfinity;
    std::uint64_t open =
        tiles.sum(tile_at(tiles, tile), input, tiles.inputs, bound, lane) & unit_lanes(tiles, tile);
    for (; open != 0; open &= open - 1) {
      const int l = __builtin_ctzll(open);
      const float distance = lane[l];
      const int unit = tile * tiles.lanes + l;
      if (count == 3 && !before(distance, unit, best[2])) continue;
      int at = count < 3 ? count++ : 2;
      while (at > 0 && before(distance, unit, best[at - 1])) {
        best[at] = best[at - 1];
        --at;
      }
      best[at] = Candidate{unit, distance};
    }
  }
  // Back into unit order, the order in which recall scans.
  for (int i = 0; i < count; ++i) {
    Candidate moving = best[i];
    int at = i;
    while (at > 0 && out[at - 1].unit > moving.unit) {
      out[at] = out[at - 1];
      --at;
    }
    out[at] = moving;
  }
  return count;
}

template <class V>
constexpr Table table() {
  static_assert(V::kWidth * V::kMostChains <= kMostLanes);
  return Table{V::kWidth,     V::kMostChains, &sum_tile_for<V>, &sum_all_for<V>,
               &distances<V>, &nearest<V>,    &nearest_three<V>};
}

}  // namespace
}  // namespace qnet::tile_kernels
