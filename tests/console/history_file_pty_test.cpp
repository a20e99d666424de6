// The history file as sessions at real terminals save it: two that quit
// together while a third saves, signals while a save waits for the lock, a
// FIFO, and names that cannot be written.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/disk_files.h"
#include "support/pty_session.h"
#include "support/screen.h"

namespace qnet::testing {
namespace {

const std::string kNewline = "\r\n";

class HistoryFile : public AtATerminal {};

// Holds the lock that every save takes, on the file the name leads to now.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string proc_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Until the condition holds; a safety net of some seconds, never a measure.
template <typename Condition>
bool eventually(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + PtySession::kTimeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The kernel lists a process that waits for a lock as "-> FLOCK ... PID".
bool waits_for_lock(pid_t pid) {
  std::string locks = proc_file("/proc/locks");
  std::string waiting = std::to_string(pid);
  waiting.insert(0, 1, ' ');
  waiting.push_back(' ');
  for (std::size_t at = locks.find("->"); at != std::string::npos; at = locks.find("->", at + 1)) {
    std::size_t end = locks.find('\n', at);
    if (locks.substr(at, end - at).find(waiting) != std::string::npos) return true;
  }
  return false;
}

bool waits_for_fifo_reader(pid_t pid) {
  return proc_file("/proc/" + std::to_string(pid) + "/wchan") == "wait_for_partner";
}

std::vector<std::string> history_named(const std::string& path) {
  return {"QNET_HISTORY=" + path};
}

// Types the lines and q; returns once q has been taken.
void type_and_quit(PtySession& session, const std::vector<std::string>& lines) {
  session.read_until(kPrompt);
  for (const std::string& line : lines) {
    session.send(line + "\r");
    session.read_until(kPrompt);
  }
  session.send("q\r");
  session.read_until("q" + kNewline);
}

std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST_F(HistoryFile, SessionsThatQuitTogetherKeepEveryonesLines) {
  ScratchFolder folder;
  const std::string history = folder.write("history", "n old\n");
  PtySession first({}, folder.path(), QNET_BINARY, history_named(history));
  PtySession second({}, folder.path(), QNET_BINARY, history_named(history));
  {
    HeldLock lock(history);
    type_and_quit(first, {"n first"});
    type_and_quit(second, {"n second"});
    ASSERT_TRUE(eventually(
        [&] { return waits_for_lock(first.process_id()) && waits_for_lock(second.process_id()); }));
    // A third session saves while they wait: a new file renamed over the
    // old one, as every save does.
    folder.write("history.new", folder.read("history") + "n third\n");
    std::filesystem::rename(folder.path() + "/history.new", history);
  }
  EXPECT_TRUE(PtySession::exited_cleanly(first.wait_exit()));
  EXPECT_TRUE(PtySession::exited_cleanly(second.wait_exit()));
  const std::string text = folder.read("history");
  EXPECT_TRUE(text == "n old\nn third\nn first\nq\nn second\nq\n" ||
              text == "n old\nn third\nn second\nq\nn first\nq\n")
      << text;
  EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{"history"});
}

TEST_F(HistoryFile, ASignalWhileTheSaveWaitsLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    // 0 for Ctrl-C at the terminal.
    int signal;
  };
  const Case cases[] = {{"Ctrl-C", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const std::string history = folder.write("history", "n old\n");
    PtySession session({}, folder.path(), QNET_BINARY, history_named(history));
    HeldLock lock(history);
    type_and_quit(session, {"n new"});
    ASSERT_TRUE(eventually([&] { return waits_for_lock(session.process_id()); }));
    if (c.signal == 0) {
      session.send("\x03");
    } else {
      session.send_signal(c.signal);
    }
    int status = session.wait_exit();
    // Ctrl-C gives the save up and the program ends as it was ending, after
    // q; another signal ends it as that signal does.
    if (c.signal == 0) {
      EXPECT_TRUE(PtySession::exited_cleanly(status)) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    }
    lock.release();
    EXPECT_EQ(folder.read("history"), "n old\n");
    EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{"history"});
  }
}

TEST_F(HistoryFile, AFifoIsNeverReadAndIsWrittenInPlace) {
  ScratchFolder folder;
  const std::string fifo = folder.path() + "/history";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    // Nobody reads it: the session starts without waiting for a writer, and
    // Ctrl-C ends the wait for a reader as the program was ending.
    PtySession session({}, folder.path(), QNET_BINARY, history_named(fifo));
    type_and_quit(session, {"n lost"});
    ASSERT_TRUE(eventually([&] { return waits_for_fifo_reader(session.process_id()); }));
    session.send("\x03");
    EXPECT_TRUE(PtySession::exited_cleanly(session.wait_exit()));
  }
  {
    PtySession session({}, folder.path(), QNET_BINARY, history_named(fifo));
    type_and_quit(session, {"n kept"});
    int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    EXPECT_EQ(text, "n kept\nq\n");
    EXPECT_TRUE(PtySession::exited_cleanly(session.wait_exit()));
  }
  struct stat info {};
  ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(HistoryFile, OneWarningAtTheEndWhenItCannotBeWritten) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder.path() + "/folder");
  struct Case {
    std::string name;
    std::string reason;
  };
  const Case cases[] = {
      {folder.path() + "/folder", "Is a directory"},
      {folder.path() + "/missing/history", "No such file or directory"},
  };
  for (const Case& c : cases) {
    PtySession session({}, folder.path(), QNET_BINARY, history_named(c.name));
    type_and_quit(session, {"n one", "n two"});
    EXPECT_TRUE(PtySession::exited_cleanly(session.wait_exit()));
    EXPECT_EQ(session.take_output(), "qnet: cannot write the history file " + c.name + " (" +
                                         c.reason + "): this session's lines are not kept" +
                                         kNewline);
  }
}

}  // namespace
}  // namespace qnet::testing
