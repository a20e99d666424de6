// The program at a real terminal: raw keys, one-key commands, line editing,
// "More?", Ctrl-C, and the terminal left as it was found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/disk_files.h"
#include "support/pty_session.h"
#include "support/screen.h"

namespace qnet::testing {
namespace {

namespace fs = std::filesystem;

// Output passes the terminal's own newline mapping: a line feed shows as CR LF.
const std::string kNewline = "\r\n";

std::string lines(int count, const std::string& line) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += line;
  return text;
}

// q typed at the prompt ends the program with status 0.
void quit(PtySession& session) {
  session.send("q\r");
  EXPECT_TRUE(PtySession::exited_cleanly(session.wait_exit()));
}

class TerminalSession : public AtATerminal {};

TEST_F(TerminalSession, StartsInRawModeAndRestoresTheTerminalAfterQ) {
  PtySession session;
  struct termios before = session.initial_settings();
  EXPECT_EQ(session.read_until(kPrompt), "no data file, stdin assumed" + kNewline + kPrompt);
  struct termios running = session.terminal_settings();
  EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(running.c_lflag & ISIG, 0u) << "Ctrl-C must still raise the signal";
  quit(session);
  EXPECT_EQ(session.take_output(), "q" + kNewline);
  expect_same_settings(before, session.terminal_settings());
}

TEST_F(TerminalSession, FirstKeysActAtOnce) {
  struct OneKey {
    std::string key;
    std::string shown;  // the echoed line and what the command prints
  };
  const OneKey cases[] = {
      {"B", "B" + kNewline + "not a screen item" + kNewline},
      {"\x02", "b" + kNewline + "unexpected text:  b" + kNewline},
      {"\t", "i" + kNewline + "unexpected text:  i" + kNewline},
      {"\r", "^M" + kNewline + "unexpected text:  \r" + kNewline},
      // The terminal's erase key (DEL here) is the reader's Backspace.
      {"\x7f", "^H" + kNewline + "unexpected text:  \b" + kNewline},
      {"\b", "^H" + kNewline + "unexpected text:  \b" + kNewline},
      {"@", "@" + kNewline + "unexpected text:  @" + kNewline},
      // Ctrl-Z is a key here, not a suspend.
      {"\x1a", "^Z" + kNewline + "unexpected text:  \x1a" + kNewline},
  };
  PtySession session;
  session.read_until(kPrompt);
  for (const OneKey& one : cases) {
    session.send(one.key);
    EXPECT_EQ(session.read_until(kPrompt), one.shown + kPrompt) << "key code " << int(one.key[0]);
  }
  // What these commands print belongs to them; the key alone makes the line.
  for (const std::string key : {"?", "\x12"}) {
    session.send(key);
    std::string shown = session.read_until(kPrompt);
    std::string line = key == "?" ? "?" : "r";
    EXPECT_EQ(shown.substr(0, line.size() + kNewline.size()), line + kNewline);
  }
  quit(session);
}

TEST_F(TerminalSession, LinesAreEditedWithBackspace) {
  PtySession session;
  session.read_until(kPrompt);
  // A first key that is no one-key command starts a line; Backspace can then
  // take it away, erasing it, and a Backspace on the empty line shows nothing.
  session.send("xy\x7f\x7f\x7fn\r");
  EXPECT_EQ(session.read_until(kPrompt),
            "xy\b \b\b \bn" + kNewline + "unexpected text:  n" + kNewline + kPrompt);
  session.send("m 4 3 2\r");
  EXPECT_EQ(session.read_until(kPrompt), "m 4 3 2" + kNewline + kPrompt);
  // At the keyboard a complaint does not name the command.
  session.send("l 9\r");
  EXPECT_EQ(session.read_until(kPrompt),
            "l 9" + kNewline + "out of range value: 9" + kNewline + kPrompt);
  quit(session);
}

TEST_F(TerminalSession, MoreIsAnsweredByEveryKey) {
  ScratchFolder scratch;
  const std::string line = "unexpected text:  n" + kNewline;
  std::string file = scratch.write("many", lines(150, "n\n"));
  PtySession session({file});
  // Output of a command file is paged as one stream.
  EXPECT_EQ(session.read_until("More?"), lines(24, line) + "More?");
  session.send(" ");
  EXPECT_EQ(session.read_until("More?"), kMoreErase + lines(24, line) + "More?");
  session.send("\r");
  EXPECT_EQ(session.read_until("More?"), kMoreErase + lines(1, line) + "More?");
  session.send("\x04");
  EXPECT_EQ(session.read_until("More?"), kMoreErase + lines(12, line) + "More?");
  // A capital Q is just another key: a full page.
  session.send("Q");
  EXPECT_EQ(session.read_until("More?"), kMoreErase + lines(24, line) + "More?");
  // q drops only the rest of a message (nothing here); the next prompt comes
  // after a further full page.
  session.send("q");
  EXPECT_EQ(session.read_until("More?"), kMoreErase + lines(24, line) + "More?");
  session.send("c");
  EXPECT_EQ(session.read_until(kPrompt),
            kMoreErase + lines(41, line) + "taking commands from stdin now" + kNewline + kPrompt);
  quit(session);
}

// The new prompt starts on a fresh line of the screen: the cursor stood after
// the old prompt, or after what was typed.
TEST_F(TerminalSession, CtrlCAtThePromptStartsAFreshLine) {
  PtySession session;
  struct termios before = session.initial_settings();
  session.read_until(kPrompt);
  session.send("\x03");
  EXPECT_EQ(session.read_until(kPrompt), kNewline + kPrompt);
  // A line being typed is abandoned.
  session.send("ab");
  EXPECT_EQ(session.read_until("ab"), "ab");
  session.send("\x03");
  EXPECT_EQ(session.read_until(kPrompt), kNewline + kPrompt);
  session.send("n\r");
  EXPECT_EQ(session.read_until(kPrompt),
            "n" + kNewline + "unexpected text:  n" + kNewline + kPrompt);
  quit(session);
  expect_same_settings(before, session.terminal_settings());
}

TEST_F(TerminalSession, CtrlCAtMoreClosesTheCommandFile) {
  ScratchFolder scratch;
  std::string file = scratch.write("many", lines(150, "n\n"));
  PtySession session({file});
  session.read_until("More?");
  session.send("\x03");
  // No erase after an interrupted key wait, no message: the prompt, on the
  // line after "More?".
  EXPECT_EQ(session.read_until(kPrompt), kNewline + kPrompt);
  quit(session);
}

// The command file is a FIFO that the test writes: the program waits on it
// for as long as the test likes, so Ctrl-C surely comes during the file.
TEST_F(TerminalSession, CtrlCWhileACommandFileWaitsClosesIt) {
  ScratchFolder scratch;
  std::string fifo = scratch.path() + "/commands";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PtySession session({fifo});
  int writer = -1;
  // The program's open for reading is the partner this open waits for.
  auto deadline = std::chrono::steady_clock::now() + PtySession::kTimeout;
  while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
    writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) usleep(10000);
  }
  ASSERT_GE(writer, 0) << "the program never opened its command file";
  std::string first = "n\n";
  ASSERT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  EXPECT_EQ(session.read_until("unexpected text:  n" + kNewline), "unexpected text:  n" + kNewline);
  session.send("\x03");
  // Nothing is printed, in particular not "taking commands from stdin now",
  // nor a line feed where the cursor already stands at the start of a line.
  EXPECT_EQ(session.read_until(kPrompt), kPrompt);
  quit(session);
  close(writer);
}

TEST_F(TerminalSession, ShellCommandGetsTheTerminalAsItWas) {
  PtySession session;
  session.read_until(kPrompt);
  // stty lists -icanon only for a terminal left in raw mode.
  session.send("! stty -a | grep -c -- -icanon\r");
  EXPECT_EQ(session.read_until(kPrompt),
            "! stty -a | grep -c -- -icanon" + kNewline + "0" + kNewline + kPrompt);
  EXPECT_EQ(session.terminal_settings().c_lflag & ICANON, 0u) << "raw again after the command";
  quit(session);
}

// The copy file is flushed at every prompt: a session killed outright keeps
// its transcript up to the last command.
TEST_F(TerminalSession, KilledSessionKeepsItsTranscript) {
  ScratchFolder scratch;
  PtySession session({}, scratch.path());
  session.read_until(kPrompt);
  session.send("f c +\r");
  session.read_until(kPrompt);
  session.send("m 2 2\r");
  session.read_until(kPrompt);
  session.send("c\r");
  session.read_until(kPrompt);
  session.send_signal(SIGKILL);
  session.wait_exit();
  std::ifstream copy(fs::path(scratch.path()) / "copy", std::ios::binary);
  std::string transcript((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
  EXPECT_EQ(transcript, kPrompt + "m 2 2\n" + kPrompt + "c\nseed = 0\n" + kPrompt);
}

// Every way the program can be ended from outside leaves the terminal exactly
// as it was before the program started.
class EndedBySignal : public AtATerminal, public ::testing::WithParamInterface<int> {};

TEST_P(EndedBySignal, RestoresTheTerminal) {
  PtySession session;
  struct termios before = session.initial_settings();
  session.read_until(kPrompt);
  EXPECT_EQ(session.terminal_settings().c_lflag & ICANON, 0u) << "raw while it runs";
  session.send_signal(GetParam());
  int status = session.wait_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
  expect_same_settings(before, session.terminal_settings());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGPIPE, SIGSEGV, SIGABRT, SIGBUS,
                                           SIGFPE, SIGILL),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// After Ctrl-C the program goes on, and the terminal stays as the program set it.
TEST_F(TerminalSession, CtrlCKeepsTheTerminalRaw) {
  ScratchFolder scratch;
  // A command file long enough to page.
  std::string file = scratch.write("many", lines(150, "n\n"));
  PtySession session({file});
  session.read_until("More?");
  struct termios running = session.terminal_settings();
  EXPECT_EQ(running.c_lflag & ICANON, 0u);
  session.send("\x03");
  session.read_until(kPrompt);
  expect_same_settings(running, session.terminal_settings());
  session.send("\x03");
  session.read_until(kPrompt);
  expect_same_settings(running, session.terminal_settings());
  quit(session);
}

// The program says nothing when it takes raw mode again: the terminal's
// settings are the only sign, so they are watched until they change.
bool turns_raw(const PtySession& session) {
  auto deadline = std::chrono::steady_clock::now() + PtySession::kTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if ((session.terminal_settings().c_lflag & ICANON) == 0) return true;
    usleep(5000);
  }
  return false;
}

// Stopped from outside (kill -TSTP), the program gives the terminal back as
// it found it before it stops; continued after a shell had the terminal, it
// takes raw mode again without redrawing anything, and typing goes on.
TEST_F(TerminalSession, StopAndContinueHandTheTerminalBackAndForth) {
  for (int stop : {SIGTSTP, SIGSTOP}) {
    PtySession session(PtySession::UnderJobControl{});
    struct termios before = session.initial_settings();
    session.read_until(kPrompt);
    struct termios running = session.terminal_settings();
    session.send_signal(stop);
    ASSERT_TRUE(session.wait_stopped()) << sigabbrev_np(stop);
    // SIGSTOP cannot be caught: only SIGTSTP lets the program tidy up.
    if (stop == SIGTSTP) expect_same_settings(before, session.terminal_settings());
    // The shell takes the terminal in its own mode meanwhile, then fg.
    struct termios shell = before;
    ASSERT_EQ(tcsetattr(session.terminal(), TCSANOW, &shell), 0);
    session.send_signal(SIGCONT);
    ASSERT_TRUE(turns_raw(session)) << sigabbrev_np(stop);
    expect_same_settings(running, session.terminal_settings());
    EXPECT_EQ(session.take_output(), "") << sigabbrev_np(stop);
    session.send("B");
    EXPECT_EQ(session.read_until(kPrompt),
              "B" + kNewline + "not a screen item" + kNewline + kPrompt);
    quit(session);
    expect_same_settings(before, session.terminal_settings());
  }
}

}  // namespace
}  // namespace qnet::testing
