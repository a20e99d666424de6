// The prototypes of the middle layer: grey-scale images when the inputs form
// one, otherwise points in the plane of the inputs (two of them) or of their
// first two principal components, over the patterns when they are given.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plot/data_labels.h"
#include "plot/patterns.h"
#include "plot/weights.h"

namespace qnet::plot {

struct ImageShape {
  int width = 0;
  int height = 0;
};

// The image the inputs form when nothing says: a square from 8 by 8 up, or
// any square when every input's name says it is a pixel ("pixel12", "px3").
// Fewer inputs, say 16 measurements, are rarely an image.
std::optional<ImageShape> implied_image(int inputs, const std::vector<std::string>& names);

struct PrototypeSource {
  const WeightFile* weights = nullptr;
  std::string weights_name;
  // Draw images of this shape; points when empty.
  std::optional<ImageShape> image;
  const Patterns* patterns = nullptr;
  std::string patterns_name;
  // From a scale file: the data set's name, its inputs' and classes' names.
  const DataLabels* labels = nullptr;
};

// At most this many patterns are drawn; of more, a sample that keeps every
// class.
constexpr std::size_t kMostDrawnPatterns = 3000;

// The picture; `notes` gets one line for each thing that could not be drawn.
std::string prototype_picture(const PrototypeSource& source, std::vector<std::string>& notes);

}  // namespace qnet::plot
