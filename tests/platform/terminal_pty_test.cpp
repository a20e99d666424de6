// The program at a real terminal: raw keys, one-key commands, line editing,
// "More?", Ctrl-C, and the terminal left as it was found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/pty_session.h"

namespace qnet::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPrompt = "[ACFMNPTW?!cefhlmopqrstw]? ";
const std::string kErase = "\b\b\b\b\b     \b\b\b\b\b";
// Output passes the terminal's own newline mapping: a line feed shows as CR LF.
const std::string kNewline = "\r\n";

// A scratch folder for the command files of one test.
class Scratch {
 public:
  Scratch() {
    path_ = fs::temp_directory_path() /
            ("qnet-pty-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Scratch() { fs::remove_all(path_); }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return (path_ / name).string();
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

TEST(TerminalSession, StartsInRawModeAndRestoresTheTerminalAfterQ) {
  PtySession session;
  struct termios before = session.terminal_settings();
  EXPECT_EQ(session.read_until(kPrompt), "no data file, stdin assumed" + kNewline + kPrompt);
  struct termios running = session.terminal_settings();
  EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(running.c_lflag & ISIG, 0u) << "Ctrl-C must still raise the signal";
  session.send("q\r");
  EXPECT_TRUE(PtySession::exited_cleanly(session.wait_exit()));
  EXPECT_EQ(session.take_output(), "q" + kNewline);
  expect_same_settings(before, session.terminal_settings());
}

}  // namespace
}  // namespace qnet::testing
