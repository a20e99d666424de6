// Every message that reports a failure is recorded as one, with its kind, and
// no output of a sound session is: a batch run's exit status and the library
// read that record.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/state.h"
#include "support/fakes.h"

namespace qnet::testing {
namespace {

struct FailureCase {
  // The message's own words, as the output shows them.
  std::string_view words;
  std::string input;
  std::map<std::string, std::string> files = {};
  // What the case does to the session before its input runs, if anything.
  std::function<void(Session&)> before = nullptr;
  Failure kind = Failure::kOther;
};

const std::string kLongLine(300, 'x');

// One case a message; each ends with the failure it is named for.
const FailureCase kFailures[] = {
    {"cannot open:  gone", "m 2 2\nrt gone\n", {}, nullptr, Failure::kFileAccess},
    {"cannot open: gone", "m 2 2\nrw gone\n", {}, nullptr, Failure::kFileAccess},
    {"cannot open file:  copy",
     "f c+\n",
     {},
     [](Session& s) { s.host.unwritable.push_back("copy"); },
     Failure::kFileAccess},
    {"cannot write: out",
     "m 2 2\nsw out\n",
     {},
     [](Session& s) { s.host.write_faults["out"] = {.at = 1}; },
     Failure::kFileAccess},
    {"can't stack up any more files",
     "",
     {{"empty", ""}},
     [](Session& s) {
       for (int level = 0; level <= Console::kMaxLevel; ++level)
         s.state.console.push_input_file("empty");
     },
     Failure::kFileAccess},
    {"unexpected text:  y", "s y\n"},
    {"unexpected EOF", "", {}, [](Session& s) { s.state.console.pop_input_file(); }},
    {"out of range value: 99999", "s 99999\n"},
    {"erroneous value: -1.000000", "e -1 1\n"},
    {"bad real value", "t 1e99\n"},
    {"error while reading pattern 2", "m 2 2\nrt set\n", {{"set", "0 1 1 0\n0 1 1\n"}}},
    {"there is no network", "c\n"},
    {"there are no patterns", "m 2 2 2\nr 1 1\n"},
    {"there is no test set", "m 2 2 2\nt 1\n"},
    {"no test patterns", "m 2 2 2\nt\n"},
    {"not that many patterns in the test set", "m 2 2 2\ntf test\nt 3\n", {{"test", "0 1 1 0\n"}}},
    {"there is no unit   5 in layer   2", "m 2 2\nw 2 5\n"},
    {"the network has no middle layer", "m 2\n0.5 0.5\n"},
    {"ran out of weights", "m 2 2\nrw short\n", {{"short", "0 r\n0.5\n"}}},
    {"scanf read error", "m 2 2\nrw bad\n", {{"bad", "0 r\nnone\n"}}},
    {"out of memory",
     "m 2 2\nrt big\n",
     {{"big", "0 1 1 0\n0 1 1 0\n"}},
     [](Session& s) {
       s.host.read_faults["big"] = {.after = 8, .interrupt = false, .out_of_memory = true};
     },
     Failure::kOutOfMemory},
    {"line too long", "* " + kLongLine + "\n"},
    {"format too long", "f B 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21\n"},
    {"shell command too long", "! " + std::string(100, 'e') + "\n"},
    {"not a screen item", "B\n"},
};

TEST(Failures, EveryFailureMessageIsRecordedWithItsKind) {
  for (const FailureCase& failure : kFailures) {
    SCOPED_TRACE(failure.words);
    Session session(failure.input);
    for (const auto& [name, text] : failure.files)
      session.host.files[name] = text;
    if (failure.before) failure.before(session);
    std::string shown = session.run();
    EXPECT_NE(shown.find(failure.words), std::string::npos) << shown;
    EXPECT_TRUE(session.state.console.failure_reported()) << shown;
    EXPECT_EQ(session.state.console.take_failure(), failure.kind) << shown;
  }
}

TEST(Failures, NoScreenTopicListingOrNoteOfASoundSessionCounts) {
  std::string commands =
      "f p c e+\nm 2 3 2\nrt {\n0 0 1\n1 1 2\n}\ntf test\ns 1\nci\nr 3 1\np\np 1\np0\nt\nt0\n"
      "l 1\nw 2 1\no 1\n0.5 0.5\nsw\nrw\nA\nC\nF\nM\nN\nP\nT\nW\n?\nh\nh f B\nh f i\nh f o\n"
      "h f p\n! true\n* a comment\nf c+\nf c-\nrw other\n";
  for (char topic = '1'; topic <= '8'; ++topic)
    commands += std::string("h") + topic + "\n";
  Session session(commands);
  session.host.files["test"] = "0 1 1\n1 0 2\n";
  // Another format letter and other layer sizes: the restore goes on after its notes.
  std::string other = "0x m 2 2 2\n";
  for (int weight = 0; weight < 40; ++weight)
    other += "0.5\n";
  session.host.files["other"] = other;
  std::string shown = session.run();
  EXPECT_NE(shown.find("note: weight format mismatch"), std::string::npos) << shown;
  EXPECT_NE(shown.find("note: weight file is for"), std::string::npos) << shown;
  EXPECT_FALSE(session.state.console.failure_reported()) << shown;
  EXPECT_EQ(session.state.console.take_failure(), Failure::kNone);
  for (const FailureCase& failure : kFailures)
    EXPECT_EQ(shown.find(failure.words), std::string::npos) << failure.words << "\n" << shown;
}

}  // namespace
}  // namespace qnet::testing
