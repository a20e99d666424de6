// The prototypes of the middle layer: grey-scale images when the inputs form
// one, otherwise points in the plane of the inputs (two of them) or of their
// first two principal components, over the patterns when they are given.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plot/pattern_file.h"
#include "plot/weights.h"

namespace qnet::plot {

struct ImageShape {
  int width = 0;
  int height = 0;
};

// The shape of a square number of inputs, from 4 by 4 up; fewer inputs
// rarely form an image.
std::optional<ImageShape> square_image(int inputs);

struct PrototypeSource {
  const WeightFile* weights = nullptr;
  std::string weights_name;
  // Draw images of this shape; points when empty.
  std::optional<ImageShape> image;
  const Patterns* patterns = nullptr;
  std::string patterns_name;
};

// The picture; `notes` gets one line for each thing that could not be drawn.
std::string prototype_picture(const PrototypeSource& source, std::vector<std::string>& notes);

}  // namespace qnet::plot
