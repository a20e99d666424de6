/*
 * Checks principal_components on rows laid out by hand, so that the right axes follow from the
 * geometry. The tests read the mean, the components, the explained shares and coordinate() from
 * the Projection that comes back, first for a full cloud and then for the degenerate inputs:
 * points on one line, a single row and no rows.
 */
#include "plot/projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qnet::plot {
namespace {

TEST(PrincipalComponents, FindTheAxesOfAStretchedCloud) {
  // Points on an ellipse in a tilted plane of three dimensions: the long axis
  // along (1, 1, 0), the short one along (0, 0, 1), nothing along (1, -1, 0).
  std::vector<std::vector<double>> rows;
  const double root_half = std::sqrt(0.5);
  // Thirty-six steps of ten degrees go once round the ellipse, so the sines and cosines sum to
  // zero and the mean is its centre (5, -2, 1).
  for (int k = 0; k < 36; ++k) {
    const double angle = k * 10.0 * M_PI / 180.0;
    const double along = 3.0 * std::cos(angle);
    const double across = 1.0 * std::sin(angle);
    rows.push_back({5 + along * root_half, -2 + along * root_half, 1 + across});
  }
  Projection projection = principal_components(rows);
  EXPECT_NEAR(projection.mean[0], 5, 1e-12);
  EXPECT_NEAR(projection.mean[1], -2, 1e-12);
  EXPECT_NEAR(projection.components[0][0], root_half, 1e-9);
  EXPECT_NEAR(projection.components[0][1], root_half, 1e-9);
  EXPECT_NEAR(projection.components[0][2], 0, 1e-9);
  // Only the size is compared, as this axis may point either way.
  EXPECT_NEAR(std::fabs(projection.components[1][2]), 1, 1e-9);
  // The variances are 9/2 and 1/2, so the shares are 4.5/5 and 0.5/5.
  EXPECT_NEAR(projection.explained[0], 0.9, 1e-9);
  EXPECT_NEAR(projection.explained[1], 0.1, 1e-9);
  EXPECT_NEAR(projection.coordinate(rows[0], 0), 3, 1e-9);
}

TEST(PrincipalComponents, PointsOnALineStillGiveASecondAxis) {
  std::vector<std::vector<double>> rows = {{0, 0, 0}, {1, 2, 3}, {2, 4, 6}};
  Projection projection = principal_components(rows);
  EXPECT_NEAR(projection.explained[0], 1, 1e-12);
  EXPECT_NEAR(projection.explained[1], 0, 1e-12);
  // With no variance left the second direction is arbitrary, so the test asks only for unit length
  // and a right angle.
  double dot = 0, length = 0;
  for (int i = 0; i < 3; ++i) {
    dot += projection.components[0][i] * projection.components[1][i];
    length += projection.components[1][i] * projection.components[1][i];
  }
  EXPECT_NEAR(dot, 0, 1e-12);
  EXPECT_NEAR(length, 1, 1e-12);
}

TEST(PrincipalComponents, OneRowOrNoneIsAPlaneAtTheMean) {
  Projection one = principal_components({{1, 2, 3}});
  EXPECT_EQ(one.coordinate({1, 2, 3}, 0), 0);
  EXPECT_EQ(one.explained[0], 0);
  Projection none = principal_components({});
  EXPECT_TRUE(none.mean.empty());
}

}  // namespace
}  // namespace qnet::plot
