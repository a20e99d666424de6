/*
 * Runs the program on the slave side of a pseudo-terminal while the test types and reads at the
 * master side. What the program shows gathers in output_, and taken_ marks how much of it the test
 * has been given. The end of the program is noticed by polling with reap, because the slave stays
 * open here and gives no hangup. Under job control a small leader process stands between: pid_ is
 * then the leader, job_ the program, and a pipe carries the job's pid and its stops.
 */
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace qnet::testing {
namespace {

// The session leader of a job-control session, a shell in miniature: it
// starts the program as the terminal's foreground job, reports the job's pid
// and each stop through reports, and ends as the job ends. Never returns.
[[noreturn]] void lead_job(const int reports[2], char* const argv[], char* const envp[],
                           const char* program) {
  // The job closes both ends of the report pipe, so once the leader ends the test reads end of
  // file there instead of waiting.
  pid_t job = fork();
  if (job == 0) {
    close(reports[0]);
    close(reports[1]);
    setpgid(0, 0);
    // Taking the terminal from the background would raise SIGTTOU.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpid());
    // An ignored signal stays ignored across exec, so the default has to be back before the
    // program starts.
    signal(SIGTTOU, SIG_DFL);
    execve(program, argv, envp);
    _exit(127);
  }
  close(reports[0]);
  // Either side may come first.
  setpgid(job, job);
  if (write(reports[1], &job, sizeof job) != static_cast<ssize_t>(sizeof job)) _exit(126);
  for (;;) {
    int status = 0;
    // WUNTRACED makes stops visible as well as the end. The leader never continues a stopped job;
    // that is left to the test, through send_signal.
    if (waitpid(job, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      _exit(126);
    }
    if (WIFSTOPPED(status)) {
      if (write(reports[1], "S", 1) != 1) _exit(126);
      continue;
    }
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    // Ends as the job ended, so the test sees its status.
    signal(WTERMSIG(status), SIG_DFL);
    kill(getpid(), WTERMSIG(status));
    _exit(126);
  }
}

std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::map<std::string, std::string> entries;
  // A name alone, without '=', takes the variable away.
  auto set = [&](const std::string& entry) {
    if (entry.find('=') == std::string::npos) {
      entries.erase(entry);
    } else {
      // The name ends at the first '=', so "A=b=c" sets A to "b=c". A later entry for the same
      // name replaces the earlier one.
      entries[entry.substr(0, entry.find('='))] = entry;
    }
  };
  for (char** entry = environ; *entry != nullptr; ++entry)
    set(*entry);
  set("QNET_HISTORY=");
  // Applied last, so a test can override both the inherited variables and the QNET_HISTORY entry
  // set above.
  for (const std::string& change : changes)
    set(change);
  std::vector<std::string> result;
  for (const auto& [name, entry] : entries)
    result.push_back(entry);
  return result;
}

}  // namespace

PtySession::PtySession(const std::vector<std::string>& args, const std::string& directory,
                       const std::string& program, const std::vector<std::string>& environment) {
  start(args, directory, program, environment, false);
}

PtySession::PtySession(UnderJobControl, const std::vector<std::string>& args) {
  start(args, "", QNET_BINARY, {}, true);
}

void PtySession::start(const std::vector<std::string>& args, const std::string& directory,
                       const std::string& program, const std::vector<std::string>& environment,
                       bool job_control) {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return;
  }
  // Read before the fork: the program may change them at once.
  initial_ = terminal_settings();
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  // The strings behind argv and envp are built before the fork, since allocating in the child
  // would not be async-signal-safe. The pointers lead into words and entries, which must stay
  // unchanged until exec.
  std::vector<std::string> entries = environment_with(environment);
  std::vector<char*> envp;
  for (std::string& entry : entries)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  int reports[2] = {-1, -1};
  if (job_control && pipe(reports) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec.
    setsid();
    // The new session has no controlling terminal yet, so its leader can take the slave as one.
    // Without this, Ctrl-C typed at the master would not become a signal for the program.
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
    dup2(slave_, STDERR_FILENO);
    close(master_);
    close(slave_);
    if (job_control) lead_job(reports, argv.data(), envp.data(), program.c_str());
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  if (job_control) {
    // With the parent's write end closed, the read below returns short if the leader dies before
    // reporting, rather than blocking forever. The pid must be read here, ahead of the stop
    // reports that wait_stopped takes from the same pipe.
    close(reports[1]);
    reports_ = reports[0];
    if (read(reports_, &job_, sizeof job_) != static_cast<ssize_t>(sizeof job_)) {
      ADD_FAILURE() << "the job was not started";
      job_ = -1;
    }
  }
  // The slave stays open here too, so its settings can be read after the end.
}

bool PtySession::wait_stopped() {
  if (reports_ < 0) {
    ADD_FAILURE() << "no job was started";
    return false;
  }
  struct pollfd wanted {};
  wanted.fd = reports_;
  wanted.events = POLLIN;
  char report = 0;
  // Stops queue in the pipe, so one that came before this call still counts, and each call uses up
  // one. If the program ends instead, the pipe closes and the call fails without waiting out the
  // timeout.
  int ready = poll(&wanted, 1, static_cast<int>(kTimeout.count() * 1000));
  if (ready > 0 && read(reports_, &report, 1) == 1 && report == 'S') return true;
  ADD_FAILURE() << "the program did not stop";
  return false;
}

PtySession::~PtySession() {
  if (pid_ > 0 && !exited_) {
    // Killing the leader alone could leave the job running, so the job goes first. SIGKILL also
    // ends a stopped process, so the blocking reap can finish.
    if (job_ > 0) kill(job_, SIGKILL);
    kill(pid_, SIGKILL);
    reap(true);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (reports_ >= 0) close(reports_);
}

void PtySession::send_signal(int number) {
  pid_t program = job_ > 0 ? job_ : pid_;
  // Once the child has been reaped its pid may belong to another process, so nothing is sent after
  // that.
  if (program > 0 && !exited_) ::kill(program, number);
}

void PtySession::send(std::string_view bytes) {
  if (master_ < 0) return;
  while (!bytes.empty()) {
    // The terminal may accept only part of the bytes; the loop sends the rest.
    ssize_t done = write(master_, bytes.data(), bytes.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "writing to the terminal: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
}

void PtySession::resize(unsigned short rows, unsigned short columns) {
  struct winsize size {};
  size.ws_row = rows;
  size.ws_col = columns;
  // A changed size also makes the kernel send SIGWINCH to the terminal's foreground process group.
  if (ioctl(master_, TIOCSWINSZ, &size) != 0)
    ADD_FAILURE() << "TIOCSWINSZ: " << std::strerror(errno);
}

void PtySession::reap(bool block) {
  // A child can be waited for only once; afterwards status_ keeps its result. Under job control
  // that is the leader's status, which copies the job's.
  if (exited_ || pid_ <= 0) return;
  pid_t got = waitpid(pid_, &status_, block ? 0 : WNOHANG);
  if (got == pid_) exited_ = true;
}

// Returns true as soon as anything was added to output_, and false at the deadline or when the
// program has ended and nothing is left to read.
bool PtySession::read_some(std::chrono::steady_clock::time_point deadline) {
  // Nothing was started: there is nothing to wait for.
  if (master_ < 0 || pid_ <= 0) return false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Short waits, so that the end of the program is noticed even though the
    // slave side stays open here.
    struct pollfd wanted {};
    wanted.fd = master_;
    wanted.events = POLLIN;
    // With 120 ms left the waits are at most 50, 50 and 20 ms, with a check for the program's end
    // after each.
    int ready = poll(&wanted, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    if (ready > 0 && (wanted.revents & POLLIN) != 0) {
      char buffer[4096];
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got > 0) {
        output_.append(buffer, static_cast<std::size_t>(got));
        return true;
      }
    }
    // Tested before reap on purpose: the pass that discovers the end must loop once more to
    // collect the last output.
    if (exited_) return false;
    // Once it has ended, one more pass takes what it wrote last.
    reap(false);
  }
}

std::string PtySession::read_until(std::string_view text) {
  auto deadline = std::chrono::steady_clock::now() + kTimeout;
  for (;;) {
    // Searches everything not yet taken, so text split over several reads is still found. With
    // "abc> def" waiting, read_until("> ") returns "abc> " and leaves "def" for the next call.
    std::size_t found = output_.find(text, taken_);
    if (found != std::string::npos) {
      std::size_t end = found + text.size();
      std::string part = output_.substr(taken_, end - taken_);
      taken_ = end;
      return part;
    }
    // After one timeout the rest of the test would only wait again.
    if (timed_out_ || !read_some(deadline)) break;
  }
  timed_out_ = true;
  std::string part = take_output();
  ADD_FAILURE() << "never shown: \"" << text << "\"\nshown instead: \"" << part << "\""
                << (exited_ ? " (the program had ended)" : "");
  return part;
}

std::string PtySession::take_output() {
  std::string part = output_.substr(taken_);
  taken_ = output_.size();
  return part;
}

int PtySession::wait_exit() {
  if (master_ < 0 || pid_ <= 0) return status_;
  auto deadline = std::chrono::steady_clock::now() + kTimeout;
  // Reading while waiting keeps the terminal's buffer from filling up, which would block the
  // program before it could end. The text stays in output_ for take_output.
  while (!exited_ && std::chrono::steady_clock::now() < deadline)
    read_some(deadline);
  if (!exited_ && pid_ > 0) {
    ADD_FAILURE() << "the program did not end; shown: \"" << take_output() << "\"";
    if (job_ > 0) kill(job_, SIGKILL);
    kill(pid_, SIGKILL);
    reap(true);
  }
  while (read_some(deadline)) {
  }
  return status_;
}

struct termios PtySession::terminal_settings() const {
  struct termios settings {};
  if (tcgetattr(slave_, &settings) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return settings;
}

bool PtySession::exited_cleanly(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::string& no_terminal_reason() {
  // Tried once per process; an empty reason means that a pseudo-terminal can be opened.
  static const std::string reason = [] {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
      return "no pseudo-terminal can be opened here (openpty: " +
             std::string(std::strerror(errno)) + ")";
    close(master);
    close(slave);
    return std::string();
  }();
  return reason;
}

void AtATerminal::SetUp() {
  // A machine without pseudo-terminals skips these tests instead of failing them.
  if (!no_terminal_reason().empty()) GTEST_SKIP() << no_terminal_reason();
}

void expect_same_settings(const struct termios& before, const struct termios& after) {
  // Compared field by field, so a failure names the setting the program did not restore.
  EXPECT_EQ(before.c_iflag, after.c_iflag) << "c_iflag";
  EXPECT_EQ(before.c_oflag, after.c_oflag) << "c_oflag";
  EXPECT_EQ(before.c_cflag, after.c_cflag) << "c_cflag";
  EXPECT_EQ(before.c_lflag, after.c_lflag) << "c_lflag";
  for (std::size_t i = 0; i < NCCS; ++i) {
    EXPECT_EQ(before.c_cc[i], after.c_cc[i]) << "c_cc[" << i << "]";
  }
  EXPECT_EQ(cfgetispeed(&before), cfgetispeed(&after)) << "input speed";
  EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after)) << "output speed";
}

}  // namespace qnet::testing
