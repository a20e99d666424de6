// The help topics of the tutorial and the help on the formats.
#pragma once

namespace qnet {

struct State;

// Topic 1 to 8 of the tutorial.
void show_topic(State& state, int topic);
// The help on format letter B, i, o or p; false, with nothing printed, for
// any other letter.
bool show_format_help(State& state, int letter);

}  // namespace qnet
