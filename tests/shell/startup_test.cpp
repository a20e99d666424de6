// Start-up: the optional command file and Ctrl-C before the command loop has
// begun. The notice without a file and a file that cannot be opened are
// end-to-end cases.
#include <gtest/gtest.h>

#include "support/fakes.h"

namespace qnet::testing {
namespace {

TEST(StartUp, TheFileIsReadFirstAndFurtherArgumentsAreIgnored) {
  MemoryHost host;
  host.files["cmd"] = "n\n";
  host.files["other"] = "B\n";
  EXPECT_EQ(run_program_with(host, "q\n", {"cmd", "other"}),
            "unexpected text:  n\ntaking commands from stdin now\n" + kPrompt + "q\n");
}

TEST(StartUp, CtrlCWhileTheFileOpensLeavesTheKeyboard) {
  MemoryHost host;
  host.files["fifo"] = "B\n";
  host.interrupted_open = {"fifo"};
  // Nothing is printed for the interrupt, and the file is not read.
  EXPECT_EQ(run_program_with(host, "n\n", {"fifo"}),
            kPrompt + "n\nunexpected text:  n\n" + kPrompt + "\n");
}

TEST(StartUp, CtrlCWhileTheFileIsReadClosesIt) {
  MemoryHost host;
  host.files["cmd"] = "n\nB\n";
  host.read_faults["cmd"] = {.after = 2};
  EXPECT_EQ(run_program_with(host, "q\n", {"cmd"}), "unexpected text:  n\n" + kPrompt + "q\n");
}

}  // namespace
}  // namespace qnet::testing
