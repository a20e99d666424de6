// Threads kept waiting between evaluations: starting threads anew for every
// evaluation of a set would cost more than a small set's whole evaluation.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

namespace qnet {

class WorkerPool {
 public:
  // Asks for threads - 1 workers beside the caller; runs with those that
  // start, down to none when the system allows no more threads.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The workers that started, and the caller.
  int size() const { return static_cast<int>(workers_.size()) + 1; }
  // Runs job(worker) for the first `threads` workers, as far as there are
  // that many, the caller as worker 0, and returns when every one has
  // finished. An exception thrown by a job leaves here, and only once every
  // worker has finished; of several, the caller's or else the first.
  template <class Job>
  void run(int threads, Job& job) {
    run_job(
        threads, [](void* context, int worker) { (*static_cast<Job*>(context))(worker); }, &job);
  }

 private:
  // A job as a plain function and its context, so that handing it out
  // allocates nothing.
  using Call = void (*)(void* context, int worker);
  void run_job(int threads, Call call, void* context);
  static void* start(void* argument);
  void serve(int worker);

  struct Start {
    WorkerPool* pool;
    int worker;
  };
  // Plain threads: a std::thread frees its start record on the new thread,
  // and that first free makes the allocator give the thread an arena of its
  // own (128 MiB of address space), which these threads never use.
  std::vector<pthread_t> workers_;
  std::vector<Start> starts_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable finished_;
  Call call_ = nullptr;
  void* context_ = nullptr;
  int active_ = 0;
  int running_ = 0;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
};

}  // namespace qnet
