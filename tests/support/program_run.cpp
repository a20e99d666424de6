/*
 * Runs the real program as a child with a file as its input and a pipe for its output, collects
 * the output until the pipe closes, then takes the wait status. Setup errors in the parent become
 * test failures; in the child they show as exit status 126, or 127 if exec fails.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/disk_files.h"

namespace qnet::testing {

bool ProgramRun::exited_cleanly() const {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ProgramRun run_program_in(const std::filesystem::path& directory, const std::string& input,
                          const std::vector<std::string>& args, void (*prepare)()) {
  ProgramRun run;
  const std::string input_file = (directory / ".stdin").string();
  write_disk_file(input_file, input);
  std::vector<std::string> words{QNET_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  int output[2];
  if (pipe(output) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(input_file.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(output[1], STDOUT_FILENO) < 0) _exit(126);
    close(in);
    close(output[0]);
    close(output[1]);
    if (chdir(directory.c_str()) != 0) _exit(126);
    // Comes after the redirections and chdir, so a limit or closed descriptor set here cannot
    // upset them.
    if (prepare != nullptr) prepare();
    execv(QNET_BINARY, argv.data());
    _exit(127);
  }
  // While the parent held this end, the read loop would never see the end of the output.
  close(output[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(output[0]);
    return run;
  }
  char buffer[4096];
  for (;;) {
    ssize_t got = read(output[0], buffer, sizeof buffer);
    if (got > 0) {
      run.output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(output[0]);
  // Waiting before the output is drained could hang: a child blocked on a full pipe never exits.
  waitpid(pid, &run.status, 0);
  return run;
}

}  // namespace qnet::testing
