// Saving and restoring the weights as text, one weight per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qnet {

struct State;

// Room for any weight line.
constexpr std::size_t kWeightLineSize = 96;
// One line of a weight file, "%14.6e  %1d %1d to %1d %1d\n" with the weight
// widened to double; gives its length.
std::size_t format_weight_line(char* line, float weight, int source_layer, int source_unit,
                               int layer_number, int unit_number);

// Each true when done; otherwise the message is printed.
bool save_weights(State& state);
bool restore_weights(State& state);

class InputFile;

// A weight file's first line: the pass count, the format letter, the layer
// sizes after "m" and the name after "file =".
struct WeightHeader {
  std::int64_t pass_count = 0;
  char format = 'r';
  std::vector<int> layer_sizes;
  std::string file_name;
};
// False with the reason in error when the file does not start with a header.
bool read_weight_file_header(InputFile& file, WeightHeader& header, std::string& error);

// "m 4 35 3", as a header and the m command name the sizes.
std::string layer_sizes_text(const std::vector<int>& sizes);

// Called with current_char holding the second letter of sw or rw.
void command_save_weights(State& state);
void command_restore_weights(State& state);

}  // namespace qnet
