// The real program copying the screen onto a full disk: /dev/full takes the
// copy file's place, as any disk that has run out of room would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/program_run.h"
#include "support/screen.h"

namespace qnet::testing {
namespace {

namespace fs = std::filesystem;

TEST(FullDisk, TheCopyFileStopsWithOneMessageAndTheSessionGoesOn) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const fs::path dir = fs::temp_directory_path() / ("qnet-full-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::create_symlink("/dev/full", dir / "copy");
  ProgramRun run = run_program_in(dir, "f c +\nm 2 2\nF\nq\n");
  EXPECT_TRUE(run.exited_cleanly()) << run.status;
  const std::string message = "cannot write: copy\n";
  EXPECT_NE(run.output.find("f c +\n" + message + kPrompt + "m 2 2\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find(message), run.output.rfind(message)) << run.output;
  EXPECT_NE(run.output.find("\nf c -"), std::string::npos) << run.output;
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace qnet::testing
