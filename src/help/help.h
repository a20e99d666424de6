// The h command: tutorial topics and format help.
#pragma once

namespace qnet {

struct State;

// Called with current_char holding the h; reads its topic from the line.
void show_help(State& state);

}  // namespace qnet
