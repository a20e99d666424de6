// The report of a set's stored results, as its last evaluation left them;
// nothing is evaluated, so the menus can show it too.
#pragma once

namespace qnet {

struct State;

// The lines of TOL and, in a classification problem, MAX; with_header puts
// the command that read the set before them. 1 when the user stopped the
// output at "More?".
int report_set(State& state, int set, bool with_header);

}  // namespace qnet
