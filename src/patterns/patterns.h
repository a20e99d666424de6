// The training and test sets and their text form.
#pragma once

#include <cstdint>

#include "net/network.h"

namespace qnet {

struct State;

// Reads patterns from the current input into the set, which the caller has
// emptied; the number of complete patterns read. own_file says that the
// current input is a file pushed for this set alone, which is closed when
// memory runs out so that its rest is not taken as commands.
std::int64_t read_patterns(State& state, int set, char letter, bool own_file = false);
// Appends one row to layer.rows[set]; the outcome is left in arg_error.
void read_one_pattern(State& state, Layer& layer, int set, char letter);
void discard_patterns(State& state, int set);
void select_first_pattern(Network& network, int set);
void select_next_pattern(Network& network, int set);
// Pattern n, counted from 1, made current from the start of the set.
void select_pattern(Network& network, int set, std::int64_t number);
void present_pattern(Network& network, int set);

// The rows of pattern index (from 0). A network of one layer keeps both rows
// of a pattern on that layer, the input row first.
const float* input_row(const Network& network, int set, std::int64_t index);
const float* target_row(const Network& network, int set, std::int64_t index);
// The number of patterns whose rows are stored.
std::int64_t stored_patterns(const Network& network, int set);

}  // namespace qnet
