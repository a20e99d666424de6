// The kernels of small middle layers, one table for each instruction set;
// each table is compiled in a file of its own with that set's flags and is
// called only on a processor that has the set. Learning runs pattern after
// pattern with the layer's weights in vectors, unit beside unit; recall runs
// a group of rows side by side, one row a lane, from the distances to the
// judgement, so that no step waits on the one before it for the same row.
#pragma once

namespace qnet::small_kernels {

// Middle units and inputs at most.
constexpr int kMostUnits = 16;
constexpr int kMostInputs = 64;
constexpr int kPicks = 3;

// A network of three layers as learning sees it. The middle layer's weights
// are kept twice: the network's own (unit by unit, with the bias weight) and
// the tiles, widened to double and laid out [input][lane], `lanes` units a
// row; a lane past the last unit holds 0.
struct Learning {
  double* tiles;
  int lanes;
  float* middle;
  float* output;
  int inputs;
  int units;
  int outputs;
  double lower_eta;
  double upper_eta;
};

// Learns `count` patterns whose input rows follow each other from `inputs`
// and whose target rows follow each other from `targets`: each pattern's
// winner found, its weights moved toward the input in the tiles, its output
// weights moved toward the targets, as the plain pass does. The units moved
// are written back into the network's weights before it returns. The last
// winner.
using Learn = int (*)(const Learning& net, const float* inputs, const float* targets, int count);

// A network of three layers as recall sees it, and how it is judged: its
// weights widened to double, the bias weights left out, the middle layer's
// unit by unit, the output layer's likewise.
struct Recall {
  const double* middle;
  const double* output;
  int inputs;
  int units;
  int outputs;
  double tolerance;
  bool classification;
};

struct Verdict {
  float error;
  bool right_by_tolerance;
  bool right_by_maximum;
};

// What recall leaves in the middle layer: the picked units, each with its
// coefficient (a unit picked twice keeps its last).
struct Picks {
  int unit[kPicks];
  float coefficient[kPicks];
};

// Recalls and judges `count` rows laid out as for Learn: verdicts[r] and the
// output values outputs[r * outputs, ...) for row r, and the last row's
// picks.
using Judge = void (*)(const Recall& net, const float* inputs, const float* targets, int count,
                       Verdict* verdicts, float* outputs, Picks* last);

struct Table {
  // Doubles in one vector: the tiles' lanes are the fewest multiple of it
  // that holds the units.
  int width;
  // The kernels for a layer of 1 to kMostUnits units.
  Learn (*learn_for)(int units);
  Judge (*judge_for)(int units);
};

extern const Table kPortable;
extern const Table kAvx2;
extern const Table kAvx512;

}  // namespace qnet::small_kernels
