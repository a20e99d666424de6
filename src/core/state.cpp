/*
 * Checks whether the state can serve a command: each guard asks one part of it and reports a
 * refusal through the console, leaving the caller to stop on the 1.
 */
#include "core/state.h"

namespace qnet {

int require_network(State& state) {
  if (state.network.exists()) return 0;
  state.console.page_failure(Failure::kOther, "there is no network\n");
  return 1;
}

int require_patterns(State& state) {
  if (state.set_stats.pattern_count(TRAINING_SET) > 0) return 0;
  state.console.page_failure(Failure::kOther, "there are no patterns\n");
  return 1;
}

int require_middle_layer(State& state) {
  if (state.network.has_middle_layer()) return 0;
  state.console.page_failure(Failure::kOther, "the network has no middle layer\n");
  return 1;
}

}  // namespace qnet
