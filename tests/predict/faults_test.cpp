// qnet-predict as every program of qnet fails: a standard output that takes
// nothing is status 1 with a message, an environment value that it does not
// understand gets one warning, and a signal that ends it leaves no temporary
// and the old answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/child_program.h"
#include "support/program_folder.h"
#include "version.h"

namespace qnet::predict {
namespace {

namespace fs = std::filesystem;
using qnet::testing::holds_temporary;
using qnet::testing::Outcome;
using qnet::testing::read_disk_file;
using qnet::testing::write_disk_file;
using Faults = qnet::testing::ProgramFolder;

TEST_F(Faults, AFullStandardOutputIsAFailure) {
  expect_full_output_fails(QNET_PREDICT_BINARY, "qnet-predict", {"--help", "--version"});
}

TEST_F(Faults, AnEnvironmentValueNotUnderstoodIsNamed) {
  Outcome outcome = shell("QNET_ENGINE=quick '" QNET_PREDICT_BINARY "' --version");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "qnet-predict " QNET_VERSION "\n");
  EXPECT_EQ(outcome.errors,
            "qnet-predict: QNET_ENGINE=quick is not an engine (fast or reference): the fast path "
            "is used\n");
}

// The rows come through a FIFO that this test keeps open, so that the run
// waits for more with its answers' temporary written: the signal comes then,
// and must end the run at once, not once the rows are done.
TEST_F(Faults, ASignalEndsALongRunAtOnceAndLeavesNoTemporary) {
  write_disk_file(folder_ / "d.csv", "a,b,class\n1,2,p\n3,4,q\n5,6,p\n7,8,q\n9,1,p\n2,3,q\n");
  ASSERT_EQ(run(QNET_PREP_BINARY, "d.csv").status, 0);
  ASSERT_EQ(run(QNET_BINARY, "--batch d.qnet").status, 0);
  std::string rows = "a,b,class\n";
  for (int i = 0; i < 5000; ++i)
    rows += std::to_string(i % 9) + "," + std::to_string(i % 4) + ",p\n";
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    write_disk_file(folder_ / "answers.csv", "old\n");
    fs::remove(folder_ / "rows.csv");
    ASSERT_EQ(::mkfifo((folder_ / "rows.csv").c_str(), 0600), 0);
    pid_t pid = qnet::testing::start_program(folder_, QNET_PREDICT_BINARY,
                                             {"d.weights", "rows.csv", "-o", "answers.csv"});
    ASSERT_GT(pid, 0);
    int fifo = ::open((folder_ / "rows.csv").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(::write(fifo, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    qnet::testing::wait_for_temporary(folder_);
    ASSERT_EQ(::kill(pid, sig), 0);
    std::optional<int> status = qnet::testing::ended_within(pid, 10000);
    EXPECT_TRUE(status) << "still running with its rows unfinished";
    ::close(fifo);
    if (!status) status = qnet::testing::ended_within(pid, 60000);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << *status;
    EXPECT_FALSE(holds_temporary(folder_));
    EXPECT_EQ(read_disk_file(folder_ / "answers.csv"), "old\n");
  }
}

}  // namespace
}  // namespace qnet::predict
