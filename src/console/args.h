// Readers of the numbers, names and compressed values in commands and patterns.
// Their outcome is left in state.arg_error: 0 good, 1 bad (a message was
// printed), 2 end of file, 3 a '}' where a number was sought.
#pragma once

#include <string>

namespace qnet {

struct State;

std::string read_name_arg(State& state);
int read_sign(State& state);
int read_int_arg(State& state, int min, int max, char letter);
// mode 0 accepts a value above limit, mode 1 one at or above it.
float read_real_arg(State& state, int mode, double limit, char letter);
float read_compressed_value(State& state);
void read_pattern_value(State& state, float& entry, int mode, double limit, char letter,
                        char format);

}  // namespace qnet
