#include "shell/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/state.h"
#include "fast/engine.h"
#include "platform/processors.h"
#include "platform/shell_word.h"
#include "platform/signals.h"
#include "shell/command_loop.h"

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

// A CSV file given as the command file is an easy first mistake. The session
// goes on as with any command file; one line on standard error says what
// reads CSV files. A first line of three or more fields counts, unless it is
// a comment or a shell command.
bool looks_like_csv(const std::string& name, Host& host) {
  std::string tail = name.substr(name.size() - std::min<std::size_t>(name.size(), 4));
  for (char& c : tail)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (tail == ".csv") return true;
  std::string line = host.read_start(name, 4096);
  line = line.substr(0, line.find('\n'));
  std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line[first] == '*' || line[first] == '!') return false;
  line = line.substr(0, line.find('*'));
  for (char separator : {',', ';', '\t'}) {
    if (std::count(line.begin(), line.end(), separator) >= 2) return true;
  }
  return false;
}

void hint_at_csv_files(const CommandLine& command_line, Host& host) {
  for (const std::string& name : command_line.files) {
    if (!looks_like_csv(name, host)) continue;
    const std::string quoted = shell_word(name);
    std::fprintf(stderr,
                 "qnet: %s looks like a CSV file, not a command file: qnet-prep %s makes pattern "
                 "files and a command file from it\n",
                 quoted.c_str(), quoted.c_str());
  }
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
  hint_at_csv_files(command_line, host);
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
