/*
 * Refills the break positions with their start values: 0, 10, 20, up to 200.
 */
#include "shell/settings.h"

namespace qnet {

void reset_break_positions(Settings& settings) {
  settings.break_positions[0] = 0;
  for (std::size_t k = 1; k < settings.break_positions.size(); ++k) {
    settings.break_positions[k] = settings.break_positions[k - 1] + 10;
  }
}

}  // namespace qnet
