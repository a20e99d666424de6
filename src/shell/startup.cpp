#include "shell/startup.h"

#include <cstdlib>

#include "learn/fast_path.h"
#include "platform/processors.h"
#include "platform/signals.h"
#include "shell/commands.h"
#include "shell/state.h"

namespace qnet {

void set_defaults(State& state) {
  Settings& settings = state.settings;
  // Start-up has set these before; they survive.
  std::string data_file_name = settings.data_file_name;
  settings = Settings{};
  settings.data_file_name = data_file_name;
  reset_break_positions(settings);
  settings.seed_list = {0};
  state.random.seed(0);
  state.set_stats = SetStatsTable{};
  state.network = Network{};
  state.current_char = ' ';
  state.arg_error = 0;
  state.reading_patterns = false;
}

int require_network(State& state) {
  if (state.network.exists()) return 0;
  state.console.page_out("there is no network\n");
  return 1;
}

int run_program(int argc, const char* const* argv, Terminal& terminal, Host& host) {
  State state(terminal, host);
  state.console.page_line_count = 0;
  configure_engine(state.engine, std::getenv("QNET_ENGINE"), std::getenv("QNET_THREADS"),
                   processors_available());
  if (argc < 2) {
    state.console.write_direct("no data file, stdin assumed\n");
    state.settings.data_file_name = "stdin";
  } else {
    state.settings.data_file_name = argv[1];
    try {
      state.console.push_input_file(argv[1]);
    } catch (const Interrupted&) {
      // Ctrl-C before the loop has begun (opening a FIFO waits for its
      // writer): as at any other moment, the keyboard takes over silently.
      clear_interrupt();
      state.console.pop_all_input_files();
    }
  }
  set_defaults(state);
  command_loop(state);
  state.console.close_copy_file();
  return 0;
}

}  // namespace qnet
