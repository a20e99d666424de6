// The real program's options: what each prints, on which stream, and the exit
// status. Sessions and batch runs are end-to-end cases in cases/.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "shell/command_line.h"
#include "support/disk_files.h"
#include "version.h"

namespace qnet::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::string output;
  std::string errors;
  int status = -1;
};

// Runs the program with the arguments and nothing on standard input, its
// standard output into the file named (in its folder), with the environment
// variables given first.
Outcome run(const std::string& args, const std::string& output = ".stdout",
            const std::string& environment = "") {
  fs::path work = fs::temp_directory_path() / ("qnet-options-" + std::to_string(::getpid()));
  fs::create_directories(work);
  write_disk_file(work / "session", "m 2 2 1\nci\n");
  std::string command = "cd '" + work.string() + "' && " + environment + " '" + QNET_BINARY + "' " +
                        args + " < /dev/null > " + output + " 2> .stderr";
  int status = std::system(command.c_str());
  Outcome result{read_disk_file(work / ".stdout"), read_disk_file(work / ".stderr"),
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  fs::remove_all(work);
  return result;
}

TEST(CommandLine, OptionsPrintAndExit) {
  const std::string usage_text(usage());
  struct Case {
    std::string args;
    std::string output;
    std::string errors;
    int status;
  };
  const Case cases[] = {
      {"--help", usage_text, "", 0},
      {"-h", usage_text, "", 0},
      // Only the first argument is looked at.
      {"--help --version", usage_text, "", 0},
      {"--version", std::string("qnet ") + QNET_VERSION + "\n", "", 0},
      {"--foo", "", "qnet: unknown option --foo\n" + usage_text, 2},
      {"--help=x", "", "qnet: unknown option --help=x\n" + usage_text, 2},
      {"--batch", "", "qnet: --batch needs a command file\n" + usage_text, 2},
  };
  for (const Case& c : cases) {
    Outcome result = run(c.args);
    EXPECT_EQ(result.output, c.output) << c.args;
    EXPECT_EQ(result.errors, c.errors) << c.args;
    EXPECT_EQ(result.status, c.status) << c.args;
  }
}

// Standard output that takes nothing fails the program, whatever it was to print.
TEST(CommandLine, AFullStandardOutputIsAFailure) {
  for (const char* args : {"--help", "--version", "--batch session", "session"}) {
    Outcome result = run(args, "/dev/full");
    EXPECT_EQ(result.errors, "qnet: standard output: cannot write (No space left on device)\n")
        << args;
    EXPECT_EQ(result.status, 1) << args;
  }
}

// One warning each, naming what is used instead; the session goes on.
TEST(CommandLine, EnvironmentValuesNotUnderstoodAreNamed) {
  Outcome understood = run("--batch session", ".stdout", "QNET_THREADS=2 QNET_ENGINE=reference");
  EXPECT_EQ(understood.errors, "");
  Outcome result =
      run("--batch session", ".stdout", "QNET_THREADS=lots QNET_ENGINE=\"$(printf 'quick\\033')\"");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, understood.output);
  const std::regex warnings(
      "qnet: QNET_ENGINE=quick\\? is not an engine \\(fast or reference\\): the fast path is used\n"
      "qnet: QNET_THREADS=lots is not a count of threads from 1: [0-9]+ threads? (is|are) used\n");
  EXPECT_TRUE(std::regex_match(result.errors, warnings)) << result.errors;
}

TEST(CommandLine, TheUsageNamesWhatAUserNeedsAndFitsATerminal) {
  std::string text(usage());
  for (const char* needed : {"qnet [command file]", "--batch", "QNET_THREADS", "QNET_ENGINE",
                             "QNET_HISTORY", "qnet-prep", "qnet-plot", "man qnet"}) {
    EXPECT_NE(text.find(needed), std::string::npos) << needed;
  }
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
  }
}

}  // namespace
}  // namespace qnet::testing
