// The real program on a pseudo-terminal: what only a terminal shows (raw keys,
// one-key commands, "More?", Ctrl-C) is driven through the master side.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#ifndef QNET_BINARY
#define QNET_BINARY "qnet"
#endif

namespace qnet::testing {

class PtySession {
 public:
  // Only a safety net against a hang: no test measures how long anything takes.
  static constexpr std::chrono::seconds kTimeout{10};

  // Starts the program with args (argv[0] is added) in directory, with the
  // slave side as its controlling terminal and standard input, output and error.
  // Its environment is this one with the "NAME=value" entries of environment
  // in place (a NAME alone takes the variable away); QNET_HISTORY is empty
  // unless they name it, so that no test touches the history in the home folder.
  explicit PtySession(const std::vector<std::string>& args = {}, const std::string& directory = "",
                      const std::string& program = QNET_BINARY,
                      const std::vector<std::string>& environment = {});
  // As a job-control shell starts it: the program is the terminal's
  // foreground job, in a process group of its own below a session leader that
  // waits for it, so SIGTSTP really stops it.
  struct UnderJobControl {};
  explicit PtySession(UnderJobControl, const std::vector<std::string>& args = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // As typed: the bytes go to the terminal's input.
  void send(std::string_view bytes);
  // The terminal's size as a window that the user resized.
  void resize(unsigned short rows, unsigned short columns);

  // Waits until text has appeared in the output not yet taken; returns that
  // output up to and including text, which is then taken. On a timeout, or when
  // the program ends first, the test fails and what was shown is returned.
  std::string read_until(std::string_view text);
  // Everything shown since the last read_until or take_output.
  std::string take_output();

  // Waits for the program to end, reading what it still shows; the raw wait
  // status. On a timeout the test fails and the program is killed.
  int wait_exit();
  // Under job control: waits until the program has stopped; false on a timeout.
  bool wait_stopped();
  bool exited() const { return exited_; }
  // Sends the signal to the program, and only while it is one this session
  // started and has not yet reaped: never to a pid of 0 or below, which would
  // reach a whole process group or every process there is.
  void send_signal(int number);
  // The program's process, to watch in /proc while it runs; signals go
  // through send_signal.
  pid_t process_id() const { return job_ > 0 ? job_ : pid_; }

  // The terminal's settings as the program leaves them at this moment.
  struct termios terminal_settings() const;
  // The slave side, for a test that changes the settings as a shell would.
  int terminal() const { return slave_; }
  // The settings the terminal had before the program started.
  const struct termios& initial_settings() const { return initial_; }

  // A wait status that says "exited normally with status 0".
  static bool exited_cleanly(int status);

 private:
  // Reads what is waiting, waiting up to the deadline for something; false at
  // the deadline or when the program has ended and nothing more came.
  bool read_some(std::chrono::steady_clock::time_point deadline);
  void reap(bool block);
  void start(const std::vector<std::string>& args, const std::string& directory,
             const std::string& program, const std::vector<std::string>& environment,
             bool job_control);

  int master_ = -1;
  int slave_ = -1;
  struct termios initial_ {};
  // The child: the program itself, or under job control its session leader.
  pid_t pid_ = -1;
  // Under job control: the program, and where its leader reports its stops.
  pid_t job_ = -1;
  int reports_ = -1;
  bool exited_ = false;
  int status_ = 0;
  bool timed_out_ = false;
  std::string output_;
  std::size_t taken_ = 0;
};

// Why no pseudo-terminal can be opened here, or empty when one can; tried once.
const std::string& no_terminal_reason();

// The fixture of a test that drives the program through a pseudo-terminal:
// where none can be opened, as in a chroot without devpts, the test is
// skipped at once and says why, instead of failing on every timeout.
class AtATerminal : public ::testing::Test {
 protected:
  void SetUp() override;
};

// termios fields compared one by one, so a failure names the field.
void expect_same_settings(const struct termios& before, const struct termios& after);

}  // namespace qnet::testing
