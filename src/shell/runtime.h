// The asynchronous run time: a pool of worker threads for tasks and a
// separate, growing pool for blocking work. Both pools start on first use.
// Callable from any thread. Built on mutexes and condition variables only.
//
//   rt.spawn([req] { ... req.reply_json("null"); });            // worker pool
//   rt.spawn_blocking(download).then([req](auto result) {...});  // result on a worker
//   auto result = rt.spawn_blocking(work).wait();                // blocks the caller
//
// Blocking work that throws, or that the run time drops unstarted when it is
// destroyed, ends without a result: `wait` and `then` get the run time's
// error text instead. Destroying the run time waits for running work.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace zv::shell {

using Task = std::move_only_function<void()>;

namespace detail {

// A fixed number of threads, started on the first post.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads) : size_(threads) {}
  ~WorkerPool();
  void post(Task task);

 private:
  void run();
  unsigned size_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// One thread per waiting job up to a limit; idle threads end after a while.
class BlockingPool {
 public:
  explicit BlockingPool(unsigned max_threads) : max_(max_threads) {}
  ~BlockingPool();
  void post(Task job);

 private:
  void run();
  unsigned max_;
  std::mutex mutex_;
  std::condition_variable wake_, ended_;
  std::deque<Task> queue_;
  unsigned threads_ = 0, idle_ = 0;
  bool stopping_ = false;
};

template <class T>
struct BlockingState {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::expected<T, std::string>> result;
  std::move_only_function<void(std::expected<T, std::string>)> next;
  std::function<void(Task)> to_worker;

  void finish(std::expected<T, std::string> value) {
    std::unique_lock lock(mutex);
    if (result) return;
    if (next) {
      auto run = std::move(next);
      result = std::unexpected(std::string());  // marks it finished
      lock.unlock();
      to_worker(
          [run = std::move(run), value = std::move(value)]() mutable { run(std::move(value)); });
      return;
    }
    result = std::move(value);
    done.notify_all();
  }
};

inline constexpr const char* kDroppedText = "the run time dropped the blocking work";

// Finishes the state with the dropped text when the job is destroyed unrun.
template <class T, class F>
struct BlockingJob {
  std::shared_ptr<BlockingState<T>> state;
  F work;
  BlockingJob(std::shared_ptr<BlockingState<T>> s, F w) : state(std::move(s)), work(std::move(w)) {}
  BlockingJob(BlockingJob&&) = default;
  ~BlockingJob() {
    if (state) state->finish(std::unexpected(std::string(kDroppedText)));
  }
  void operator()() {
    auto s = std::move(state);
    std::expected<T, std::string> result = std::unexpected(std::string("blocking work failed"));
    try {
      if constexpr (std::is_void_v<T>) {
        work();
        result = {};
      } else {
        result = work();
      }
    } catch (const std::exception& e) {
      result = std::unexpected("blocking work failed: " + std::string(e.what()));
    } catch (...) {
    }
    s->finish(std::move(result));
  }
};

}  // namespace detail

// The pending result of blocking work.
template <class T>
class Blocking {
 public:
  explicit Blocking(std::shared_ptr<detail::BlockingState<T>> state) : state_(std::move(state)) {}

  // Blocks the calling thread until the work has ended.
  std::expected<T, std::string> wait() {
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [&] { return state_->result.has_value(); });
    return std::move(*state_->result);
  }

  // Runs `next` on the worker pool once the work has ended, without holding a
  // thread meanwhile. Use either `wait` or `then`, once.
  void then(std::move_only_function<void(std::expected<T, std::string>)> next) {
    std::unique_lock lock(state_->mutex);
    if (state_->result) {
      auto result = std::move(*state_->result);
      lock.unlock();
      state_->to_worker([next = std::move(next), result = std::move(result)]() mutable {
        next(std::move(result));
      });
      return;
    }
    state_->next = std::move(next);
  }

 private:
  std::shared_ptr<detail::BlockingState<T>> state_;
};

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs the task on a worker thread.
  void spawn(Task task);

  // Runs `work` on the blocking pool.
  template <class F>
  auto spawn_blocking(F work) -> Blocking<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    auto state = std::make_shared<detail::BlockingState<T>>();
    state->to_worker = [this](Task task) { spawn(std::move(task)); };
    post_blocking(detail::BlockingJob<T, F>(state, std::move(work)));
    return Blocking<T>(state);
  }

 private:
  void post_blocking(Task job);

  std::mutex mutex_;
  std::unique_ptr<detail::WorkerPool> workers_;
  std::unique_ptr<detail::BlockingPool> blocking_;
};

}  // namespace zv::shell
