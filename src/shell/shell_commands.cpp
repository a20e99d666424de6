#include "shell/shell_commands.h"

#include <array>
#include <cstddef>
#include <string>

#include "console/args.h"
#include "core/state.h"

namespace qnet {
namespace {

constexpr std::size_t kShellCommandLimit = 81;

// The command gets the terminal as it was before the program started.
void run_shell_command(State& state, const std::string& command) {
  state.terminal.suspend();
  state.host.run_shell(command);
  state.terminal.resume();
}

// A character the command cannot use: the rest of the line is reported and
// used up. Taking the line's newline here keeps the final step back on it,
// also when the character refused was that newline (f o alone).
void refuse_value(State& state) {
  state.console.report_unexpected_text();
  state.take_char();
}

struct LetterSetting {
  char letter;
  char Settings::*setting;
  const char* accepted;
};

constexpr LetterSetting kLetterSettings[] = {
    {'b', &Settings::bell, "+-"},
    {'d', &Settings::d_switch, "+-"},
    {'e', &Settings::echo, "+-"},
    {'i', &Settings::input_format, "cr"},
    {'o', &Settings::output_format, "acer"},
    {'p', &Settings::problem_type, "cg"},
    {'R', &Settings::running_message, "+-"},
    {'s', &Settings::summary, "+-"},
};

// current_char is a switch or letter sub-command, or no sub-command at all.
// The first character after the blanks is the value, stored when accepted;
// current_char is left on it.
void set_letter_or_refuse(State& state) {
  for (const LetterSetting& entry : kLetterSettings) {
    if (entry.letter != state.current_char) continue;
    int value = state.skip_blanks();
    for (const char* a = entry.accepted; *a != '\0'; ++a) {
      if (value == *a) {
        state.settings.*entry.setting = *a;
        return;
      }
    }
    break;
  }
  refuse_value(state);
}

void set_copy_switch(State& state) {
  int value = state.skip_blanks();
  Settings& settings = state.settings;
  if (value == '+') {
    if (state.console.open_copy_file()) {
      settings.copy_switch = '+';
    } else {
      state.console.page_failuref(Failure::kFileAccess, "cannot open file:  %s\n", "copy");
    }
  } else if (value == '-') {
    settings.copy_switch = '-';
    state.console.close_copy_file();
  } else {
    refuse_value(state);
  }
}

// Returns 1 when a bad value ends the whole f command.
int set_break_positions(State& state) {
  std::array<int, 21>& entry = state.settings.break_positions;
  constexpr std::size_t kLast = 20;
  std::size_t counter = 0;
  // Values past the 20th are never stored, yet each must still be at least
  // the value before it, as every value of the list must.
  int lower_bound = entry[0];
  state.skip_blanks();
  while (state.current_char >= '1' && state.current_char <= '9') {
    state.console.unread_char();
    int value = read_int_arg(state, lower_bound, 32767, 'f');
    if (state.arg_error != 0) return 1;
    lower_bound = value;
    ++counter;
    if (counter > kLast) {
      state.console.page_failure(Failure::kOther, "format too long\n");
    } else {
      entry[counter] = value;
    }
    state.skip_blanks();
  }
  // Entries may pass 32767 here; a listing never counts that far.
  for (std::size_t k = counter + 1; k <= kLast; ++k)
    entry[k] = entry[k - 1] + 10;
  return 0;
}

}  // namespace

void command_format(State& state) {
  Settings& settings = state.settings;
  for (;;) {
    // A command file can end while P or x still looks for its number.
    if (ends_command(state.current_char)) {
      state.console.unread_char();
      return;
    }
    switch (state.take_char()) {
      case ' ':
      case '\n':
      case '*':
      case -1:
        break;
      case 'c':
        set_copy_switch(state);
        break;
      case 'P': {
        int lines = read_int_arg(state, 0, 32767, 'f');
        if (state.arg_error == 0) settings.lines_per_page = lines;
        break;
      }
      case 'x': {
        float value = read_real_arg(state, Limit::kExcluded, -32767.0, 'f');
        if (state.arg_error == 0) settings.x_value = value;
        break;
      }
      case 'B':
        if (set_break_positions(state) != 0) return;
        break;
      default:
        set_letter_or_refuse(state);
        break;
    }
  }
}

void command_shell_escape(State& state) {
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

}  // namespace qnet
