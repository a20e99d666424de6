/*
 * Hands one job at a time to waiting threads. run sets the job under the mutex and raises
 * generation_, which wakes the serve loops; the caller does its own share, then waits until
 * running_ is 0. Calls to run must not overlap, as they share one job slot.
 */
#include "learn/worker_pool.h"

#include <signal.h>

namespace qnet {

WorkerPool::WorkerPool(int threads) {
  // Signals go to the main thread, whose reads they must interrupt.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  // Each thread holds a pointer into starts_, so the vector must not reallocate.
  starts_.reserve(static_cast<std::size_t>(threads));
  for (int worker = 1; worker < threads; ++worker) {
    starts_.push_back(Start{this, worker});
    pthread_t thread;
    // A failed start leaves a smaller pool: run needs threads within size(), or running_ never
    // reaches 0.
    if (pthread_create(&thread, nullptr, start, &starts_.back()) != 0) break;
    workers_.push_back(thread);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void* WorkerPool::start(void* argument) {
  Start* record = static_cast<Start*>(argument);
  record->pool->serve(record->worker);
  return nullptr;
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (pthread_t worker : workers_)
    pthread_join(worker, nullptr);
}

void WorkerPool::run(int threads, const std::function<void(int)>& job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    active_ = threads;
    running_ = threads - 1;
    ++generation_;
  }
  start_.notify_all();
  job(0);
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this] { return running_ == 0; });
  job_ = nullptr;
}

void WorkerPool::serve(int worker) {
  std::uint64_t seen = 0;
  for (;;) {
    const std::function<void(int)>* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Comparing with seen keeps a worker from running the same job twice.
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      // In a run of 2 threads worker 3 goes back to waiting; running_ did not count it.
      if (worker >= active_) continue;
      job = job_;
    }
    (*job)(worker);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --running_;
    }
    finished_.notify_one();
  }
}

}  // namespace qnet
