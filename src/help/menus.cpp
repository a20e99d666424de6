#include "help/menus.h"

#include "shell/state.h"

namespace qnet {

// Placeholder until the menus are built.
void show_menu(State& state, int) {
  state.console.page_out("not a screen item\n");
}
void list_settings(State&) {}
void print_network_shape(State&) {}
void print_seed_list(State&) {}

}  // namespace qnet
