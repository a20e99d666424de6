// A real program started as a child of the test, for what only a running
// process shows: a signal from outside, a lock held by another run, the
// temporary file of a save in progress.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qnet::testing {

// The program on the arguments in the folder, its standard streams on
// /dev/null, with the signals as a program started from a terminal has them
// and no core file.
inline pid_t start_program(const std::filesystem::path& folder, const std::string& program,
                           const std::vector<std::string>& arguments) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
    ::signal(sig, SIG_DFL);
  struct rlimit no_core {};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (::chdir(folder.c_str()) != 0) ::_exit(126);
  int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd)
    ::dup2(null, fd);
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// The child's wait status once it has ended, or none if it is still running
// after that many milliseconds.
inline std::optional<int> ended_within(pid_t pid, int milliseconds) {
  int status = 0;
  for (int waited = 0; waited < milliseconds; ++waited) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

// A temporary of the shared file writer is in the folder.
inline bool holds_temporary(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".qnet-", 0) == 0) return true;
  }
  return false;
}

// Waits (a minute at most) until one appears.
inline void wait_for_temporary(const std::filesystem::path& folder) {
  for (int waited = 0; !holds_temporary(folder) && waited < 60000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace qnet::testing
