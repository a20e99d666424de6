/*
 * Hands one job at a time to threads that wait between jobs, and returns to the caller only when
 * the job is over. The constructor starts the workers, run_job publishes a job under mutex_ and
 * raises generation_, and each serve loop notices the new number, runs its share and counts
 * running_ down. The caller does worker 0's share itself, then waits on finished_ until running_
 * is 0.
 */
#include "fast/worker_pool.h"

#include <signal.h>

#include <algorithm>

namespace qnet {

WorkerPool::WorkerPool(int threads) {
  // The signals sent to the process go to the main thread, whose reads they
  // must interrupt. A fault (SIGSEGV, SIGBUS, SIGFPE) stays with the thread
  // that made it, where its handler still restores the terminal.
  sigset_t asynchronous;
  sigset_t previous;
  sigemptyset(&asynchronous);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGCONT})
    sigaddset(&asynchronous, sig);
  // A new thread inherits its creator's mask, so blocking before pthread_create covers the workers
  // from their first instruction.
  pthread_sigmask(SIG_BLOCK, &asynchronous, &previous);
  const int wanted = std::max(0, threads - 1);
  // Each thread gets a pointer into starts_, so the push_back calls below must not move the
  // elements.
  starts_.reserve(static_cast<std::size_t>(wanted));
  workers_.reserve(static_cast<std::size_t>(wanted));
  for (int worker = 1; worker <= wanted; ++worker) {
    starts_.push_back(Start{this, worker});
    pthread_t thread;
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

void WorkerPool::run_job(int threads, Call call, void* context) {
  threads = std::clamp(threads, 1, size());
  if (threads > 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    call_ = call;
    context_ = context;
    active_ = threads;
    running_ = threads - 1;
    failure_ = nullptr;
    ++generation_;
  }
  if (threads > 1) start_.notify_all();
  std::exception_ptr failure;
  try {
    call(context, 0);
  } catch (...) {
    failure = std::current_exception();
  }
  if (threads == 1) {
    if (failure) std::rethrow_exception(failure);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Waits even when the caller's own share threw, because the workers may still be using context.
  finished_.wait(lock, [this] { return running_ == 0; });
  if (!failure) failure = failure_;
  failure_ = nullptr;
  call_ = nullptr;
  context_ = nullptr;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

void WorkerPool::serve(int worker) {
  std::uint64_t seen = 0;
  for (;;) {
    Call call = nullptr;
    void* context = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      // With 2 threads asked of a pool of 4, workers 2 and 3 note the generation and wait again;
      // running_ counts worker 1 alone.
      if (worker >= active_) continue;
      call = call_;
      context = context_;
    }
    std::exception_ptr failure;
    try {
      call(context, worker);
    } catch (...) {
      failure = std::current_exception();
    }
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failure && !failure_) failure_ = failure;
      last = --running_ == 0;
    }
    if (last) finished_.notify_one();
  }
}

}  // namespace qnet
