// Readers of the numbers, names and compressed values in commands and patterns.
// Their outcome is left in state.arg_error (ArgError).
#pragma once

#include <string>

namespace qnet {

struct State;

constexpr bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
// A line feed, a comment or the end of a command file: the command has no
// more arguments.
constexpr bool ends_command(int c) {
  return c == '\n' || c == '*' || c == -1;
}

// Whether read_real_arg accepts a value equal to its limit.
enum class Limit { kExcluded, kIncluded };

std::string read_name_arg(State& state);
int read_sign(State& state);
int read_int_arg(State& state, int min, int max, char letter);
// Accepts a value above limit, or at it when the limit is included.
float read_real_arg(State& state, Limit mode, double limit, char letter);
float read_compressed_value(State& state);
void read_pattern_value(State& state, float& entry, Limit mode, double limit, char letter,
                        char format);

}  // namespace qnet
