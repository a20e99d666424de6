// The kernels of small middle layers, one table for each instruction set;
// each table is compiled in a file of its own with that set's flags and is
// called only on a processor that has the set. Learning runs pattern after
// pattern with the layer's weights in vectors, unit beside unit; recall runs
// a group of rows side by side, one row a lane, from the distances to the
// judgement, so that no step waits on the one before it for the same row.
#pragma once

#include "learn/arithmetic.h"

namespace qnet::small_kernels {

// Middle units at most that recall takes; learning takes any number, and
// inputs are not limited.
constexpr int kMostUnits = 128;
// Recall takes kGroups groups of rows in turn, one row a lane.
constexpr int kGroups = 2;
// Learning over more than kScanned units takes them in blocks of at most
// kWideChains vectors, all blocks of a layer alike: a last block of a few
// units costs a whole block's chain of sums (129 units over 4 to 15 inputs
// took 1.20-1.46x the time of 128 in blocks of 64, 1.14-1.18x so).
constexpr int kScanned = 128;
constexpr int kWideChains = 16;

// The lanes of each block of a layer of `units` units past kScanned, for
// vectors of `width` doubles.
constexpr int wide_lanes(int width, int units) {
  const int most = kWideChains * width;
  const int blocks = (units + most - 1) / most;
  return ((units + blocks - 1) / blocks + width - 1) / width * width;
}

// The working storage each kernel takes, for vectors of `width` doubles:
// doubles for learning, floats for recall.
constexpr long learn_scratch(int width, int inputs, int units) {
  if (units <= kScanned) return long(inputs) * ((units + width - 1) / width * width);
  const int block = wide_lanes(width, units);
  const long lanes = long((units + block - 1) / block) * block;
  return long(inputs) * lanes + lanes / 2 + (units + 7) / 8;
}
constexpr long judge_scratch(int width, int inputs) {
  return long(inputs) * kGroups * width;
}

// A network of three layers as learning sees it: the network's own weights,
// unit by unit with the bias weight, and learn_scratch's storage.
struct Learning {
  float* middle;
  float* output;
  double* scratch;
  int inputs;
  int units;
  int outputs;
  double lower_eta;
  double upper_eta;
};

// Learns `count` patterns whose input rows follow each other from `inputs`
// and whose target rows follow each other from `targets`: each pattern's
// winner found, its weights moved toward the input, its output weights moved
// toward the targets, as the plain pass does. The last winner.
using Learn = int (*)(const Learning& net, const float* inputs, const float* targets, int count);

// A network of three layers as recall sees it, and how it is judged: the
// middle layer's weights widened and laid out [input][unit] (bias weights
// left out), the output weights widened and laid out [unit][output], and
// judge_scratch's storage, which no other call may share.
struct Recall {
  const double* middle;
  const double* output;
  float* scratch;
  int inputs;
  int units;
  int outputs;
  double tolerance;
  bool classification;
};

// Judgements counted as the plain evaluation counts them: the rows right by
// each criterion, and the error total, to which each row's error is added in
// row order; or, where errors is not null, each row's error stored there in
// row order instead, for the caller to add.
struct Tally {
  float total;
  long long right_by_tolerance;
  long long right_by_maximum;
  float* errors = nullptr;
};

// What recall of a row leaves in the network: the picked units, each with
// its coefficient (a unit picked twice keeps its last), and the outputs.
struct Picks {
  int unit[kPicks];
  float coefficient[kPicks];
};

// Recalls and judges `count` rows laid out as for Learn, adding their
// judgements to the tally; the last row's picks and output values.
using Judge = void (*)(const Recall& net, const float* inputs, const float* targets, int count,
                       Tally* tally, Picks* last, float* last_outputs);

struct Table {
  // Doubles in one vector; 0 where the file was built without the set.
  int width;
  // The kernels for a layer of `units` units: learning from 1 up, recall
  // from 1 to kMostUnits; null past those.
  Learn (*learn_for)(int units);
  Judge (*judge_for)(int units);
};

extern const Table kPortable;
extern const Table kAvx2;
extern const Table kAvx512;

}  // namespace qnet::small_kernels
