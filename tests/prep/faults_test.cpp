// qnet-prep keeps its promises against what a user's files and system may
// do: nothing of the user's lost or overwritten, no name run as a command, a
// clear error and status 1 for what it cannot do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "prep/case_names.h"
#include "prep/prep_scratch.h"
#include "support/child_program.h"
#include "support/disk_files.h"

namespace qnet::prep {
namespace {

namespace fs = std::filesystem;
using qnet::testing::holds_temporary;
using qnet::testing::read_disk_file;
using qnet::testing::write_disk_file;

const std::string small_csv = "a,b,class\n1,2,p\n3,4,q\n5,6,p\n7,8,q\n9,1,p\n2,3,q\n";

// A scale file for small_csv, with from replaced by to.
std::string scale_with(const std::string& from, const std::string& to) {
  std::string text =
      "qnet-prep-scale 1\ntype classification\nscale standard\ncolumns 3\nheader yes\n"
      "input 1 4 2 \"a\"\ninput 2 5 2 \"b\"\ntarget 3 0 1 \"class\"\nclass 1 \"p\"\n"
      "class 2 \"q\"\n";
  return text.replace(text.find(from), from.size(), to);
}

struct Refusal {
  const char* what;
  std::map<std::string, std::string> files;
  std::vector<std::pair<std::string, std::string>> links;  // name, target
  std::string arguments;
  std::string errors;
};

class Refusals : public ScratchFolder, public ::testing::WithParamInterface<Refusal> {};

// Refused with one line and status 1, and every file as it was.
TEST_P(Refusals, ComeBeforeAnythingIsWritten) {
  const Refusal& c = GetParam();
  for (const auto& [name, text] : c.files)
    write_disk_file(folder_ / name, text);
  for (const auto& [name, target] : c.links)
    fs::create_symlink(target, folder_ / name);
  std::map<std::string, std::string> before;
  for (const std::string& name : files())
    before[name] = read_disk_file(folder_ / name);
  Outcome outcome = prep(c.arguments);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.errors, c.errors);
  std::map<std::string, std::string> after;
  for (const std::string& name : files())
    after[name] = read_disk_file(folder_ / name);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(fs::exists(folder_ / "PWNED"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        Refusal{"its input as the training set",
                {{"data.train", small_csv}},
                {},
                "data.train",
                "data.train: is the input data.train; qnet-prep writes nothing over its inputs "
                "(name the outputs with --out)\n"},
        Refusal{"new rows over the pattern file they make",
                {{"new.pat", small_csv}, {"base.scale", scale_with("", "")}},
                {},
                "--apply base.scale new.pat",
                "new.pat: is the input new.pat; qnet-prep writes nothing over its inputs (name "
                "the outputs with --out)\n"},
        Refusal{"an output that links to the input",
                {{"d.csv", small_csv}},
                {{"out.scale", "d.csv"}},
                "--out out d.csv",
                "out.scale: is the input d.csv; qnet-prep writes nothing over its inputs (name "
                "the outputs with --out)\n"},
        Refusal{"the scale file as the new pattern file",
                {{"d.csv", small_csv}, {"d.pat", scale_with("", "")}},
                {},
                "--apply d.pat d.csv",
                "d.pat: is the input d.pat; qnet-prep writes nothing over its inputs (name the "
                "outputs with --out)\n"},
        Refusal{"a blank in the name",
                {{"my data.csv", small_csv}},
                {},
                "'my data.csv'",
                "my data: the starter file could not name its files so: it holds a blank, where "
                "qnet's commands end a file name; choose another prefix with --out\n"},
        Refusal{"a line feed and a shell command in the name",
                {{"d.csv", small_csv}},
                {},
                "--out \"$(printf 'x\\n! touch PWNED')\" d.csv",
                "x?! touch PWNED: the starter file could not name its files so: it holds a "
                "control character, which would break the starter file's lines; choose another "
                "prefix with --out\n"},
        Refusal{"a star in the name",
                {{"d.csv", small_csv}},
                {},
                "--out 'a*b' d.csv",
                "a*b: the starter file could not name its files so: it holds a '*', which begins "
                "a comment in qnet's commands; choose another prefix with --out\n"},
        Refusal{"a brace first in the name",
                {{"d.csv", small_csv}},
                {},
                "--out 'sub/{x' d.csv",
                "sub/{x: the starter file could not name its files so: it begins with '{', which "
                "begins patterns; choose another prefix with --out\n"},
        Refusal{"values too large to scale",
                {{"big.csv", "a,b,c\n1e200,1,p\n2e200,2,q\n3,3,p\n4,4,q\n5,5,p\n"}},
                {},
                "big.csv",
                "big.csv:3: column 1 (a): 2e+200 is too large to scale: the column's centre and "
                "spread would be 6.66667e+199 and inf\n"},
        Refusal{"a count in the scale file beyond an int",
                {{"d.csv", small_csv}, {"d.scale", scale_with("columns 3", "columns 3e9")}},
                {},
                "--apply d.scale --out new d.csv",
                "d.scale:4: a count must be a whole number from 0 to 2147483647\n"},
        Refusal{"a centre in the scale file beyond a float",
                {{"d.csv", small_csv}, {"d.scale", scale_with("input 1 4", "input 1 1e39")}},
                {},
                "--apply d.scale --out new d.csv",
                "d.scale:6: a value beyond 3.4e+38\n"},
        Refusal{"a control character in a file name echoed",
                {{"d.csv", small_csv}},
                {},
                "--apply \"$(printf 'no\\033[2Jsuch.scale')\" --out new d.csv",
                "no?[2Jsuch.scale: No such file or directory\n"}),
    named<Refusal>);

using Faults = ScratchFolder;

// Names that the starter file can hold: qnet reads the files back by them.
TEST_F(Faults, AnOddNameThatQnetReadsBackIsKeptAndShownQuoted) {
  write_disk_file(folder_ / "it's-#1!.csv", small_csv);
  Outcome prepared = prep("--test 0.4 \"it's-#1!.csv\"");
  ASSERT_EQ(prepared.status, 0) << prepared.errors;
  EXPECT_NE(prepared.out.find("\nnext:  " QNET_BINARY " 'it'\\''s-#1!.qnet'\n"), std::string::npos)
      << prepared.out;
  Outcome session = run(QNET_BINARY, "--batch \"it's-#1!.qnet\"");
  EXPECT_EQ(session.status, 0) << session.out;
  EXPECT_NE(session.out.find("4 training patterns read\n"), std::string::npos) << session.out;
  EXPECT_NE(session.out.find("2 test patterns read\n"), std::string::npos) << session.out;
  EXPECT_TRUE(fs::exists(folder_ / "it's-#1!.weights"));
}

// Saved as qnet saves: a link followed and kept, the mode kept, and a
// size limit a failed write that leaves the old files and no temporary.
TEST_F(Faults, OutputsAreWrittenAsQnetSavesItsWeights) {
  write_disk_file(folder_ / "d.csv", small_csv);
  write_disk_file(folder_ / "kept/d.train", "old\n");
  fs::create_symlink("kept/d.train", folder_ / "d.train");
  write_disk_file(folder_ / "d.scale", "old\n");
  ::chmod((folder_ / "d.scale").c_str(), 0600);
  Outcome prepared = prep("d.csv");
  ASSERT_EQ(prepared.status, 0) << prepared.errors;
  EXPECT_TRUE(fs::is_symlink(folder_ / "d.train"));
  EXPECT_EQ(read_disk_file(folder_ / "kept/d.train").rfind("* d.train: ", 0), 0u);
  EXPECT_EQ(fs::status(folder_ / "d.scale").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);

  const std::set<std::string> before = files();
  const std::string train = read_disk_file(folder_ / "kept/d.train");
  std::string rows = "a,b,class\n";
  for (int i = 0; i < 4000; ++i)
    rows += std::to_string(i) + "," + std::to_string(i % 7) + "," + (i % 2 ? "p" : "q") + "\n";
  write_disk_file(folder_ / "d.csv", rows);
  Outcome limited = shell("ulimit -f 16; '" QNET_PREP_BINARY "' --tune none d.csv");
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.errors, "d.train: File too large\n");
  EXPECT_EQ(files(), before);
  EXPECT_EQ(read_disk_file(folder_ / "kept/d.train"), train);
}

// Standard output that takes nothing is a failure, the files written or not.
TEST_F(Faults, AFullStandardOutputIsAFailure) {
  write_disk_file(folder_ / "d.csv", small_csv);
  expect_full_output_fails(QNET_PREP_BINARY, "qnet-prep", {"--help", "--version", "d.csv"});
}

TEST_F(Faults, OutOfMemoryIsAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than a small limit leaves";
#endif
  // Many small fields: each takes far more memory than its two bytes.
  std::string rows;
  for (int column = 0; column < 1000; ++column)
    rows.append("c").append(std::to_string(column)).append(column < 999 ? "," : "\n");
  std::string row;
  for (int column = 0; column < 999; ++column)
    row += "1,";
  for (int i = 0; i < 2000; ++i)
    rows += row + std::to_string(i % 3) + "\n";
  write_disk_file(folder_ / "wide.csv", rows);
  Outcome outcome = shell("ulimit -v 40000; '" QNET_PREP_BINARY "' wide.csv");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors, "qnet-prep: out of memory\n");
  EXPECT_EQ(files(), std::set<std::string>{"wide.csv"});
}

pid_t start_prep(const fs::path& folder, const std::vector<std::string>& arguments) {
  return qnet::testing::start_program(folder, QNET_PREP_BINARY, arguments);
}

// The child's wait status; a child still there after a minute is killed.
int ended(pid_t pid) {
  if (std::optional<int> status = qnet::testing::ended_within(pid, 60000)) return *status;
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ADD_FAILURE() << "qnet-prep did not end";
  return status;
}

// The test set goes to a FIFO that nobody reads, so qnet-prep waits there
// with the training set's temporary written: the signal comes then.
TEST_F(Faults, ASignalLeavesNoTemporaryAndEndsTheProgramAsItWould) {
  write_disk_file(folder_ / "d.csv", small_csv);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    write_disk_file(folder_ / "d.train", "old\n");
    fs::remove(folder_ / "d.test");
    ASSERT_EQ(::mkfifo((folder_ / "d.test").c_str(), 0600), 0);
    pid_t pid = start_prep(folder_, {"d.csv"});
    ASSERT_GT(pid, 0);
    qnet::testing::wait_for_temporary(folder_);
    ASSERT_EQ(::kill(pid, sig), 0);
    int status = ended(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(holds_temporary(folder_));
    EXPECT_EQ(read_disk_file(folder_ / "d.train"), "old\n");
    EXPECT_FALSE(fs::exists(folder_ / "d.qnet"));
  }
}

// The line numbers that a pattern file's comments name.
std::multiset<int> lines_named(const std::string& text) {
  static const std::regex line(R"(, line (\d+)$)");
  std::multiset<int> numbers;
  std::istringstream in(text);
  std::string pattern;
  while (std::getline(in, pattern)) {
    std::smatch match;
    if (std::regex_search(pattern, match, line)) numbers.insert(std::stoi(match[1].str()));
  }
  return numbers;
}

// Runs on one prefix at once: the files left are one run's, whatever the
// order; and a run waits while another holds the folder's lock.
// Without the tuning, which would keep every core busy for a while.
TEST_F(Faults, RunsOnOnePrefixNeverMixTheirFiles) {
  std::string rows = "a,b,class\n";
  for (int i = 0; i < 3000; ++i)
    rows += std::to_string(i % 11) + "," + std::to_string(i % 7) + "," + (i % 2 ? "p" : "q") + "\n";
  write_disk_file(folder_ / "d.csv", rows);
  std::multiset<int> every_line;
  for (int line = 2; line <= 3001; ++line)
    every_line.insert(line);
  for (int round = 0; round < 8; ++round) {
    std::vector<pid_t> runs;
    for (int seed = 1; seed <= 4; ++seed)
      runs.push_back(start_prep(
          folder_, {"--tune", "none", "--seed", std::to_string(round * 4 + seed), "d.csv"}));
    for (pid_t pid : runs) {
      ASSERT_GT(pid, 0);
      int status = ended(pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::multiset<int> named = lines_named(read_disk_file(folder_ / "d.train"));
    named.merge(lines_named(read_disk_file(folder_ / "d.test")));
    ASSERT_EQ(named, every_line) << "round " << round;
    ASSERT_FALSE(holds_temporary(folder_));
  }

  fs::remove(folder_ / "d.qnet");
  // Not inherited by the child, which would hold the lock as well.
  int lock = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  pid_t pid = start_prep(folder_, {"--tune", "none", "d.csv"});
  // Long enough for the run to reach its renames; it must wait there.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(folder_ / "d.qnet"));
  ::close(lock);
  int status = ended(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(fs::exists(folder_ / "d.qnet"));
}

}  // namespace
}  // namespace qnet::prep
