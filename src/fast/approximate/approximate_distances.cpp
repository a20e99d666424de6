// The middle layer's weights in panels for the approximate distances,
// and the kernels that compute them chosen for the processor.
#include "fast/approximate/approximate_distances.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/processors.h"

namespace qnet {
namespace {

// An entry whose panel_units is 0 was not compiled into this build; the member pointer tells
// KernelTables which field says so.
constexpr KernelTables<approximate_kernels::Table, &approximate_kernels::Table::panel_units>
    kKernels{{&approximate_kernels::kPortable, &approximate_kernels::kAvx2,
              &approximate_kernels::kAvx512}};

// A hash of a unit's weights, bit for bit: four independent chains over
// 64-bit words, so that a large layer hashes at the speed of reading it.
std::uint64_t weights_hash(const float* weights, int count) {
  // Different seeds, so that the same word gives different values in different chains. Words are
  // dealt out in turn: word 5 goes to chain 1. Equal weights must hash equal, but unequal ones may
  // collide, which find_repeats settles by comparing the weights themselves.
  std::uint64_t chain[4] = {1, 2, 3, 4};
  const int words = count / 2;
  for (int w = 0; w < words; ++w) {
    std::uint64_t word;
    std::memcpy(&word, weights + 2 * w, sizeof word);
    std::uint64_t& hash = chain[w % 4];
    hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
    hash ^= hash >> 29;
  }
  // An odd count leaves one float outside the 64-bit words: of 7 weights, three words take six and
  // the seventh goes into chain 0.
  if (count % 2 != 0) {
    std::uint32_t last;
    std::memcpy(&last, weights + count - 1, sizeof last);
    chain[0] = (chain[0] ^ last) * 0x9E3779B97F4A7C15u;
  }
  // Each chain gets its own power of 31, from the cube for chain 0 down to 1 for chain 3, so that
  // chains trading values change the result.
  return (chain[0] * 31 + chain[1]) * 31 * 31 + chain[2] * 31 + chain[3];
}

}  // namespace

Vectors ApproximatePanels::chosen(Vectors requested) {
  return kKernels.chosen(requested);
}

ApproximatePanels::ApproximatePanels(Vectors vectors) : kernel_(&kKernels.table(vectors)) {}

// A new shape rebuilds every panel; the same shape is compared unit by unit. Either way a
// rewritten unit drops the repeats through update_unit, and they are found again at the end.
void ApproximatePanels::sync(const Layer& middle) {
  const int units = middle.unit_count;
  const int inputs = middle.weights_per_unit - 1;
  const int lanes = kernel_->panel_units;
  if (units != units_ || inputs != inputs_) {
    units_ = units;
    inputs_ = inputs;
    // Rounded up to whole panels: 20 units in panels of 16 take 2 panels, the last 12 columns
    // being padding.
    panel_count_ = (units_ + lanes - 1) / lanes;
    // Units past the last are infinitely far: computed, and never read.
    weights_.assign(static_cast<std::size_t>(panel_count_) * inputs_ * lanes,
                    std::numeric_limits<float>::infinity());
    for (int unit = 0; unit < units_; ++unit)
      update_unit(unit, middle.unit_weights(unit));
  } else {
    // Compared as bits, not as floats: a NaN matches itself and 0 differs from -0. The first
    // difference rewrites the whole unit, so the rest need not be compared.
    for (int unit = 0; unit < units_; ++unit) {
      const float* weights = middle.unit_weights(unit);
      const float* at = column(unit);
      for (int i = 0; i < inputs_; ++i) {
        if (std::memcmp(at + static_cast<std::size_t>(i) * lanes, weights + i, sizeof(float)) !=
            0) {
          update_unit(unit, weights);
          break;
        }
      }
    }
  }
  // Skipped when no unit has changed since the last search, which spares the hashing and sorting.
  if (!repeats_known_) find_repeats(middle);
}

// Sorting by hash brings possible repeats together, so that weights are compared only within a run
// of equal hashes.
void ApproximatePanels::find_repeats(const Layer& middle) {
  repeats_.clear();
  const std::size_t bytes = std::size_t(inputs_) * sizeof(float);
  std::vector<std::pair<std::uint64_t, int>>& hashes = hashes_;
  hashes.clear();
  for (int unit = 0; unit < units_; ++unit)
    hashes.emplace_back(weights_hash(middle.unit_weights(unit), inputs_), unit);
  // Units of equal hashes side by side, in unit order.
  std::sort(hashes.begin(), hashes.end());
  // One entry for each distinct weight vector in the run, normally a single one; a hash collision
  // adds another.
  std::vector<std::pair<int, int>>& groups = groups_;
  for (std::size_t first = 0; first < hashes.size();) {
    std::size_t last = first;
    while (last < hashes.size() && hashes[last].first == hashes[first].first)
      ++last;
    groups.clear();
    for (std::size_t k = first; k < last; ++k) {
      const int unit = hashes[k].second;
      auto group = std::find_if(groups.begin(), groups.end(), [&](const std::pair<int, int>& g) {
        return std::memcmp(middle.unit_weights(g.first), middle.unit_weights(unit), bytes) == 0;
      });
      if (group == groups.end()) {
        groups.emplace_back(unit, 1);
      } else if (group->second++ >= kPicks) {
        // The count before the increment is that of the earlier members: were kPicks 2, the first
        // two units of a group would stay out of the list and the third and later ones go in.
        repeats_.push_back(unit);
      }
    }
    first = last;
  }
  // The runs came in hash order; this puts the list in ascending unit order.
  std::sort(repeats_.begin(), repeats_.end());
  repeats_known_ = true;
}

// The repeats go first, since a moved unit may have stopped being a repeat, or its group may have
// shrunk below the count that rules out another.
void ApproximatePanels::update_unit(int unit, const float* weights) {
  forget_repeats();
  write_unit(unit, weights);
}

void ApproximatePanels::forget_repeats() {
  repeats_.clear();
  repeats_known_ = false;
}

// Writes only the unit's own column, one float every `lanes`: in panels of 16, unit 20 is column 4
// of panel 1. It leaves the shared repeats alone, which is why threads can call it side by side.
void ApproximatePanels::write_unit(int unit, const float* weights) {
  const int lanes = kernel_->panel_units;
  float* at = column(unit);
  for (int i = 0; i < inputs_; ++i)
    at[static_cast<std::size_t>(i) * lanes] = weights[i];
}

void ApproximatePanels::distances(const float* const* rows, int count, float* out,
                                  std::size_t stride, float* minima,
                                  std::size_t minima_stride) const {
  kernel_->panel_distances(weights_.data(), panel_count_, inputs_, rows, count, out, stride, minima,
                           minima_stride);
}

void ApproximatePanels::products(const float* const* rows, int count, float* out,
                                 std::size_t stride) const {
  kernel_->panel_products(weights_.data(), panel_count_, inputs_, rows, count, out, stride);
}

// Reads the caller's weights rather than the panels; only inputs_ comes from the last sync.
void ApproximatePanels::pair_distances(const float* const* weights, const float* const* rows,
                                       int count, float* out) const {
  kernel_->pair_distances(weights, rows, count, inputs_, out);
}

void ApproximatePanels::panel_distances(int first, int last, const float* const* rows, int count,
                                        float* out, std::size_t stride, float* minima,
                                        std::size_t minima_stride) const {
  const int lanes = kernel_->panel_units;
  // Offsets put the results where distances() would: with 16 lanes and first = 2, row r starts at
  // out[r * stride + 32] and its minima at panel 2. A null minima must stay null, as the kernel
  // takes any other pointer as a request for them.
  kernel_->panel_distances(weights_.data() + static_cast<std::size_t>(first) * inputs_ * lanes,
                           last - first, inputs_, rows, count,
                           out + static_cast<std::size_t>(first) * lanes, stride,
                           minima != nullptr ? minima + first : nullptr, minima_stride);
}

void ApproximatePanels::unit_distances(const float* weights, const float* const* rows, int count,
                                       float* out, std::size_t stride) const {
  kernel_->unit_distances(weights, inputs_, rows, count, out, stride);
}

std::size_t ApproximatePanels::scratch_floats(int count) const {
  const int lanes = kernel_->panel_units;
  // For 5 vectors of 10 inputs and 16 lanes, one whole panel: 160 floats.
  return static_cast<std::size_t>((count + lanes - 1) / lanes) * lanes * inputs_;
}

void ApproximatePanels::vector_distances(const float* const* weights, int count,
                                         const float* const* rows, int row_count, float* out,
                                         std::size_t stride, float* scratch) const {
  const int lanes = kernel_->panel_units;
  const int panels = (count + lanes - 1) / lanes;
  // Runs over the padding columns too, filling them with infinity, so that scratch need not be
  // cleared beforehand; weights[k] is read only for k below count.
  for (int k = 0; k < panels * lanes; ++k) {
    float* at = scratch + static_cast<std::size_t>(k / lanes) * inputs_ * lanes + k % lanes;
    for (int i = 0; i < inputs_; ++i)
      at[static_cast<std::size_t>(i) * lanes] =
          k < count ? weights[k][i] : std::numeric_limits<float>::infinity();
  }
  // The kernel writes whole panels, so each row of out receives panels * lanes floats, those past
  // count belonging to the padding.
  kernel_->panel_distances(scratch, panels, inputs_, rows, row_count, out, stride, nullptr, 0);
}

}  // namespace qnet
