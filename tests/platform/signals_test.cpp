// Signals as the system sends them to the real program.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "support/program_run.h"

namespace qnet::testing {
namespace {

namespace fs = std::filesystem;

// As ulimit -f 4 would set it; no core file either.
void limit_file_size() {
  struct rlimit size {};
  size.rlim_cur = size.rlim_max = 4096;
  setrlimit(RLIMIT_FSIZE, &size);
  struct rlimit core {};
  setrlimit(RLIMIT_CORE, &core);
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// A save beyond the limit fails as on a full disk, and the session goes on.
TEST(FileSizeLimit, ASaveBeyondItFailsAndTheSessionGoesOn) {
  fs::path dir = fs::temp_directory_path() / ("qnet-fsize-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ProgramRun run =
      run_program_in(dir, "m 30 30 30\nci\nsw big\nm 2 2\nsw small\nq\n", {}, limit_file_size);
  EXPECT_TRUE(run.exited_cleanly()) << run.status;
  EXPECT_NE(run.output.find("sw big\ncannot write: big\n"), std::string::npos) << run.output;
  // No temporary, and the small save made after it is whole.
  EXPECT_EQ(names_in(dir), (std::set<std::string>{".stdin", "small"}));
  EXPECT_EQ(run.output.find("cannot write: small"), std::string::npos) << run.output;
  if (!HasFailure()) fs::remove_all(dir);
}

// Ignoring SIGXFSZ is the program's own affair: a shell command gets it as
// from any shell.
TEST(FileSizeLimit, AShellCommandGetsTheSignalsAsUsual) {
  fs::path dir = fs::temp_directory_path() / ("qnet-fsize-shell-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ProgramRun run = run_program_in(dir, "! sh -c 'kill -s XFSZ $$'; echo ended $?\nq\n");
  EXPECT_TRUE(run.exited_cleanly()) << run.status;
  EXPECT_NE(run.output.find("ended " + std::to_string(128 + SIGXFSZ) + "\n"), std::string::npos)
      << run.output;
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace qnet::testing
