// The program's whole state, owned in one place; every command receives it.
// A State is ready for the command loop as soon as it is made.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "net/network.h"
#include "net/random.h"
#include "patterns/set_stats.h"
#include "platform/host.h"
#include "platform/terminal.h"
#include "settings/settings.h"

namespace qnet {

class FastWorkspace;
class WorkerPool;

// How recall and learning run: the same results either way, bit for bit.
struct Engine {
  // Vector kernels with partial distance search, in place of the plain loops.
  bool fast = true;
  // Threads for evaluating a set, the calling thread among them.
  int threads = 1;
  // Distance terms below which a set is evaluated on one thread: a thread
  // costs more to wake than so much work takes.
  double terms_per_thread = 1.0e6;
  // Distance terms a pattern (middle units times inputs) from which
  // distances are first bounded cheaply and only the units that the bounds
  // leave are measured exactly: below, the exact kernel alone is faster.
  double bounded_terms = 512;
  // The small layers' own kernels: 1 wherever they take the layer, 0 never,
  // -1 where they cost less.
  int small_layers = -1;
  // The fast path's storage, kept from one pass to the next.
  std::shared_ptr<FastWorkspace> workspace;
  // Started at the first evaluation that spreads over threads.
  std::shared_ptr<WorkerPool> pool;
};

// Outcome of an argument reader, left in State::arg_error.
enum ArgError {
  ARG_OK = 0,
  // A bad value; the reader has printed its complaint.
  ARG_BAD = 1,
  ARG_END_OF_FILE = 2,
  // A '}' where a value was sought.
  ARG_BRACE = 3,
  // The pattern reader's: the end of the file or a '}' where a new pattern
  // would begin, which ends the set.
  ARG_SET_END_OF_FILE = 4,
  ARG_SET_BRACE = 5,
};

struct State {
  State(Terminal& terminal_in, Host& host_in)
      : terminal(terminal_in), host(host_in), console(settings, terminal_in, host_in) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // A character taken by a command's own parsing is also the current one; the
  // argument readers use console.next_char() and leave current_char alone.
  int take_char() { return current_char = console.next_char(); }
  // Takes characters while they are blanks; returns the first other one.
  int skip_blanks() {
    while (take_char() == ' ') {
    }
    return current_char;
  }

  Settings settings;
  Terminal& terminal;
  Host& host;
  Console console;
  Network network;
  SetStatsTable set_stats;
  Random random;
  Engine engine;
  // The character most recently taken by the loop or a command; -1 at the end
  // of a command file.
  int current_char = ' ';
  // Outcome of the last argument reader call.
  ArgError arg_error = ARG_OK;
  // While set, the real reader takes the letter x as x_value.
  bool reading_patterns = false;
  bool quit_requested = false;
  // A batch run takes no command from the keyboard: when a command file ends
  // the next one starts, and the run ends after the last.
  bool batch = false;
  std::deque<std::string> batch_files;
};

// The guards of the commands: 0 when the state can serve the command;
// otherwise each prints its refusal and gives 1.
int require_network(State& state);
// The training set has patterns.
int require_patterns(State& state);
// The network has a middle layer to recall and learn with.
int require_middle_layer(State& state);

}  // namespace qnet
