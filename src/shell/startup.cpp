#include "shell/startup.h"

#include <cstdio>
#include <cstdlib>

#include "core/state.h"
#include "learn/fast_path.h"
#include "platform/processors.h"
#include "platform/signals.h"
#include "shell/commands.h"

namespace qnet {
namespace {

// QNET_HISTORY names the history file, and an empty value keeps none; by
// default it is .qnet_history in the home folder.
std::string history_file_name() {
  if (const char* named = std::getenv("QNET_HISTORY")) return named;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return "";
  return std::string(home) + "/.qnet_history";
}

void start_session(State& state, const CommandLine& command_line) {
  if (command_line.files.empty()) {
    state.console.write_direct("no data file, stdin assumed\n");
    state.settings.data_file_name = "stdin";
    return;
  }
  const std::string& name = command_line.files.front();
  state.settings.data_file_name = name;
  try {
    state.console.push_input_file(name);
  } catch (const Interrupted&) {
    // Ctrl-C before the loop has begun (opening a FIFO waits for its
    // writer): as at any other moment, the keyboard takes over silently.
    clear_interrupt();
    state.console.pop_all_input_files();
  }
}

}  // namespace

int run_program(const CommandLine& command_line, Terminal& terminal, Host& host) {
  State state(terminal, host);
  const std::string warnings =
      configure_engine(state.engine, std::getenv("QNET_ENGINE"), std::getenv("QNET_THREADS"),
                       processors_available());
  // Before the session, beside it: standard output is the session's.
  std::fputs(warnings.c_str(), stderr);
  if (command_line.action == CommandLine::Action::kBatch) {
    state.batch = true;
    state.batch_files.assign(command_line.files.begin(), command_line.files.end());
  } else {
    start_session(state, command_line);
    state.console.use_history_file(history_file_name());
  }
  try {
    command_loop(state);
  } catch (const Interrupted&) {
    state.console.close_copy_file();
    return kInterruptedStatus;
  }
  std::string warning = state.console.save_history();
  if (!warning.empty()) std::fprintf(stderr, "qnet: %s\n", warning.c_str());
  state.console.close_copy_file();
  return state.batch && state.console.failure_reported() ? 1 : 0;
}

}  // namespace qnet
