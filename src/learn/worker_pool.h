// Threads kept waiting between evaluations: starting threads anew for every
// evaluation of a set would cost more than a small set's whole evaluation.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace qnet {

class WorkerPool {
 public:
  // threads counts the caller, which works too.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return static_cast<int>(workers_.size()) + 1; }
  // Runs job(worker) on the first `threads` workers, the caller as worker 0,
  // and returns when every one has finished.
  void run(int threads, const std::function<void(int)>& job);

 private:
  struct Start {
    WorkerPool* pool;
    int worker;
  };
  static void* start(void* argument);
  void serve(int worker);

  // Plain threads: a std::thread frees its start record on the new thread,
  // and that first free makes the allocator give the thread an arena of its
  // own (128 MiB of address space), which these threads never use.
  std::vector<pthread_t> workers_;
  std::vector<Start> starts_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable finished_;
  const std::function<void(int)>* job_ = nullptr;
  int active_ = 0;
  int running_ = 0;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
};

}  // namespace qnet
