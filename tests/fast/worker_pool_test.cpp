// The evaluation threads: every worker runs its share once per job, whatever
// the system let start; a failing job leaves only after every worker is done.
#include "fast/worker_pool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace qnet::testing {
namespace {

// How often each worker ran in one job, and whether worker 0 was the caller.
struct Tally {
  explicit Tally(int workers) : runs(static_cast<std::size_t>(workers)) {}
  std::vector<std::atomic<int>> runs;
  std::atomic<bool> caller_was_worker_0{false};
};

void run_and_tally(WorkerPool& pool, int threads, Tally& tally) {
  const std::thread::id caller = std::this_thread::get_id();
  auto job = [&](int worker) {
    tally.runs[static_cast<std::size_t>(worker)]++;
    if (worker == 0) tally.caller_was_worker_0 = std::this_thread::get_id() == caller;
  };
  pool.run(threads, job);
}

TEST(WorkerPool, EveryWorkerRunsOncePerJob) {
  for (int size : {1, 2, 3, 7}) {
    WorkerPool pool(size);
    ASSERT_EQ(pool.size(), size);
    // The whole pool, then fewer, then more than it has.
    for (int threads : {size, 2, 1, size + 3}) {
      SCOPED_TRACE(std::to_string(size) + " threads in the pool, " + std::to_string(threads) +
                   " asked for");
      Tally tally(size);
      run_and_tally(pool, threads, tally);
      const int ran = std::min(threads, size);
      for (int worker = 0; worker < size; ++worker)
        EXPECT_EQ(tally.runs[static_cast<std::size_t>(worker)], worker < ran ? 1 : 0) << worker;
      EXPECT_TRUE(tally.caller_was_worker_0);
    }
  }
}

// The address space the process holds now, in bytes.
long long address_space_in_use() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long long kib = 0;
    if (key == "VmSize:" && status >> kib) return kib * 1024;
  }
  return -1;
}

// With room for about one thread's stack, the pool starts what it can and
// runs every job on those threads instead of waiting for the others. The
// exit status of the process that tries.
int run_with_little_address_space() {
  const long long in_use = address_space_in_use();
  const rlim_t room = static_cast<rlim_t>(in_use + (12 << 20));
  const rlimit limit{room, room};
  if (in_use < 0 || setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  WorkerPool pool(8);
  if (pool.size() >= 8) return 3;
  for (int job = 0; job < 3; ++job) {
    Tally tally(8);
    run_and_tally(pool, 8, tally);
    for (int worker = 0; worker < 8; ++worker) {
      if (tally.runs[static_cast<std::size_t>(worker)] != (worker < pool.size() ? 1 : 0)) return 4;
    }
  }
  return 0;
}

TEST(WorkerPoolDeathTest, RunsWithTheThreadsThatStarted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(run_with_little_address_space()), ::testing::ExitedWithCode(0), "");
}

TEST(WorkerPool, AFailingJobLeavesAfterEveryWorkerFinished) {
  WorkerPool pool(4);
  ASSERT_EQ(pool.size(), 4);
  // The caller failing, and a worker failing while the caller waits.
  for (int failing : {0, 2}) {
    SCOPED_TRACE("worker " + std::to_string(failing) + " fails");
    std::vector<std::atomic<bool>> finished(4);
    auto job = [&](int worker) {
      if (worker == failing) throw std::bad_alloc();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished[static_cast<std::size_t>(worker)] = true;
    };
    EXPECT_THROW(pool.run(4, job), std::bad_alloc);
    for (int worker = 0; worker < 4; ++worker) {
      if (worker == failing) continue;
      EXPECT_TRUE(finished[static_cast<std::size_t>(worker)]) << worker;
    }
    // The pool serves the next job as before.
    Tally tally(4);
    run_and_tally(pool, 4, tally);
    for (int worker = 0; worker < 4; ++worker)
      EXPECT_EQ(tally.runs[static_cast<std::size_t>(worker)], 1) << worker;
  }
}

// Signals sent to the process reach the main thread; a fault's signal stays
// deliverable on the thread that made it, so its handler can restore the
// terminal.
TEST(WorkerPool, WorkersBlockOnlyTheSignalsSentToTheProcess) {
  WorkerPool pool(2);
  ASSERT_EQ(pool.size(), 2);
  sigset_t mask;
  sigemptyset(&mask);
  auto job = [&](int worker) {
    if (worker == 1) pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  };
  pool.run(2, job);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP})
    EXPECT_TRUE(sigismember(&mask, sig)) << sig;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    EXPECT_FALSE(sigismember(&mask, sig)) << sig;
}

}  // namespace
}  // namespace qnet::testing
