/*
 * Fills a WeightFile from text by taking the layer sizes from the header and then reading exactly
 * as many weights as they call for, one layer after another.
 */
#include "plot/weights.h"

#include "net/weight_file.h"
#include "platform/host.h"

namespace qnet::plot {

bool read_weight_file(std::string_view text, WeightFile& file, std::string& error) {
  file = WeightFile{};
  TextInput input(text);
  WeightFileReader reader(input);
  WeightHeader header;
  if (!reader.read_header(header, error)) return false;
  file.pass_count = header.pass_count;
  file.layer_sizes = header.layer_sizes;
  for (std::size_t layer = 1; layer < file.layer_sizes.size(); ++layer) {
    // Widened before multiplying so that large layers do not overflow int. Sizes 4, 3, 2 need 12
    // weights, then 6.
    const std::int64_t needed = std::int64_t(file.layer_sizes[layer]) * file.layer_sizes[layer - 1];
    std::vector<double>& weights = file.weights.emplace_back();
    while (std::int64_t(weights.size()) < needed) {
      double weight = 0.0;
      const WeightFileReader::Outcome outcome = reader.read_weight(weight);
      if (outcome == WeightFileReader::Outcome::kEnd) {
        // Layers are numbered from 1 here, the input layer being 1. The weights read so far stay
        // in `file`.
        error = "ran out of weights at layer " + std::to_string(layer + 1) + ": " +
                std::to_string(weights.size()) + " of " + std::to_string(needed);
        return false;
      }
      if (outcome == WeightFileReader::Outcome::kGarbage) {
        error = "line " + std::to_string(reader.line()) + ": not a weight: " + reader.garbage();
        return false;
      }
      weights.push_back(weight);
    }
  }
  return true;
}

}  // namespace qnet::plot
