// Reading a weight file that qnet saved (sw): the header's layer sizes, then
// the weights by position, through the reader qnet itself reads them with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qnet::plot {

struct WeightFile {
  std::int64_t pass_count = 0;
  // Units of each layer, the input layer first.
  std::vector<int> layer_sizes;
  // For every layer after the first, unit by unit, the weight from each unit
  // of the layer before; bias weights are not in the file.
  std::vector<std::vector<double>> weights;

  int inputs() const { return layer_sizes.front(); }
  int middle_units() const { return layer_sizes[1]; }
  bool has_output_layer() const { return layer_sizes.size() >= 3; }
  int output_units() const { return layer_sizes[2]; }
  // Middle unit m's weight from input i (both from 0).
  double prototype(int m, int i) const {
    return weights[0][static_cast<std::size_t>(m) * inputs() + i];
  }
  // The weight from middle unit m into unit o of the layer after it.
  double output_weight(int m, int o) const {
    return weights[1][static_cast<std::size_t>(o) * middle_units() + m];
  }
};

// Reads `text`; on failure returns false with a message that says where.
// The weights may be written as inf, -inf and nan.
bool read_weight_file(std::string_view text, WeightFile& file, std::string& error);

}  // namespace qnet::plot
