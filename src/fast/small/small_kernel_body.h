// The small-layer kernels, written once over a set of vectors V and compiled
// once for each instruction set by the files small_kernel_*.cpp. Each step
// is the model's own (learn/arithmetic.h), taken lane by lane, in the plain
// loops' order for each row. Everything here has internal linkage and
// nothing comes from the standard library: an inline function compiled with
// one set's instructions must never be linked in where another set's is
// wanted.
//
// V is one of the sets of small_vectors.h.
#pragma once

#include "fast/small/small_kernels.h"
#include "learn/arithmetic.h"

namespace qnet::small_kernels {
namespace {

template <class Vector, class Scalar>
Vector splat(Scalar value) {
  Vector vector = {};
  for (int l = 0; l < static_cast<int>(sizeof vector / sizeof vector[0]); ++l)
    vector[l] = value;
  return vector;
}

template <class Vector>
Vector load(const double* from) {
  Vector vector;
  __builtin_memcpy(&vector, from, sizeof vector);
  return vector;
}

template <class Vector>
void store(double* to, Vector vector) {
  __builtin_memcpy(to, &vector, sizeof vector);
}

// The model's steps in V's lanes: each value rounded to float and kept in
// double, or narrowed to floats.
template <class V>
struct Rounded {
  using Wide = typename V::Doubles;
  static Wide round(Wide x) { return V::widen(V::narrow(x)); }
  static Wide splat(double x) { return small_kernels::splat<Wide>(x); }
  static Wide magnitude(Wide x) { return (Wide)((typename V::Longs)x & 0x7FFFFFFFFFFFFFFFLL); }
};
template <class V>
struct Narrowed : Rounded<V> {
  static typename V::Floats round(typename V::Doubles x) { return V::narrow(x); }
};

// The middle layer's weights (unit by unit, each with its bias weight)
// widened and laid out [input][lane], a unit a lane and `lanes` lanes a row;
// the lanes past the last unit hold 0. Shared by every size of layer.
__attribute__((noinline)) void widen_by_input(const float* weights, int inputs, int units,
                                              int lanes, double* to) {
  for (int i = 0; i < inputs; ++i) {
    double* row = to + static_cast<long>(i) * lanes;
    const float* weight = weights + i;
    for (int u = 0; u < units; ++u, weight += inputs + 1)
      row[u] = *weight;
    for (int u = units; u < lanes; ++u)
      row[u] = 0.0;
  }
}

// The units marked in `moved` (bit u % 64 of word u / 64 for unit u) from
// the layout above back into the weights.
__attribute__((noinline)) void narrow_moved(const double* from, int inputs, int units, int lanes,
                                            const unsigned long long* moved, float* weights) {
  for (int u = 0; u < units; ++u) {
    if ((moved[u / 64] >> (u % 64) & 1u) == 0) continue;
    for (int i = 0; i < inputs; ++i)
      weights[u * (inputs + 1) + i] = float(from[static_cast<long>(i) * lanes + u]);
  }
}

// The winner's weights moved toward the input, in the lane `lane` marks of
// the vector at `column` in each row of `lanes`; the other lanes are stored
// as they were, so that the next pattern's loads of the same vectors take
// them straight from the stores.
template <class V>
__attribute__((always_inline)) inline void move_winner(double* column, int lanes,
                                                       typename V::Longs lane, const float* input,
                                                       int inputs, double rate) {
  using Doubles = typename V::Doubles;
  for (int i = 0; i < inputs; ++i) {
    double* at = column + static_cast<long>(i) * lanes;
    const Doubles weights = load<Doubles>(at);
    const Doubles toward = moved_toward<Rounded<V>>(weights, double(input[i]), rate);
    store(at, lane ? toward : weights);
  }
}

// The winner's output weights, `stride` apart, moved toward the targets.
__attribute__((always_inline)) inline void move_outputs(float* weights, int stride,
                                                        const float* target, int outputs,
                                                        double rate) {
  for (int o = 0; o < outputs; ++o) {
    float& weight = weights[static_cast<long>(o) * stride];
    weight = moved_toward(weight, target[o], rate);
  }
}

// The winner scan takes a branch a unit; each unit's has its own place in
// the code up to kScanned units, which foresees them best.
template <class V, int kUnits>
int learn(const Learning& net, const float* inputs, const float* targets, int count) {
  constexpr int kChains = (kUnits + V::kWidth - 1) / V::kWidth;
  using Doubles = typename V::Doubles;
  using Longs = typename V::Longs;
  constexpr int kWidth = V::kWidth;
  constexpr int kLanes = kChains * kWidth;
  const int input_count = net.inputs;
  constexpr int units = kUnits;
  const int output_count = net.outputs;
  const double lower_eta = net.lower_eta;
  const double upper_eta = net.upper_eta;
  float* __restrict const output_weights = net.output;
  // Written back at the end.
  double* __restrict const tiles = net.scratch;
  widen_by_input(net.middle, input_count, units, kLanes, tiles);
  Longs lane_number;
  for (int l = 0; l < kWidth; ++l)
    lane_number[l] = l;
  unsigned long long moved[(kScanned + 63) / 64] = {};
  int winner = 0;
  for (int p = 0; p < count; ++p) {
    const float* input = inputs + static_cast<long>(p) * input_count;
    Doubles sum[kChains] = {};
    for (int i = 0; i < input_count; ++i) {
      const double value = input[i];
      const double* row = tiles + static_cast<long>(i) * kLanes;
#pragma GCC unroll 16
      for (int c = 0; c < kChains; ++c) {
        sum[c] = add_square<Rounded<V>>(sum[c], load<Doubles>(row + c * kWidth), value);
      }
    }
    float distance[kLanes];
#pragma GCC unroll 16
    for (int c = 0; c < kChains; ++c) {
      const typename V::Floats narrowed = V::narrow(sum[c]);
      __builtin_memcpy(distance + c * kWidth, &narrowed, sizeof narrowed);
    }
    // The plain scan: the earliest of the smallest, unit 0 when its distance
    // is NaN. With branches, not conditional moves: the same patterns come
    // back every pass with the same winners, so the branches are foreseen
    // and the next pattern need not wait for this one's distances.
    winner = 0;
#pragma GCC unroll 128
    for (int m = 1; m < units; ++m) {
      if (picked_before(distance[m], distance[winner])) {
        winner = m;
        asm("");
      }
    }
    double* column = tiles + winner / kWidth * kWidth;
    const Longs lane = lane_number == static_cast<long long>(winner % kWidth);
    move_winner<V>(column, kLanes, lane, input, input_count, lower_eta);
    moved[winner / 64] |= 1ull << (winner % 64);
    move_outputs(output_weights + winner, units + 1, targets + static_cast<long>(p) * output_count,
                 output_count, upper_eta);
  }
  narrow_moved(tiles, input_count, units, kLanes, moved, net.middle);
  return winner;
}

// Learning over more than kScanned units, as learn learns: the weights laid
// out [block][input][lane], kChains vectors of units a block, each block's
// sums taken in turn; then the plain scan over every unit.
template <class V, int kChains>
int learn_wide(const Learning& net, const float* inputs, const float* targets, int count) {
  using Doubles = typename V::Doubles;
  using Longs = typename V::Longs;
  constexpr int kWidth = V::kWidth;
  constexpr int kWideLanes = kChains * kWidth;
  const int input_count = net.inputs;
  const int units = net.units;
  const int output_count = net.outputs;
  const double lower_eta = net.lower_eta;
  const double upper_eta = net.upper_eta;
  const int blocks = (units + kWideLanes - 1) / kWideLanes;
  const long block_size = static_cast<long>(input_count) * kWideLanes;
  float* __restrict const output_weights = net.output;
  // Written back at the end; then each lane's distance, and whether a unit moved.
  double* __restrict const tiles = net.scratch;
  float* __restrict const distance = reinterpret_cast<float*>(tiles + blocks * block_size);
  unsigned char* __restrict const moved =
      reinterpret_cast<unsigned char*>(distance + static_cast<long>(blocks) * kWideLanes);
  for (int b = 0; b < blocks; ++b) {
    const int first = b * kWideLanes;
    const int here = units - first < kWideLanes ? units - first : kWideLanes;
    widen_by_input(net.middle + static_cast<long>(first) * (input_count + 1), input_count, here,
                   kWideLanes, tiles + b * block_size);
  }
  for (int u = 0; u < units; ++u)
    moved[u] = 0;
  Longs lane_number;
  for (int l = 0; l < kWidth; ++l)
    lane_number[l] = l;
  int winner = 0;
  for (int p = 0; p < count; ++p) {
    const float* input = inputs + static_cast<long>(p) * input_count;
    for (int b = 0; b < blocks; ++b) {
      const double* tile = tiles + b * block_size;
      Doubles sum[kChains] = {};
      for (int i = 0; i < input_count; ++i) {
        const double value = input[i];
        const double* row = tile + static_cast<long>(i) * kWideLanes;
#pragma GCC unroll 32
        for (int c = 0; c < kChains; ++c)
          sum[c] = add_square<Rounded<V>>(sum[c], load<Doubles>(row + c * kWidth), value);
      }
#pragma GCC unroll 32
      for (int c = 0; c < kChains; ++c) {
        const typename V::Floats narrowed = V::narrow(sum[c]);
        __builtin_memcpy(distance + b * kWideLanes + c * kWidth, &narrowed, sizeof narrowed);
      }
    }
    // The plain scan, with branches, as in learn.
    winner = 0;
#pragma GCC unroll 16
    for (int m = 1; m < units; ++m) {
      if (picked_before(distance[m], distance[winner])) {
        winner = m;
        asm("");
      }
    }
    double* column =
        tiles + winner / kWideLanes * block_size + winner % kWideLanes / kWidth * kWidth;
    const Longs lane = lane_number == static_cast<long long>(winner % kWidth);
    move_winner<V>(column, kWideLanes, lane, input, input_count, lower_eta);
    moved[winner] = 1;
    move_outputs(output_weights + winner, units + 1, targets + static_cast<long>(p) * output_count,
                 output_count, upper_eta);
  }
  for (int u = 0; u < units; ++u) {
    if (moved[u] == 0) continue;
    const double* from = tiles + u / kWideLanes * block_size + u % kWideLanes;
    for (int i = 0; i < input_count; ++i)
      net.middle[static_cast<long>(u) * (input_count + 1) + i] =
          float(from[static_cast<long>(i) * kWideLanes]);
  }
  return winner;
}

// Units whose sums recall keeps in registers at once: the distances are
// taken a block of units at a time, over every input.
constexpr int kBlock = 16;

// The squared distances of units [first, first + kUnits) for the rows of a
// group set, from the weights laid out [input][unit] (`units` a row) and the
// rows' inputs laid out [input][row].
template <class V, int kUnits>
__attribute__((always_inline)) inline void block_distances(
    const double* weights, int units, const float* rows, int inputs, int first,
    typename V::Floats (*distance)[kMostUnits]) {
  using Floats = typename V::Floats;
  using Doubles = typename V::Doubles;
  constexpr int kWidth = V::kWidth;
  Doubles sum[kGroups][kUnits] = {};
  for (int i = 0; i < inputs; ++i) {
    const double* weight = weights + static_cast<long>(i) * units + first;
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
      Floats value;
      __builtin_memcpy(&value, rows + (static_cast<long>(i) * kGroups + g) * kWidth, sizeof value);
      const Doubles x = V::widen(value);
#pragma GCC unroll 16
      for (int m = 0; m < kUnits; ++m) {
        sum[g][m] = add_square<Rounded<V>>(sum[g][m], weight[m], x);
      }
    }
  }
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g) {
#pragma GCC unroll 16
    for (int m = 0; m < kUnits; ++m)
      distance[g][first + m] = V::narrow(sum[g][m]);
  }
}

// The values of outputs [first, first + kOutputs) for the rows of a group
// set, from the output weights laid out [unit][output] (`outputs` a row) and
// the middle values.
template <class V, int kOutputs>
__attribute__((always_inline)) inline void block_outputs(
    const double* weights, int outputs, int units, int first,
    const typename V::Doubles (*middle)[kMostUnits], typename V::Floats (*value)[8]) {
  using Doubles = typename V::Doubles;
  Doubles sum[kGroups][kOutputs] = {};
  for (int m = 0; m < units; ++m) {
    const double* weight = weights + static_cast<long>(m) * outputs + first;
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
      const Doubles unit = middle[g][m];
#pragma GCC unroll 8
      for (int o = 0; o < kOutputs; ++o)
        sum[g][o] = add_product<Rounded<V>>(sum[g][o], weight[o], unit);
    }
  }
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g) {
#pragma GCC unroll 8
    for (int o = 0; o < kOutputs; ++o)
      value[g][o] = V::narrow(sum[g][o]);
  }
}

// Each step is taken for kGroups groups of rows in turn, one row a lane:
// the groups' chains of rounded sums and divisions are independent, so one
// group's steps run while another's wait. A layer of kTail units past its
// whole blocks: as many units as net.units.
template <class V, int kTail>
void judge(const Recall& net, const float* inputs, const float* targets, int count, Tally* tally,
           Picks* last, float* last_outputs) {
  using Floats = typename V::Floats;
  using Doubles = typename V::Doubles;
  using Ints = typename V::Ints;
  using Longs = typename V::Longs;
  constexpr int kWidth = V::kWidth;
  constexpr int kRows = kGroups * kWidth;
  const int input_count = net.inputs;
  const int units = net.units;
  const int blocks = (units - kTail) / kBlock;
  const int output_count = net.outputs;
  const double tolerance = net.tolerance;
  const bool classification = net.classification;
  const double* const middle_weights = net.middle;
  const double* const output_weights = net.output;
  // The rows' inputs, [input][row].
  float* const rows_by_input = net.scratch;
  float total = tally->total;
  long long right_by_tolerance = 0;
  long long right_by_maximum = 0;
  for (int first = 0; first < count; first += kRows) {
    const int rows = count - first < kRows ? count - first : kRows;
    // A lane past the last row repeats it.
    const float* target[kRows];
    for (int l = 0; l < kRows; ++l) {
      const long r = first + (l < rows ? l : rows - 1);
      const float* input = inputs + r * input_count;
      for (int i = 0; i < input_count; ++i)
        rows_by_input[static_cast<long>(i) * kRows + l] = input[i];
      target[l] = targets + r * output_count;
    }

    // The squared distances.
    Floats distance[kGroups][kMostUnits];
    for (int b = 0; b < blocks; ++b) {
      block_distances<V, kBlock>(middle_weights, units, rows_by_input, input_count, b * kBlock,
                                 distance);
    }
    block_distances<V, kTail>(middle_weights, units, rows_by_input, input_count, blocks * kBlock,
                              distance);

    // The three picks; the square root of a float in double, rounded to
    // float, is the float square root.
    Ints picked[kGroups][kPicks];
    Floats root[kGroups][kPicks];
    for (int k = 0; k < kPicks; ++k) {
#pragma GCC unroll 4
      for (int g = 0; g < kGroups; ++g) {
        Floats best = distance[g][0];
        Ints candidate = {};
#pragma GCC unroll 16
        for (int m = 1; m < units; ++m) {
          const Ints lower = picked_before(distance[g][m], best);
          best = lower ? distance[g][m] : best;
          candidate = lower ? splat<Ints>(m) : candidate;
        }
        picked[g][k] = candidate;
        root[g][k] = V::sqrt(best);
        if (k + 1 == kPicks) continue;
        const Floats raised = raised_pick<Narrowed<V>>(V::widen(best));
#pragma GCC unroll 16
        for (int m = 0; m < units; ++m)
          distance[g][m] = candidate == m ? raised : distance[g][m];
      }
    }

    // The coefficients; then the middle layer, 0.0 but at the picks.
    Doubles middle[kGroups][kMostUnits];
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
      Doubles floored[kPicks];
      Doubles inverse_sum = {};
      for (int k = 0; k < kPicks; ++k) {
        floored[k] = floored_distance<Rounded<V>>(V::widen(root[g][k]));
        inverse_sum = add_inverse<Rounded<V>>(inverse_sum, floored[k]);
      }
      const Doubles scale = inverse<Rounded<V>>(inverse_sum);
      Floats coefficient[kPicks];
      for (int k = 0; k < kPicks; ++k)
        coefficient[k] = scaled_inverse<Narrowed<V>>(scale, floored[k]);
#pragma GCC unroll 16
      for (int m = 0; m < units; ++m) {
        Floats value = {};
        for (int k = 0; k < kPicks; ++k)
          value = picked[g][k] == m ? coefficient[k] : value;
        middle[g][m] = V::widen(value);
      }
      if (first + rows == count && (rows - 1) / kWidth == g) {
        for (int k = 0; k < kPicks; ++k) {
          last->unit[k] = picked[g][k][(rows - 1) % kWidth];
          last->coefficient[k] = coefficient[k][(rows - 1) % kWidth];
        }
      }
    }

    // The outputs over every middle unit, a block of outputs at a time, and
    // the judgement in output order.
    Doubles error[kGroups] = {};
    Longs within[kGroups] = {};
    Ints target_class[kGroups] = {};
    Ints output_class[kGroups] = {};
    Floats largest[kGroups];
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g)
      largest[g] = splat<Floats>(kStartingMaximum);
    const bool last_rows = first + rows == count;
    for (int from = 0; from < output_count;) {
      const int left = output_count - from;
      const int block = left >= 8 ? 8 : left >= 4 ? 4 : left >= 2 ? 2 : 1;
      Floats values[kGroups][8];
      if (block == 8) {
        block_outputs<V, 8>(output_weights, output_count, units, from, middle, values);
      } else if (block == 4) {
        block_outputs<V, 4>(output_weights, output_count, units, from, middle, values);
      } else if (block == 2) {
        block_outputs<V, 2>(output_weights, output_count, units, from, middle, values);
      } else {
        block_outputs<V, 1>(output_weights, output_count, units, from, middle, values);
      }
      for (int j = 0; j < block; ++j) {
        const int o = from + j;
#pragma GCC unroll 4
        for (int g = 0; g < kGroups; ++g) {
          const Floats value = values[g][j];
          Floats wanted = {};
          for (int l = 0; l < kWidth; ++l)
            wanted[l] = target[g * kWidth + l][o];
          if (classification) {
            // The last positive target, the first of equal largest outputs.
            target_class[g] = marks_class(wanted) ? splat<Ints>(o + 1) : target_class[g];
            const Ints higher = rises_above(value, largest[g]);
            largest[g] = higher ? value : largest[g];
            output_class[g] = higher ? splat<Ints>(o + 1) : output_class[g];
          }
          const Doubles difference = output_error<Rounded<V>>(V::widen(wanted), V::widen(value));
          within[g] -= (Longs)within_tolerance(difference, tolerance);
          error[g] = add_term<Rounded<V>>(error[g], difference);
          if (last_rows && (rows - 1) / kWidth == g) last_outputs[o] = value[(rows - 1) % kWidth];
        }
      }
      from += block;
    }
    // Counted row by row, in order.
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
      const Floats errors = V::narrow(error[g]);
      for (int l = 0; l < kWidth; ++l) {
        if (g * kWidth + l >= rows) break;
        if (tally->errors != nullptr) {
          tally->errors[first + g * kWidth + l] = errors[l];
        } else {
          total = add_term(total, errors[l]);
        }
        right_by_tolerance += within[g][l] == output_count;
        right_by_maximum += target_class[g][l] == output_class[g][l];
      }
    }
  }
  tally->total = total;
  tally->right_by_tolerance += right_by_tolerance;
  if (classification) tally->right_by_maximum += right_by_maximum;
}

template <class V, int kChains = kWideChains>
Learn learn_wide_for(int chains) {
  if constexpr (kChains == 0) {
    return nullptr;
  } else {
    return chains == kChains ? &learn_wide<V, kChains> : learn_wide_for<V, kChains - 1>(chains);
  }
}

// The kernels for a layer of `units` units: learning by the units, from 1
// up; recall by the units past the whole blocks, 1 to kMostUnits.
template <class V, int kUnits = kScanned>
Learn learn_for(int units) {
  if constexpr (kUnits == 0) {
    return nullptr;
  } else {
    if (units < 1) return nullptr;
    if (units > kScanned) return learn_wide_for<V>(wide_lanes(V::kWidth, units) / V::kWidth);
    return units == kUnits ? &learn<V, kUnits> : learn_for<V, kUnits - 1>(units);
  }
}

template <class V, int kTail = kBlock>
Judge judge_for(int units) {
  if constexpr (kTail == 0) {
    return nullptr;
  } else {
    if (units > kMostUnits || units < 1) return nullptr;
    return (units - 1) % kBlock + 1 == kTail ? &judge<V, kTail> : judge_for<V, kTail - 1>(units);
  }
}

template <class V>
constexpr Table table() {
  return Table{V::kWidth, &learn_for<V>, &judge_for<V>};
}

}  // namespace
}  // namespace qnet::small_kernels
