// The real program killed at random moments while it saves weights over and
// over: the weight file is always one whole save, never a mixture or a stub.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(WeightFileCrashTest, KilledSavesLeaveOneWholeFile) {
  fs::path dir = fs::temp_directory_path() / ("qnet-crash-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "reference");

  // The two weight sets, from a run that ends by itself. Both runs read a
  // command file named saves, so the headers agree.
  const std::string make = "m 300 300 10\n";
  write_disk_file(dir / "reference" / "saves", make + "s 1\nci\nsw first\ns 2\nci\nsw second\nq\n");
  run_to_end(dir / "reference");
  const std::string first = read_disk_file(dir / "reference" / "first");
  const std::string second = read_disk_file(dir / "reference" / "second");
  ASSERT_EQ(std::count(first.begin(), first.end(), '\n'), 1 + 300 * 300 + 10 * 300);
  ASSERT_NE(first, second);

  std::string saves = make;
  for (int i = 0; i < 200; ++i)
    saves += "s 1\nci\nsw\ns 2\nci\nsw\n";
  write_disk_file(dir / "saves", saves + "q\n");

  std::mt19937 random(7);
  std::uniform_int_distribution<int> delay_ms(0, 250);
  int seen_second = 0;
  int left_temporaries = 0;
  for (int kill_number = 0; kill_number < 30; ++kill_number) {
    write_disk_file(dir / "weights", first);
    pid_t pid = start_program(dir);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    const std::string left = read_disk_file(dir / "weights");
    EXPECT_TRUE(left == first || left == second)
        << "kill " << kill_number << ": " << left.size() << " bytes";
    if (left == second) ++seen_second;
    // A killed save cannot remove its temporary; it never touches the target.
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename().string().rfind("weights.", 0) == 0) {
        ++left_temporaries;
        fs::remove(entry.path());
      }
    }
  }
  std::cout << "kills that found the second set: " << seen_second
            << ", that left a temporary: " << left_temporaries << "\n";
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

}  // namespace
