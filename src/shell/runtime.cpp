/*
 * Implements the two pools behind Runtime. WorkerPool keeps a fixed set of threads, started on the
 * first post, that take tasks from one queue and empty it before ending at destruction.
 * BlockingPool starts a detached thread for a job only when no thread is idle and the limit is not
 * reached, lets idle threads end after ten seconds, and on destruction drops unstarted jobs and
 * waits for running ones by counting live threads. Runtime creates each pool on first use under
 * its own mutex and posts outside that lock.
 */
#include "shell/runtime.h"

#include <algorithm>
#include <chrono>

namespace zv::shell {
namespace detail {

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::post(Task task) {
  std::lock_guard lock(mutex_);
  if (threads_.empty()) {
    for (unsigned i = 0; i < size_; ++i) threads_.emplace_back([this] { run(); });
  }
  queue_.push_back(std::move(task));
  wake_.notify_one();
}

void WorkerPool::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // The predicate also wakes on stopping, but a thread returns only once the queue is empty, so
    // tasks posted before destruction still run.
    if (queue_.empty()) return;  // stopping, nothing left
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // release captures outside the lock
    lock.lock();
  }
}

BlockingPool::~BlockingPool() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  // Destroying the jobs here, outside the pool mutex, runs each BlockingJob destructor, which
  // finishes its state with the dropped text.
  dropped.clear();  // unstarted jobs report that they were dropped
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [&] { return threads_ == 0; });
}

void BlockingPool::post(Task job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  // A new thread starts only when none waits idle and fewer than max_ run; otherwise an idle
  // thread is woken, or the job waits for a busy thread.
  if (idle_ == 0 && threads_ < max_) {
    ++threads_;
    std::thread([this] { run(); }).detach();
  } else {
    wake_.notify_one();
  }
}

void BlockingPool::run() {
  using namespace std::chrono_literals;
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    bool woke = wake_.wait_for(lock, 10s, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    // wait_for gives false only when ten seconds pass with nothing queued; after stopping the
    // destructor has emptied the queue, so either way the thread ends and is uncounted.
    if (!woke || queue_.empty()) break;  // idle too long, or stopping
    Task job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
  --threads_;
  ended_.notify_all();
}

}  // namespace detail

Runtime::Runtime() = default;
// Members are destroyed in reverse order, so blocking_ ends before workers_, and work finishing
// meanwhile can still hand continuations to the worker pool.
Runtime::~Runtime() = default;

void Runtime::spawn(Task task) {
  detail::WorkerPool* pool;
  {
    std::lock_guard lock(mutex_);
    if (!workers_) {
      // hardware_concurrency may report 0, so the pool has at least two threads.
      workers_ =
          std::make_unique<detail::WorkerPool>(std::max(2u, std::thread::hardware_concurrency()));
    }
    pool = workers_.get();
  }
  pool->post(std::move(task));
}

void Runtime::post_blocking(Task job) {
  detail::BlockingPool* pool;
  {
    std::lock_guard lock(mutex_);
    if (!blocking_) blocking_ = std::make_unique<detail::BlockingPool>(512);
    pool = blocking_.get();
  }
  pool->post(std::move(job));
}

}  // namespace zv::shell
