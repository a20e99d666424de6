// The menu screens and the compact listing of all settings.
#pragma once

#include <span>

namespace qnet {

struct State;

void show_menu(State& state, int letter);
void list_settings(State& state);
void print_network_shape(State& state);
void print_seed_list(State& state);
// Each piece in its own page_out call, no result consulted: a q at "More?"
// drops only the rest of the piece being printed.
void print_pieces(State& state, std::span<const char* const> pieces);

}  // namespace qnet
