#include "fast/approximate/projection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qnet {

// Why a small projected sum rules a unit out.
//
// Let P be the directions' matrix (k rows of n floats), x a row and w a
// unit's weights, d = x - w and T = |d|^2 in real arithmetic. The kernels
// give y = fl(P x) and z = fl(P w): each component a sum of n products,
// fused or not, in any order, so |y_j - (P x)_j| <= g |P_j| |x| + n 2^-149
// with g = n u / (1 - n u) (the absolute term for products or sums that
// round a subnormal result), and so the error vector e of y - z, against
// P d, has |e| <= a(x) + a(w), a(v) = g |v| F + sqrt(k) n 2^-149, F the
// Frobenius norm of P. With s the largest singular value of P,
//     s |d| >= |P d| >= |y - z| - a(x) - a(w).
// The projected sum S of y - z, an approximate distance of k terms, bounds
// |y - z|^2 as DistanceBounds says; the exact model's distance D bounds T.
// So S above sum_limit(R^2), R = s sqrt(least_sum(B)) + a(x) + max a(w),
// gives |y - z| > R, then T > least_sum(B), then D > B.
//
// s is bounded by the largest absolute row sum of P P^T (computed in double,
// where each product of floats is exact and the sums err by less than
// 2^-30 of the rows' norms' product); every step is widened by 2^-30.
namespace {

constexpr double kMargin = 0x1p-30;
constexpr double kFloatRoundoff = 0x1p-24;
// Units whose principal directions are looked for.
constexpr int kSampledUnits = 256;
constexpr int kIterations = 3;
// The rows a thread evaluates that repay finding the directions and
// projecting every unit: about the time the projection saves on 400 rows
// (2 ms at 784 inputs and 1000 units, measured).
constexpr std::int64_t kRepaid = 400;
// Fewer units than this leave too little to rule out.
constexpr int kFewestUnits = 128;

// The dot product in double, in four sums that the compiler can keep in
// vector lanes: only the directions' quality depends on its roundings.
template <class A, class B>
double dot(const A* a, const B* b, int count) {
  double sum[4] = {0, 0, 0, 0};
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    for (int k = 0; k < 4; ++k)
      sum[k] += double(a[i + k]) * double(b[i + k]);
  }
  for (; i < count; ++i)
    sum[0] += double(a[i]) * double(b[i]);
  return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

// Above the Euclidean norm: a sum of n products in any order errs by less
// than 2^-30 of it for n up to 32767.
double norm(const float* values, int count) {
  return std::sqrt(dot(values, values, count) * (1 + kMargin)) * (1 + kMargin);
}

// Gram-Schmidt (`passes` times over), in double: rows that vanish stay zero.
void orthonormalize(std::vector<double>& rows, int count, int length, int passes) {
  for (int j = 0; j < count; ++j) {
    double* row = rows.data() + static_cast<std::size_t>(j) * length;
    for (int pass = 0; pass < passes; ++pass) {
      for (int l = 0; l < j; ++l) {
        const double* other = rows.data() + static_cast<std::size_t>(l) * length;
        const double along = dot(row, other, length);
        for (int i = 0; i < length; ++i)
          row[i] -= along * other[i];
      }
    }
    const double size = std::sqrt(dot(row, row, length));
    for (int i = 0; i < length; ++i)
      row[i] = size > 1e-30 ? row[i] / size : 0.0;
  }
}

}  // namespace

Projection::Projection(Vectors vectors) : vectors_(vectors), basis_(vectors), projected_(vectors) {}

// Measured on the digits enlarged to 144, 256 and 784 inputs: 32 directions
// leave a quarter to a tenth of the units that 16 leave, and beat 24 and 48;
// at 64 inputs no number of directions repays its sums.
int Projection::directions_for(int inputs) {
  return inputs >= 128 ? 32 : 0;
}

void Projection::sync(const Layer& middle, std::int64_t patterns) {
  const int units = middle.unit_count;
  const int inputs = middle.weights_per_unit - 1;
  const int directions = units >= kFewestUnits ? directions_for(inputs) : 0;
  const bool reshaped = units != units_ || inputs != inputs_ || directions != directions_;
  // Even the check for moved units must be repaid by this evaluation.
  if (directions == 0 || patterns < kRepaid) {
    usable_ = false;
    return;
  }
  if (reshaped) {
    units_ = units;
    inputs_ = inputs;
    directions_ = directions;
    exact_ = DistanceBounds(inputs);
    projected_sums_ = DistanceBounds(directions);
    source_.assign(static_cast<std::size_t>(units) * inputs, 0.0f);
    unit_norms_.assign(static_cast<std::size_t>(units), 0.0);
    unit_finite_.assign(static_cast<std::size_t>(units), 0);
    projected_layer_.unit_count = units;
    projected_layer_.weights_per_unit = directions + 1;
    projected_layer_.weights.assign(static_cast<std::size_t>(units) * (directions + 1), 0.0f);
    moved_since_directions_ = units;
  }
  std::vector<int> moved;
  const std::size_t bytes = static_cast<std::size_t>(inputs) * sizeof(float);
  for (int unit = 0; unit < units; ++unit) {
    if (reshaped || std::memcmp(source_.data() + static_cast<std::size_t>(unit) * inputs,
                                middle.unit_weights(unit), bytes) != 0) {
      moved.push_back(unit);
    }
  }
  if (moved.empty()) {
    usable_ = bounded_;
    return;
  }
  moved_since_directions_ += reshaped ? 0 : static_cast<int>(moved.size());
  if (2 * moved_since_directions_ >= units) {
    find_directions(middle);
    moved.clear();
    for (int unit = 0; unit < units; ++unit)
      moved.push_back(unit);
    moved_since_directions_ = 0;
  }
  project_units(middle, moved);
}

void Projection::find_directions(const Layer& middle) {
  const int n = inputs_;
  const int k = directions_;
  const int sampled = std::min(units_, kSampledUnits);
  // The sampled units less their mean, by unit and by input.
  std::vector<double> mean(static_cast<std::size_t>(n), 0.0);
  for (int s = 0; s < sampled; ++s) {
    const float* weights =
        middle.unit_weights(static_cast<int>(std::int64_t(s) * units_ / sampled));
    for (int i = 0; i < n; ++i)
      mean[i] += weights[i];
  }
  for (double& m : mean)
    m /= sampled;
  Layer centred;
  centred.unit_count = n;
  centred.weights_per_unit = sampled + 1;
  centred.weights.assign(static_cast<std::size_t>(n) * (sampled + 1), 0.0f);
  std::vector<float> rows(static_cast<std::size_t>(sampled) * n);
  for (int s = 0; s < sampled; ++s) {
    const float* weights =
        middle.unit_weights(static_cast<int>(std::int64_t(s) * units_ / sampled));
    for (int i = 0; i < n; ++i) {
      const float value = float(double(weights[i]) - mean[i]);
      rows[static_cast<std::size_t>(s) * n + i] = value;
      centred.unit_weights(i)[s] = value;
    }
  }
  std::vector<const float*> sample_rows, input_rows;
  for (int s = 0; s < sampled; ++s)
    sample_rows.push_back(rows.data() + static_cast<std::size_t>(s) * n);
  for (int i = 0; i < n; ++i)
    input_rows.push_back(centred.unit_weights(i));
  // Subspace iteration from spread-out samples: Q <- orth(C^T C Q).
  std::vector<double> basis(static_cast<std::size_t>(k) * n);
  for (int j = 0; j < k; ++j) {
    const float* start = sample_rows[static_cast<std::size_t>(j) * sampled / k];
    std::copy(start, start + n, basis.begin() + static_cast<std::ptrdiff_t>(j) * n);
  }
  orthonormalize(basis, k, n, 2);
  basis_layer_.unit_count = k;
  basis_layer_.weights_per_unit = n + 1;
  basis_layer_.weights.assign(static_cast<std::size_t>(k) * (n + 1), 0.0f);
  Layer across;  // C Q^T by direction
  across.unit_count = k;
  across.weights_per_unit = sampled + 1;
  across.weights.assign(static_cast<std::size_t>(k) * (sampled + 1), 0.0f);
  ApproximatePanels across_panels(vectors_);
  for (int iteration = 0;; ++iteration) {
    for (int j = 0; j < k; ++j) {
      for (int i = 0; i < n; ++i)
        basis_layer_.unit_weights(j)[i] = float(basis[static_cast<std::size_t>(j) * n + i]);
    }
    basis_.sync(basis_layer_);
    if (iteration == kIterations) break;
    const std::size_t length = row_length();
    scratch_.resize(std::max<std::size_t>(sampled, n) * length);
    basis_.products(sample_rows.data(), sampled, scratch_.data(), length);
    for (int s = 0; s < sampled; ++s) {
      for (int j = 0; j < k; ++j)
        across.unit_weights(j)[s] = scratch_[s * length + j];
    }
    across_panels.sync(across);
    const std::size_t across_length = static_cast<std::size_t>(across_panels.padded_units());
    scratch_.resize(std::max<std::size_t>(scratch_.size(), n * across_length));
    across_panels.products(input_rows.data(), n, scratch_.data(), across_length);
    for (int j = 0; j < k; ++j) {
      for (int i = 0; i < n; ++i)
        basis[static_cast<std::size_t>(j) * n + i] = scratch_[i * across_length + j];
    }
    // Once over while iterating, twice for the directions kept.
    orthonormalize(basis, k, n, iteration + 1 == kIterations ? 2 : 1);
  }
  // The bounds of the float directions as they stand.
  std::vector<double> gram(static_cast<std::size_t>(k) * k);
  for (int a = 0; a < k; ++a) {
    for (int b = 0; b < k; ++b) {
      gram[static_cast<std::size_t>(a) * k + b] =
          dot(basis_layer_.unit_weights(a), basis_layer_.unit_weights(b), n);
    }
  }
  double largest_row = 0.0;
  double squares = 0.0;
  for (int a = 0; a < k; ++a) {
    double row = 0.0;
    const double size_a = std::sqrt(gram[static_cast<std::size_t>(a) * k + a]) * (1 + kMargin);
    for (int b = 0; b < k; ++b) {
      const double size_b = std::sqrt(gram[static_cast<std::size_t>(b) * k + b]) * (1 + kMargin);
      row += std::abs(gram[static_cast<std::size_t>(a) * k + b]) + kMargin * size_a * size_b;
    }
    largest_row = std::max(largest_row, row * (1 + kMargin));
    squares += gram[static_cast<std::size_t>(a) * k + a];
  }
  spread_ = std::sqrt(largest_row * (1 + kMargin)) * (1 + kMargin);
  frobenius_ = std::sqrt(squares * (1 + kMargin)) * (1 + kMargin);
}

void Projection::project_units(const Layer& middle, const std::vector<int>& units) {
  const int n = inputs_;
  const int k = directions_;
  const std::size_t length = row_length();
  pointers_.clear();
  for (int unit : units)
    pointers_.push_back(middle.unit_weights(unit));
  scratch_.resize(std::max(scratch_.size(), units.size() * length));
  basis_.products(pointers_.data(), static_cast<int>(units.size()), scratch_.data(), length);
  for (std::size_t m = 0; m < units.size(); ++m) {
    const int unit = units[m];
    const float* weights = middle.unit_weights(unit);
    std::copy(weights, weights + n, source_.begin() + static_cast<std::ptrdiff_t>(unit) * n);
    bool finite = true;
    float* projected = projected_layer_.unit_weights(unit);
    for (int j = 0; j < k; ++j) {
      projected[j] = scratch_[m * length + j];
      finite = finite && std::isfinite(projected[j]);
    }
    unit_norms_[static_cast<std::size_t>(unit)] = norm(weights, n);
    unit_finite_[static_cast<std::size_t>(unit)] = finite;
  }
  projected_.sync(projected_layer_);
  usable_ =
      std::all_of(unit_finite_.begin(), unit_finite_.end(), [](unsigned char f) { return f; });
  const double largest = *std::max_element(unit_norms_.begin(), unit_norms_.end());
  const double rounding = n * kFloatRoundoff / (1 - n * kFloatRoundoff);
  unit_allowance_ =
      (rounding * largest * frobenius_ + 2 * std::sqrt(double(k)) * n * 0x1p-149) * (1 + kMargin);
  usable_ = usable_ && std::isfinite(unit_allowance_);
  bounded_ = usable_;
}

void Projection::project(const float* const* rows, int count, float* out,
                         double* allowances) const {
  const int n = inputs_;
  const int k = directions_;
  const std::size_t length = row_length();
  basis_.products(rows, count, out, length);
  const double rounding = n * kFloatRoundoff / (1 - n * kFloatRoundoff);
  for (int r = 0; r < count; ++r) {
    bool finite = true;
    for (int j = 0; j < k; ++j)
      finite = finite && std::isfinite(out[r * length + j]);
    const double allowance =
        (rounding * norm(rows[r], n) * frobenius_ + 2 * std::sqrt(double(k)) * n * 0x1p-149) *
        (1 + kMargin);
    allowances[r] = finite && std::isfinite(allowance) ? allowance : -1.0;
  }
}

float Projection::limit(double bound, double allowance) const {
  const double least = exact_.least_sum(bound);
  const double reach =
      (spread_ * std::sqrt(least) * (1 + kMargin) + allowance + unit_allowance_) * (1 + kMargin);
  return projected_sums_.sum_limit(reach * reach * (1 + kMargin));
}

}  // namespace qnet
