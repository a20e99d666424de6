/*
 * Chooses help by the next nonblank character: 1 to 8 for a tutorial topic, f plus a letter for a
 * format, anything else the command groups.
 */
#include "help/help_commands.h"

#include "core/state.h"
#include "help/help.h"
#include "help/menus.h"

namespace qnet {

void command_help(State& state) {
  state.console.page_out("\n");
  int topic = state.skip_blanks();
  if (topic >= '1' && topic <= '8') {
    show_topic(state, topic - '0');
  } else if (topic == 'f') {
    if (!show_format_help(state, state.skip_blanks())) state.console.report_unexpected_text();
    state.console.page_out("\n");
  } else {
    show_menu(state, 'C');
  }
}

}  // namespace qnet
