// Whole processes for the benchmarks that time programs from outside.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qnet::bench {

struct ProcessRun {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time, which a busy machine spares
  long peak_kib = 0;
  int status = -1;
};

// Runs the command in the folder, its standard output and error into out.txt
// and errors.txt; prepare, when given, runs in the child just before.
inline ProcessRun run_process(const std::filesystem::path& folder,
                              const std::vector<std::string>& command,
                              const std::string& input = "/dev/null", void (*prepare)() = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    if (!freopen(input.c_str(), "r", stdin) || !freopen("out.txt", "w", stdout) ||
        !freopen("errors.txt", "w", stderr)) {
      _exit(127);
    }
    if (prepare != nullptr) prepare();
    std::vector<char*> arguments;
    for (const std::string& word : command)
      arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);
    execv(arguments[0], arguments.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  ProcessRun result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peak_kib = usage.ru_maxrss;
  auto seconds_of = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  result.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qnet::bench
