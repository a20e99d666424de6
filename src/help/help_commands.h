// The help command h, read from the console and handed to the topics, the
// format help and the menus.
#pragma once

namespace qnet {

struct State;

// Called with current_char holding the h; reads its topic from the line.
void command_help(State& state);

}  // namespace qnet
