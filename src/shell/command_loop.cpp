#include "shell/command_loop.h"

#include <new>
#include <string>

#include "console/args.h"
#include "core/state.h"
#include "help/help_commands.h"
#include "help/menus.h"
#include "learn/learn_commands.h"
#include "net/net_commands.h"
#include "patterns/pattern_commands.h"
#include "platform/signals.h"
#include "shell/shell_commands.h"

namespace qnet {
namespace {

void end_of_command_file(State& state) {
  state.console.pop_input_file();
  if (state.console.at_keyboard() && !state.batch) {
    state.console.page_out("taking commands from stdin now\n");
  }
  // The pop left an empty line; its line feed ends this cycle.
  state.take_char();
}

void dispatch(State& state) {
  int c = state.current_char;
  switch (c) {
    case -1:
      end_of_command_file(state);
      return;
    case '!':
      command_shell_escape(state);
      return;
    case '*':
      return;
    case 'q':
      state.quit_requested = true;
      return;
    case 'c':
      command_clear(state);
      return;
    case 'e':
      command_rates(state);
      return;
    case 'f':
      command_format(state);
      return;
    case 'h':
      command_help(state);
      return;
    case 'l':
      command_list_values(state);
      return;
    case 'm':
      command_make(state);
      return;
    case 'o':
      command_target(state);
      return;
    case 'p':
      command_evaluate_training(state);
      return;
    case 'r':
      state.skip_blanks();
      if (state.current_char == 'w') {
        command_restore_weights(state);
      } else if (state.current_char == 't') {
        command_read_training(state);
      } else {
        command_run(state);
      }
      return;
    case 's':
      state.skip_blanks();
      if (state.current_char == 'w') {
        command_save_weights(state);
      } else {
        command_seeds(state);
      }
      return;
    case 't':
      state.skip_blanks();
      if (state.current_char == 'f') {
        command_read_test(state);
      } else {
        command_test(state);
      }
      return;
    case 'w':
      command_list_weights(state);
      return;
    case '\\':
      command_typed_pattern(state, true);
      return;
    case '?':
      show_menu(state, '?');
      return;
    default:
      break;
  }
  if (is_digit(c) || c == '-' || c == '.' || c == 'x') {
    command_typed_pattern(state, false);
  } else if (c >= 'A' && c <= 'Z') {
    show_menu(state, c);
  } else {
    state.console.report_unexpected_text();
  }
}

// The next file of a batch run, started as a session starts with its command
// file; false when none is left.
bool start_batch_file(State& state) {
  while (!state.batch_files.empty()) {
    std::string name = std::move(state.batch_files.front());
    state.batch_files.pop_front();
    state.settings.data_file_name = name;
    if (state.console.push_input_file(name) == 1) return true;
  }
  return false;
}

// Cycles of the loop until q; an interrupt leaves by the exception.
void run_cycles(State& state) {
  Console& console = state.console;
  state.quit_requested = false;
  for (;;) {
    if (console.at_keyboard() && state.batch) {
      if (!start_batch_file(state)) return;
    } else if (console.at_keyboard()) {
      console.show_prompt("[ACFMNPTW?!cefhlmopqrstw]? ");
      console.page_line_count = 0;
    }
    while (state.current_char == ' ' || state.current_char == '\n')
      state.take_char();
    dispatch(state);
    while (state.current_char != '\n' && state.current_char != -1)
      state.take_char();
    if (state.quit_requested) return;
  }
}

void on_interrupt(State& state) {
  clear_interrupt();
  state.console.pop_all_input_files();
  state.reading_patterns = false;
  // The next cycle starts from a fresh line, and its prompt from a fresh line
  // of the screen.
  state.console.discard_line();
  state.current_char = '\n';
  state.console.start_fresh_line();
}

}  // namespace

void command_loop(State& state) {
  bool out_of_memory = false;
  for (;;) {
    try {
      // Printed here and not in the handler, where a Ctrl-C noticed by
      // page_out would escape the loop.
      if (out_of_memory) {
        out_of_memory = false;
        state.console.page_failure(Failure::kOutOfMemory, "out of memory\n");
      }
      run_cycles(state);
      return;
    } catch (const Interrupted&) {
      // A batch run has no prompt to come back to: Ctrl-C ends it.
      if (state.batch) throw;
      on_interrupt(state);
    } catch (const EndOfInput&) {
      // Goes to the screen only, as the end of a typed session would.
      state.console.write_direct("\n");
      return;
    } catch (const std::bad_alloc&) {
      state.console.discard_line();
      state.current_char = '\n';
      out_of_memory = true;
    }
  }
}

}  // namespace qnet
