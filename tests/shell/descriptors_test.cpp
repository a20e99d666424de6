// The real program started with standard descriptors closed, as a careless
// parent may start it: no file it opens may take their place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/disk_files.h"
#include "support/program_run.h"

namespace qnet::testing {
namespace {

namespace fs = std::filesystem;

class ClosedDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qnet-fds-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "open");
    fs::create_directories(root_ / "closed");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(root_);
  }
  fs::path root_;
};

void close_output() {
  close(STDOUT_FILENO);
}
void close_errors() {
  close(STDERR_FILENO);
}

// Without standard output the copy file, then a save's temporary, would
// become it and take the screen's text.
TEST_F(ClosedDescriptors, NoFileTakesTheScreensPlace) {
  const std::string input = "f c +\nm 2 2\nci\nsw\nq\n";
  ProgramRun reference = run_program_in(root_ / "open", input);
  ProgramRun run = run_program_in(root_ / "closed", input, {}, close_output);
  EXPECT_TRUE(reference.exited_cleanly());
  EXPECT_TRUE(run.exited_cleanly());
  for (const char* file : {"copy", "weights"}) {
    EXPECT_EQ(read_disk_file(root_ / "closed" / file), read_disk_file(root_ / "open" / file))
        << file;
  }
}

// A shell command finds standard error open, as under any shell.
TEST_F(ClosedDescriptors, AShellCommandFindsStandardErrorOpen) {
  ProgramRun run = run_program_in(
      root_ / "closed", "! echo complaint >&2 && echo open || echo closed\nq\n", {}, close_errors);
  EXPECT_TRUE(run.exited_cleanly());
  EXPECT_NE(run.output.find("\nopen\n"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace qnet::testing
