// A scratch folder of its own for each test of qnet-prep, and the real
// programs run in it.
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

struct Outcome {
  int status = -1;
  std::string out;
  std::string errors;
};

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      c = c == '/' ? '_' : c;
    folder_ = std::filesystem::temp_directory_path() /
              ("qnet-prep-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove_all(folder_);
  }

  // Runs a program in the folder; arguments are passed to the shell as given.
  Outcome run(const std::string& program, const std::string& arguments) {
    return shell("'" + program + "' " + arguments);
  }
  // A command line of the shell in the folder, in a shell of its own.
  Outcome shell(const std::string& line) {
    std::string command =
        "cd '" + folder_.string() + "' && (" + line + ") < /dev/null > .out 2> .errors";
    int status = std::system(command.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = qnet::testing::read_disk_file(folder_ / ".out");
    outcome.errors = qnet::testing::read_disk_file(folder_ / ".errors");
    std::filesystem::remove(folder_ / ".out");
    std::filesystem::remove(folder_ / ".errors");
    return outcome;
  }
  Outcome prep(const std::string& arguments) { return run(QNET_PREP_BINARY, arguments); }

  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_))
      if (entry.is_regular_file())
        names.insert(std::filesystem::relative(entry.path(), folder_).string());
    return names;
  }

  std::filesystem::path folder_;
};

}  // namespace qnet::prep
