/*
 * Finds the two directions along which a set of rows varies most, and places a row on them. The
 * rows are centred on their mean, then two starting axes are repeatedly multiplied by the scatter
 * of the rows and made orthogonal and of unit length again, until they stop turning. The mean and
 * both directions are kept together, since a coordinate needs both.
 */
#include "plot/projection.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qnet::plot {
namespace {

constexpr int kMostIterations = 2000;

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    sum += a[i] * b[i];
  return sum;
}

// Scales to unit length; false when the vector is (nearly) zero.
bool normalise(std::vector<double>& v) {
  // The negated test also turns away a NaN length. On false the vector is left as it was.
  const double length = std::sqrt(dot(v, v));
  if (!(length > 1e-12)) return false;
  for (double& x : v)
    x /= length;
  return true;
}

// `unit` must have length 1 (or be zero), or the part taken off would have the wrong size.
void remove_along(std::vector<double>& v, const std::vector<double>& unit) {
  const double along = dot(v, unit);
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] -= along * unit[i];
}

// The covariance (times the row count) applied to v, without forming it.
std::vector<double> scatter_times(const std::vector<std::vector<double>>& centred,
                                  const std::vector<double>& v) {
  std::vector<double> result(v.size(), 0.0);
  for (const std::vector<double>& row : centred) {
    // Each row is added in proportion to its own product with v, which costs rows times width and
    // needs no width by width matrix.
    const double along = dot(row, v);
    for (std::size_t i = 0; i < v.size(); ++i)
      result[i] += along * row[i];
  }
  return result;
}

// A unit vector orthogonal to `other` along the axis where `other` is least.
std::vector<double> orthogonal_axis(const std::vector<double>& other) {
  // For (0.6, 0.8) the first axis is the least: (1, 0) less 0.6 times the vector is (0.64, -0.48),
  // which scales to (0.8, -0.6).
  std::vector<double> axis(other.size(), 0.0);
  std::size_t least = 0;
  for (std::size_t i = 1; i < other.size(); ++i) {
    if (std::fabs(other[i]) < std::fabs(other[least])) least = i;
  }
  axis[least] = 1;
  remove_along(axis, other);
  if (!normalise(axis)) axis.assign(other.size(), 0.0);
  return axis;
}

void turn_largest_positive(std::vector<double>& v) {
  auto largest = std::max_element(v.begin(), v.end(),
                                  [](double a, double b) { return std::fabs(a) < std::fabs(b); });
  if (largest != v.end() && *largest < 0) {
    for (double& x : v)
      x = -x;
  }
}

}  // namespace

// The row must be as long as those the projection was made from, and the component 0 or 1.
double Projection::coordinate(const std::vector<double>& row, int component) const {
  double sum = 0;
  for (std::size_t i = 0; i < row.size(); ++i)
    sum += (row[i] - mean[i]) * components[component][i];
  return sum;
}

Projection principal_components(const std::vector<std::vector<double>>& rows) {
  Projection projection;
  const std::size_t width = rows.empty() ? 0 : rows[0].size();
  projection.mean.assign(width, 0.0);
  for (int k = 0; k < 2; ++k)
    projection.components[k].assign(width, 0.0);
  if (width == 0) return projection;
  for (const std::vector<double>& row : rows) {
    for (std::size_t i = 0; i < width; ++i)
      projection.mean[i] += row[i] / double(rows.size());
  }
  std::vector<std::vector<double>> centred = rows;
  std::vector<double> variance(width, 0.0);
  for (std::vector<double>& row : centred) {
    for (std::size_t i = 0; i < width; ++i) {
      row[i] -= projection.mean[i];
      variance[i] += row[i] * row[i];
    }
  }
  const double total = std::accumulate(variance.begin(), variance.end(), 0.0);
  // Orthogonal iteration from the two axes of largest variance, which no
  // component of real data is orthogonal to.
  std::vector<std::size_t> order(width);
  std::iota(order.begin(), order.end(), 0);
  // The stable sort keeps columns of equal variance in their order, so the same rows give the same
  // start.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return variance[a] > variance[b]; });
  std::vector<double> basis[2];
  for (int k = 0; k < 2; ++k) {
    basis[k].assign(width, 0.0);
    if (std::size_t(k) < width) basis[k][order[k]] = 1;
  }
  if (width == 1) basis[1].assign(1, 0.0);
  for (int iteration = 0; iteration < kMostIterations; ++iteration) {
    std::vector<double> next[2] = {scatter_times(centred, basis[0]),
                                   scatter_times(centred, basis[1])};
    // When the rows have no spread along the vector the product is zero, and the old direction
    // stays.
    if (!normalise(next[0])) next[0] = basis[0];
    if (width > 1) {
      // The first vector must already have unit length here. Without this step both would turn
      // towards the same largest component.
      remove_along(next[1], next[0]);
      // Rows that lie on one line leave nothing for a second direction, so some orthogonal one is
      // taken.
      if (!normalise(next[1])) next[1] = orthogonal_axis(next[0]);
    }
    // The absolute value lets a vector that only changed sign count as unchanged.
    const double change = std::fabs(1 - std::fabs(dot(next[0], basis[0]))) +
                          (width > 1 ? std::fabs(1 - std::fabs(dot(next[1], basis[1]))) : 0);
    basis[0] = next[0];
    basis[1] = next[1];
    if (change < 1e-13) break;
  }
  for (int k = 0; k < 2; ++k) {
    turn_largest_positive(basis[k]);
    projection.components[k] = basis[k];
    // The unit vector times its scatter product is the sum of squares along it; over the total it
    // is the share. Equal rows have a total of 0 and keep shares of 0.
    if (total > 0)
      projection.explained[k] = dot(basis[k], scatter_times(centred, basis[k])) / total;
  }
  return projection;
}

}  // namespace qnet::plot
