// A scratch folder of a test's own, and the real programs run in it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "support/disk_files.h"

namespace qnet::prep {

namespace fs = std::filesystem;

// Gives a test an empty folder under the system's temporary path and runs programs there through
// the shell. SetUp makes folder_, run changes into it and gathers status and output into an
// Outcome, and files lists what is left. run deletes its two capture files before returning, so
// files does not list them.
struct Outcome {
  int status = -1;
  std::string out;
  std::string errors;
};

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Parameterised test names contain a slash, which would make nested folders.
    for (char& c : name)
      c = c == '/' ? '_' : c;
    folder_ = fs::temp_directory_path() / ("qnet-prep-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folder_);
  }

  // Runs a program in the folder; arguments are passed to the shell as given.
  Outcome run(const std::string& program, const std::string& arguments) {
    std::string command = "cd '" + folder_.string() + "' && '" + program + "' " + arguments +
                          " < /dev/null > .out 2> .errors";
    int status = std::system(command.c_str());
    Outcome outcome;
    // A program killed by a signal usually shows as 128 plus its number; -1 means the shell itself
    // did not exit normally.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = qnet::testing::read_disk_file(folder_ / ".out");
    outcome.errors = qnet::testing::read_disk_file(folder_ / ".errors");
    fs::remove(folder_ / ".out");
    fs::remove(folder_ / ".errors");
    return outcome;
  }
  Outcome prep(const std::string& arguments) { return run(QNET_PREP_BINARY, arguments); }

  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder_))
      if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), folder_).string());
    return names;
  }

  fs::path folder_;
};

}  // namespace qnet::prep
