// The shell's own commands: f, the formats and switches, and !, the shell
// escape.
#pragma once

namespace qnet {

struct State;

// Called with current_char holding the f.
void command_format(State& state);
// Called with current_char holding the !; runs the command typed after it,
// or the last one when none is.
void command_shell_escape(State& state);

}  // namespace qnet
