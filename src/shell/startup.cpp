#include "shell/startup.h"

#include "core/state.h"
#include "platform/signals.h"
#include "shell/commands.h"

namespace qnet {

int run_program(int argc, const char* const* argv, Terminal& terminal, Host& host) {
  State state(terminal, host);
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
  command_loop(state);
  state.console.close_copy_file();
  return 0;
}

}  // namespace qnet
