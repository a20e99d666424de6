// What counts as a failure for a batch run's exit status: no output of a sound
// session does.
#include "console/failures.h"

#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "support/fakes.h"

namespace qnet::testing {
namespace {

TEST(FailureMessages, NoScreenTopicOrListingOfASoundSessionCounts) {
  std::string commands =
      "f p c e+\nm 2 3 2\nrt {\n0 0 1\n1 1 2\n}\ntf test\ns 1\nci\nr 3 1\np\np 1\np0\nt\nt0\n"
      "l 1\nw 2 1\no 1\n0.5 0.5\nsw\nrw\nA\nC\nF\nM\nN\nP\nT\nW\n?\nh\nh f B\nh f i\nh f o\n"
      "h f p\n! true\n* a comment\nf c+\nf c-\n";
  for (char topic = '1'; topic <= '8'; ++topic)
    commands += std::string("h") + topic + "\n";
  Session session(commands);
  session.host.files["test"] = "0 1 1\n1 0 2\n";
  std::string shown = session.run();
  EXPECT_FALSE(session.state.console.failure_reported()) << shown;
}

TEST(FailureMessages, AreFoundInThePieceThatHoldsThem) {
  EXPECT_TRUE(reports_failure("\n>>>>> ran out of weights <<<<<\n\n"));
  EXPECT_TRUE(reports_failure("cannot open file:  copy\n"));
  EXPECT_FALSE(reports_failure("note: weight format mismatch\n"));
  EXPECT_FALSE(reports_failure("0 training patterns read\n\n"));
}

}  // namespace
}  // namespace qnet::testing
