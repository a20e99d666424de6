// Sessions at a terminal that pages, for the tests of what q at "More?" drops.
#pragma once

#include <string>

#include "support/fakes.h"

namespace qnet::testing {

// The screen of a session whose keys are typed at a terminal.
inline std::string run_at_terminal(const std::string& keys, int lines_per_page) {
  Session session(keys, true, true);
  session.state.settings.lines_per_page = lines_per_page;
  return session.run();
}

}  // namespace qnet::testing
