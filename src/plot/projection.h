// The plane of the first two principal components, on which prototypes of
// more than two inputs are drawn.
#pragma once

#include <vector>

namespace qnet::plot {

struct Projection {
  std::vector<double> mean;
  // Two unit vectors, the first along the largest variance; each turned so
  // that its largest coefficient is positive, so a picture does not flip.
  std::vector<double> components[2];
  // The share of the total variance along each, from 0 to 1.
  double explained[2] = {0, 0};

  double coordinate(const std::vector<double>& row, int component) const;
};

// The principal components of the rows, all of one length and finite.
Projection principal_components(const std::vector<std::vector<double>>& rows);

}  // namespace qnet::plot
