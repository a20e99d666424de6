// The shell: start-up, the command loop with its dispatch and recovery after
// Ctrl-C, and the format command.
#include "shell/commands.h"

#include <new>
#include <string>

#include "console/args.h"
#include "core/state.h"
#include "help/help.h"
#include "help/menus.h"
#include "learn/evaluate_commands.h"
#include "learn/train.h"
#include "net/build.h"
#include "net/listing.h"
#include "net/weight_file.h"
#include "patterns/patterns.h"
#include "platform/signals.h"
#include "shell/format.h"

namespace qnet {
namespace {

constexpr std::size_t kShellCommandLimit = 81;

// The command gets the terminal as it was before the program started.
void run_shell_command(State& state, const std::string& command) {
  state.terminal.suspend();
  state.host.run_shell(command);
  state.terminal.resume();
}

void shell_escape(State& state) {
  int c = state.skip_blanks();
  if (c == '\n') {
    run_shell_command(state, state.settings.shell_command);
    return;
  }
  if (c == '"') return;
  std::string text;
  do {
    text.push_back(static_cast<char>(c));
    c = state.take_char();
  } while (c != '\n' && c != '"' && text.size() < kShellCommandLimit);
  if (c != '\n' && c != '"') {
    // Cut short, the command could do harm ("rm -f dir/*.log" as "rm -f
    // dir/*"): nothing runs, and the text stored before stays.
    state.console.page_failure(Failure::kOther, "shell command too long\n");
  } else {
    // As in "! dir "": the blank before the quote is dropped, and the text is
    // kept without running it.
    if (c == '"') text.pop_back();
    state.settings.shell_command = text;
    if (c != '"') run_shell_command(state, text);
  }
  state.console.unread_char();
}

void end_of_command_file(State& state) {
  state.console.pop_input_file();
  if (state.console.at_keyboard() && !state.batch) {
    state.console.page_out("taking commands from stdin now\n");
  }
  // The pop left an empty line; its line feed ends this cycle.
  state.take_char();
}

void typed_pattern(State& state, bool after_backslash) {
  if (require_network(state) != 0 || require_middle_layer(state) != 0) return;
  if (!after_backslash) state.console.unread_char();
  if (evaluate_typed_pattern(state) == 1) {
    list_unit_values(state, 0, state.network.last_layer());
  }
}

void dispatch(State& state) {
  int c = state.current_char;
  switch (c) {
    case -1:
      end_of_command_file(state);
      return;
    case '!':
      shell_escape(state);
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
      show_help(state);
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
      typed_pattern(state, true);
      return;
    case '?':
      show_menu(state, '?');
      return;
    default:
      break;
  }
  if (is_digit(c) || c == '-' || c == '.' || c == 'x') {
    typed_pattern(state, false);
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
