// Threads kept waiting between evaluations: starting threads anew for every
// evaluation of a set would cost more than a small set's whole evaluation.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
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
  void serve(int worker);

  std::vector<std::thread> workers_;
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
