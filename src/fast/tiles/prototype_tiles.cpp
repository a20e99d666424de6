/*
 * Keeps a copy of a middle layer's weights, widened to doubles and laid out [tile][input][lane]
 * with one unit a lane, and finds an input's distances and nearest units from it. The constructor
 * picks the kernels for the instruction set, and sync builds the copy or brings it up to date.
 * Distances and searches read only that copy, so sync must come first, and a later change to the
 * weights needs sync again or update_unit for the changed unit.
 */
#include "fast/tiles/prototype_tiles.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "learn/arithmetic.h"
#include "platform/processors.h"

namespace qnet {
namespace {

// Tiles start on a cache line, so that no vector load straddles two.
constexpr std::size_t kAlignment = 64 / sizeof(double);

constexpr KernelTables<tile_kernels::Table, &tile_kernels::Table::width> kKernels{
    {&tile_kernels::kPortable, &tile_kernels::kAvx2, &tile_kernels::kAvx512}};

// Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal to its own copy, so an unchanged NaN
// weight does not cause a rewrite.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

Vectors PrototypeTiles::chosen(Vectors requested) {
  return kKernels.chosen(requested);
}

PrototypeTiles::PrototypeTiles(Vectors vectors) : kernel_(&kKernels.table(vectors)) {}

void PrototypeTiles::sync(const Layer& middle) {
  const int units = middle.unit_count;
  // The last weight of each unit, the bias, takes no part in distances.
  const int inputs = middle.weights_per_unit - 1;
  if (units != tiles_.units || inputs != tiles_.inputs) {
    // As many tiles as the widest tile needs, then each as narrow as it can be.
    const int width = kernel_->width;
    const int widest = width * kernel_->most_chains;
    const int tile_count = (units + widest - 1) / widest;
    // With width 4 and widest 16, 20 units take 2 tiles of 3 chains, so 12 lanes each rather than
    // 16.
    const int chains = (units + tile_count * width - 1) / (tile_count * width);
    const int lanes = chains * width;
    const std::size_t size = static_cast<std::size_t>(tile_count) * inputs * lanes;
    // Lanes past the last unit keep this infinity, as update_unit writes only real units. The
    // extra kAlignment doubles leave room to move the base up to a cache line.
    storage_.assign(size + kAlignment, std::numeric_limits<double>::infinity());
    double* base = storage_.data();
    while (reinterpret_cast<std::uintptr_t>(base) % 64 != 0)
      ++base;
    storage_base_ = base;
    tiles_ = tile_kernels::Tiles{base,
                                 units,
                                 inputs,
                                 tile_count,
                                 chains,
                                 lanes,
                                 kernel_->sum_for(chains),
                                 kernel_->sum_all_for(chains)};
    for (int unit = 0; unit < units; ++unit)
      update_unit(unit, middle.unit_weights(unit));
    return;
  }
  for (int unit = 0; unit < units; ++unit) {
    const float* weights = middle.unit_weights(unit);
    const double* at = tiles_.weights + column(unit);
    for (int i = 0; i < inputs; ++i) {
      // One difference is enough, since update_unit rewrites the whole unit.
      if (!same_bits(at[static_cast<std::size_t>(i) * tiles_.lanes], weights[i])) {
        update_unit(unit, weights);
        break;
      }
    }
  }
}

// Where the unit's first weight lies; the next ones follow `lanes` apart. With 12 lanes and 3
// inputs, unit 17 is lane 5 of tile 1: 36 + 5 = 41, then 53 and 65.
std::size_t PrototypeTiles::column(int unit) const {
  const int tile = unit / tiles_.lanes;
  return static_cast<std::size_t>(tile) * tiles_.inputs * tiles_.lanes +
         static_cast<std::size_t>(unit - tile * tiles_.lanes);
}

void PrototypeTiles::update_unit(int unit, const float* weights) {
  double* at = storage_base_ + column(unit);
  for (int i = 0; i < tiles_.inputs; ++i)
    at[static_cast<std::size_t>(i) * tiles_.lanes] = weights[i];
  if (unit != 0) return;
  bool finite = true;
  for (int i = 0; i < tiles_.inputs; ++i)
    finite = finite && std::isfinite(weights[i]);
  unit_0_finite_ = finite;
}

float PrototypeTiles::distance(int unit, const WideInput& input) const {
  return squared_distance(tiles_.weights + column(unit), tiles_.lanes, input.values(),
                          tiles_.inputs);
}

void PrototypeTiles::tile_distances(const WideInput& input, float* out) const {
  tiles_.sum_all(tiles_.weights, input.values(), tiles_.inputs, out);
}

void PrototypeTiles::distances(const WideInput& input, float* out) const {
  // Only without padding lanes do the tile's lanes match the units one for one.
  if (tiles_.tile_count == 1 && tiles_.lanes == tiles_.units) {
    tiles_.sum_all(tiles_.weights, input.values(), tiles_.inputs, out);
    return;
  }
  kernel_->distances(tiles_, input.values(), out);
}

int PrototypeTiles::nearest(const WideInput& input, int hint) const {
  if (tiles_.tile_count == 1) {
    // Nothing to pass over: the plain scan of every distance.
    float distances[tile_kernels::kMostLanes];
    tiles_.sum_all(tiles_.weights, input.values(), tiles_.inputs, distances);
    int winner = 0;
    // Stops at the unit count, leaving out the padding lanes.
    for (int m = 1; m < tiles_.units; ++m) {
      if (picked_before(distances[m], distances[winner])) winner = m;
    }
    return winner;
  }
  if (unit_0_may_be_nan(input) && std::isnan(distance(0, input))) return 0;
  // The hint only names a tile for the kernel, so one out of range becomes unit 0.
  if (hint < 0 || hint >= tiles_.units) hint = 0;
  // Unit 0 is not NaN, so the kernel finds a unit.
  return kernel_->nearest(tiles_, input.values(), hint / tiles_.lanes);
}

// Returns how many candidates `out` holds: when unit 0's distance is NaN, only out[0] is filled.
int PrototypeTiles::nearest_three(const WideInput& input, int hint, Candidate* out) const {
  if (unit_0_may_be_nan(input)) {
    const float first = distance(0, input);
    if (std::isnan(first)) {
      out[0] = Candidate{0, first};
      return 1;
    }
  }
  if (hint < 0 || hint >= tiles_.units) hint = 0;
  return kernel_->nearest_three(tiles_, input.values(), hint / tiles_.lanes, out);
}

}  // namespace qnet
