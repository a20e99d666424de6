// Saving and restoring the weights as text, one weight per line.
#pragma once

#include <cstddef>

namespace qnet {

struct State;

// Room for any weight line.
constexpr std::size_t kWeightLineSize = 96;
// One line of a weight file, "%14.6e  %1d %1d to %1d %1d\n" with the weight
// widened to double; gives its length.
std::size_t format_weight_line(char* line, float weight, int source_layer, int source_unit,
                               int layer_number, int unit_number);

void save_weights(State& state);
void restore_weights(State& state);

// Called with current_char holding the second letter of sw or rw.
void command_save_weights(State& state);
void command_restore_weights(State& state);

}  // namespace qnet
