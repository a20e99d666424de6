// A batch run started at a terminal: it leaves the terminal's modes alone, and
// Ctrl-C ends it as it ends a program that does not catch it, so that the
// script that ran it stops too.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include "support/disk_files.h"
#include "support/pty_session.h"

namespace qnet::testing {
namespace {

class BatchAtATerminal : public AtATerminal {};

TEST_F(BatchAtATerminal, CtrlCEndsTheRunByTheSignal) {
  ScratchFolder folder;
  // The two patterns contradict each other, so the run goes on until stopped.
  std::string file = folder.write("long", "m 2 4 1\nrt {\n0 0 0\n0 0 1\n}\nci\nr 32767 1\n");
  PtySession session({"--batch", file}, folder.path());
  session.read_until("running . . .");
  struct termios running = session.terminal_settings();
  EXPECT_NE(running.c_lflag & ICANON, 0u) << "the terminal was put in raw mode";
  session.send("\x03");
  int status = session.wait_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "wait status " << status;
  expect_same_settings(session.initial_settings(), session.terminal_settings());
}

}  // namespace
}  // namespace qnet::testing
