// A scratch folder of a test's own in which the real programs run through
// the shell, with their exit status and what they wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <string>

#include "support/disk_files.h"

namespace qnet::testing {

struct Outcome {
  int status = -1;
  std::string out;
  std::string errors;
};

// A command line that a program must refuse, with the files it finds.
struct FailureCase {
  const char* what;
  std::map<std::string, std::string> files;
  std::string arguments;
  int status;
  std::string errors;  // the whole of standard error, or its first line for a usage error
};

// Nothing on standard output, the status, and the complaint (a usage error's
// first line, then the usage of program).
inline void expect_complaint(const Outcome& outcome, const FailureCase& c,
                             const std::string& program) {
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.out, "");
  if (c.status == 2) {
    EXPECT_EQ(outcome.errors.substr(0, outcome.errors.find('\n') + 1), c.errors);
    EXPECT_NE(outcome.errors.find("usage: " + program), std::string::npos);
  } else {
    EXPECT_EQ(outcome.errors, c.errors);
  }
}

class ProgramFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      c = c == '/' ? '_' : c;
    folder_ = std::filesystem::temp_directory_path() /
              ("qnet-run-" + name + "-" + std::to_string(::getpid()));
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
    outcome.out = read_disk_file(folder_ / ".out");
    outcome.errors = read_disk_file(folder_ / ".errors");
    std::filesystem::remove(folder_ / ".out");
    std::filesystem::remove(folder_ / ".errors");
    return outcome;
  }

  // Each run of the program with its standard output on a full device fails,
  // saying so last on standard error.
  void expect_full_output_fails(const std::string& program, const std::string& name,
                                std::initializer_list<const char*> arguments) {
    for (const char* each : arguments) {
      SCOPED_TRACE(each);
      Outcome outcome = shell("'" + program + "' " + each + " > /dev/full");
      EXPECT_EQ(outcome.status, 1);
      const std::string full = name + ": standard output: cannot write (No space left on device)\n";
      ASSERT_GE(outcome.errors.size(), full.size()) << outcome.errors;
      EXPECT_EQ(outcome.errors.substr(outcome.errors.size() - full.size()), full);
    }
  }

  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
      if (entry.is_regular_file())
        names.insert(std::filesystem::relative(entry.path(), folder_).string());
    }
    return names;
  }

  std::filesystem::path folder_;
};

}  // namespace qnet::testing
