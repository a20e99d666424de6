// A start for the weights that qnet has no command for: prototypes copied
// from the training patterns.
#pragma once

#include <cstdint>
#include <string>

namespace qnet {

struct State;

// Every middle unit becomes a copy of its own training pattern, drawn by
// class in proportion to the classes' sizes (one set of patterns for a
// function problem) from a generator of its own seeded with seed; its
// weights into the outputs become its pattern's class, or its targets. Pass
// count 0, bias weights 0. The empty text when done; otherwise why not.
std::string start_on_patterns(State& state, std::uint64_t seed);

}  // namespace qnet
