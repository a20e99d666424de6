// A training run at a real terminal: keys pressed while it goes on are polled
// between passes, and Ctrl-C leaves it for the prompt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/disk_files.h"
#include "support/pty_session.h"
#include "support/screen.h"

namespace qnet::testing {
namespace {

namespace fs = std::filesystem;

// Output passes the terminal's own newline mapping.
const std::string kNewline = "\r\n";

// Sets up a run of some milliseconds a pass that can never be done: the first
// two patterns have the same inputs and different targets. No paging, so no
// "More?" waits for a key.
std::string setup_commands() {
  std::string text = "f P 0\nm 20 200 1\nrt {\n";
  for (int p = 0; p < 200; ++p) {
    for (int i = 0; i < 20; ++i)
      text += std::to_string((p / 2 * 7 + i * 3) % 11 / 10.0).substr(0, 3) + " ";
    text += std::to_string(p % 2) + "\n";
  }
  return text + "}\nci\n";
}

class RunAtTerminal : public AtATerminal {
 protected:
  RunAtTerminal()
      : folder_(fs::temp_directory_path() / ("qnet-run-pty-" + std::to_string(getpid()))) {
    write_disk_file(folder_ / "setup", setup_commands());
  }
  ~RunAtTerminal() override { fs::remove_all(folder_); }

  // Starts the program on the set-up and a long run, shown up to pass 2.
  void start_run(PtySession& session) {
    session.read_until("taking commands from stdin now" + kNewline + kPrompt);
    session.send("r 32767 1\r");
    session.read_until(kNewline + "    2 ");
  }

  // The pass count that p0 reports.
  static long reported_pass(PtySession& session) {
    session.send("p0\r");
    std::string shown = session.read_until(kPrompt);
    std::string echo = "p0" + kNewline;
    EXPECT_EQ(shown.substr(0, echo.size()), echo);
    EXPECT_NE(shown.find("(TOL)"), std::string::npos) << shown;
    return std::strtol(shown.c_str() + echo.size(), nullptr, 10);
  }

  fs::path folder_;
};

TEST_F(RunAtTerminal, EscapeStopsAfterThePassAndOtherKeysAreThrownAway) {
  PtySession session({"setup"}, folder_.string());
  start_run(session);
  session.send("z");
  // Passes go on after the key.
  std::string marker = kNewline + "   30 ";
  session.read_until(marker);
  session.send("\x1b");
  std::string rest = marker + session.read_until(kPrompt);
  // The run ends after a whole pass and its status line.
  ASSERT_GE(rest.size(), kNewline.size() + kPrompt.size());
  EXPECT_EQ(rest.substr(rest.size() - kNewline.size() - kPrompt.size()), kNewline + kPrompt);
  std::size_t last_line = rest.rfind(kNewline, rest.size() - kNewline.size() - kPrompt.size() - 1);
  long last_shown = std::strtol(rest.c_str() + last_line + kNewline.size(), nullptr, 10);
  EXPECT_GE(last_shown, 30);
  EXPECT_LT(last_shown, 32767);
  // The z was not left for the prompt, which would have read "zp0".
  EXPECT_EQ(reported_pass(session), last_shown);
  session.send("q\r");
  EXPECT_TRUE(PtySession::exited_cleanly(session.wait_exit()));
}

TEST_F(RunAtTerminal, CtrlCReturnsToThePromptAndTheProgramGoesOn) {
  PtySession session({"setup"}, folder_.string());
  start_run(session);
  struct termios running = session.terminal_settings();
  session.send("\x03");
  session.read_until(kPrompt);
  // The program goes on at the terminal as it had set it.
  expect_same_settings(running, session.terminal_settings());
  long passes = reported_pass(session);
  EXPECT_GE(passes, 2);
  EXPECT_LT(passes, 32767);
  session.send("q\r");
  EXPECT_TRUE(PtySession::exited_cleanly(session.wait_exit()));
}

}  // namespace
}  // namespace qnet::testing
