// The menu screens and the compact listing of all settings.
#pragma once

namespace qnet {

struct State;

void show_menu(State& state, int letter);
void list_settings(State& state);
void print_network_shape(State& state);
void print_seed_list(State& state);

}  // namespace qnet
