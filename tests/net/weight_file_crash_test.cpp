// The real program killed at random moments while it saves weights over and
// over: the weight file is always one whole save, never a mixture or a stub.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "support/disk_files.h"

namespace {

namespace fs = std::filesystem;

using qnet::testing::read_disk_file;
using qnet::testing::write_disk_file;

// Starts the program in dir on the command file "saves", its output thrown away.
pid_t start_program(const fs::path& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  const char* argv[] = {QNET_BINARY, "saves", nullptr};
  pid_t pid = -1;
  int failed = posix_spawn(&pid, QNET_BINARY, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

void run_to_end(const fs::path& dir) {
  pid_t pid = start_program(dir);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A folder with the two weight sets the saves alternate between, and a
// command file that saves them over and over.
class WeightFileCrashTest : public ::testing::Test {
 protected:
  struct Tally {
    int second_found = 0;
    int temporaries_left = 0;
  };

  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qnet-crash-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // The sets come from a run that ends by itself. Both runs read a command
    // file named saves, so the headers agree.
    const std::string make = "m 300 300 10\n";
    write_disk_file(dir_ / "reference" / "saves",
                    make + "s 1\nci\nsw first\ns 2\nci\nsw second\nq\n");
    const auto start = std::chrono::steady_clock::now();
    run_to_end(dir_ / "reference");
    // How long this build takes to save both sets: the kills spread over
    // three times that at least, so that some come after a save of the
    // second set however slow the build is.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    longest_delay_ms_ = std::max(250, 3 * static_cast<int>(took.count()));
    first_ = read_disk_file(dir_ / "reference" / "first");
    second_ = read_disk_file(dir_ / "reference" / "second");
    ASSERT_EQ(std::count(first_.begin(), first_.end(), '\n'), 1 + 300 * 300 + 10 * 300);
    ASSERT_NE(first_, second_);
    std::string saves = make;
    for (int i = 0; i < 200; ++i)
      saves += "s 1\nci\nsw\ns 2\nci\nsw\n";
    write_disk_file(dir_ / "saves", saves + "q\n");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // Sends the signal at random moments of as many runs, each starting from
  // the first set on disk; the file must be one set or the other every time.
  Tally signal_saves(int signal, int runs, unsigned seed) {
    Tally tally;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_ms(0, longest_delay_ms_);
    for (int run = 0; run < runs; ++run) {
      write_disk_file(dir_ / "weights", first_);
      pid_t pid = start_program(dir_);
      EXPECT_GT(pid, 0);
      if (pid <= 0) return tally;
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
      ::kill(pid, signal);
      int status = 0;
      EXPECT_EQ(waitpid(pid, &status, 0), pid);
      // Ctrl-C leaves the command file for standard input, which has ended;
      // only before the handler is installed does it kill.
      bool died_early = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
      if (signal == SIGINT && !died_early) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run;
      }

      const std::string left = read_disk_file(dir_ / "weights");
      EXPECT_TRUE(left == first_ || left == second_)
          << "run " << run << ": " << left.size() << " bytes";
      if (left == second_) ++tally.second_found;
      // Anything but the folder's own files is a temporary.
      for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        if (name != "weights" && name != "saves" && name != "reference") {
          ++tally.temporaries_left;
          fs::remove(entry.path());
        }
      }
    }
    std::cout << "runs that found the second set: " << tally.second_found
              << ", that left a temporary: " << tally.temporaries_left << "\n";
    return tally;
  }

  fs::path dir_;
  int longest_delay_ms_ = 250;
  std::string first_;
  std::string second_;
};

TEST_F(WeightFileCrashTest, KilledSavesLeaveOneWholeFile) {
  // A killed save cannot remove its temporary; it never touches the target.
  // Some kill must come after a save of the second set, or no replacement
  // was put to the test.
  EXPECT_GT(signal_saves(SIGKILL, 30, 7).second_found, 0);
}

TEST_F(WeightFileCrashTest, InterruptedSavesLeaveOneWholeFileAndNoTemporary) {
  EXPECT_EQ(signal_saves(SIGINT, 15, 11).temporaries_left, 0);
}

TEST_F(WeightFileCrashTest, SavesEndedFromOutsideLeaveOneWholeFileAndNoTemporary) {
  // SIGQUIT would leave a core file, which is no temporary.
  struct rlimit core {};
  ::getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;
  ::setrlimit(RLIMIT_CORE, &core);
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    EXPECT_EQ(signal_saves(signal, 8, 13 + signal).temporaries_left, 0) << signal;
  }
}

}  // namespace
