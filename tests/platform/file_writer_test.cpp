// The writer that every companion program uses, with its own signal
// handlers: a signal from outside that ends the program while a file is being
// written leaves the old file and no temporary, and ends it as the signal
// would; a file-size limit is a failed write.
#include "platform/file_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/disk_files.h"

namespace qnet {
namespace {

namespace fs = std::filesystem;

class FileWriterTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  std::string read(const std::string& name) const { return scratch_.read(name); }
  std::size_t file_count() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  testing::ScratchFolder scratch_;
  fs::path folder_{scratch_.path()};
};

// A child that starts writing the file "out" and, once its temporary holds
// text, waits for the signal that this test sends it.
TEST_F(FileWriterTest, ASignalFromOutsideLeavesTheOldFileAndEndsTheProgramAsItWould) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    std::ofstream(path("out")) << "old\n";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
      // As a program started from a terminal has them.
      ::signal(sig, SIG_DFL);
      struct rlimit no_core {};
      ::setrlimit(RLIMIT_CORE, &no_core);
      install_writer_signal_handlers();
      std::string error;
      auto file = FileWriter::open(path("out"), error);
      if (!file || !file->write(std::string(1 << 17, 'x')) || !file->flush()) ::_exit(1);
      char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      for (;;)
        ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(file_count(), 2u);  // the old file and the temporary
    ASSERT_EQ(::kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(read("out"), "old\n");
    EXPECT_EQ(file_count(), 1u);
  }
}

TEST_F(FileWriterTest, AFileSizeLimitIsAFailedWriteThatKeepsTheOldFile) {
  std::ofstream(path("out")) << "old\n";
  int status = 0;
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    install_writer_signal_handlers();
    struct rlimit small {
      4096, 4096
    };
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string why = write_whole_file(path("out"), std::string(1 << 17, 'x'));
    ::_exit(why == std::strerror(EFBIG) ? 0 : 1);
  }
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read("out"), "old\n");
  EXPECT_EQ(file_count(), 1u);
}

}  // namespace
}  // namespace qnet
