#include "help/menus.h"

#include <gtest/gtest.h>

#include <string>

#include "help/at_terminal.h"
#include "net/build.h"
#include "support/fakes.h"

namespace qnet {
namespace {

using testing::Session;

TEST(Menus, LettersWithoutAScreenSaySo) {
  for (int letter : {'B', 'Z', '@', 'a', 'c', '!', '\n'}) {
    Session session;
    show_menu(session.state, letter);
    EXPECT_EQ(session.terminal.output, "not a screen item\n") << letter;
  }
}

// Counts are not 16-bit, nor even 32-bit here.
TEST(Menus, LargeCountsPrintWhole) {
  Session large("N\nW\n?\nq\n");
  make_layer(large.state.network, 2);
  make_layer(large.state.network, 1);
  large.state.network.total_weights = 5000000000;
  large.state.network.last_save_at = 4294967296;
  std::string out = large.run();
  EXPECT_NE(out.find("                 total weights: 5000000000\n"
                     "l <layer>"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("                 last save at: 4294967296\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("m  2 1 * 5000000000 weights; "), std::string::npos) << out;
  EXPECT_NE(out.find("* last save at: 4294967296\n"), std::string::npos) << out;
}

// At a terminal: a q at "More?" drops the rest of the piece in which the
// prompt came, and the screen goes on with its next piece.
TEST(Menus, QuitAtMoreDropsOnlyTheRestOfThePiece) {
  // The first prompt comes after the first line feed of the screen's first
  // piece, "\nThe Format Command (f)\n\n"; c at the second runs on.
  std::string out = testing::run_at_terminal("Fqcq\r", 1);
  std::string expected = testing::run_at_terminal("Fq\r", 0);
  const std::string& more = testing::kMoreShown;
  expected.replace(expected.find("f P  0"), 6, "f P  1");
  std::string dropped = "The Format Command (f)\n\n";
  expected.replace(expected.find(dropped), dropped.size(), more);
  // The count stays where q came, so the next line feed asks again.
  std::string next = "when training is finished; {+-}\n";
  expected.insert(expected.find(next) + next.size(), more);
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace qnet
