// The run time's two pools: tasks, blocking work and how its results travel.
#include "shell/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zv::shell {
namespace {

using namespace std::chrono_literals;

// Waits for a flag with a generous bound, so a fault fails instead of hanging.
class Signal {
 public:
  // Setting the flag under the lock keeps a waiter from missing it between its check and its
  // sleep; `notify_all` wakes every waiter.
  void set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    cv_.notify_all();
  }
  // Returns false when `limit` passes without `set`, so a lost signal ends the test instead of
  // stalling it.
  bool wait(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

TEST(Runtime, SpawnsTasksOffTheCallingThread) {
  Runtime rt;
  Signal done;
  std::thread::id ran_on;
  rt.spawn([&] {
    ran_on = std::this_thread::get_id();
    done.set();
  });
  // Reading `ran_on` is only safe after `done` is signalled, because the task writes it on another
  // thread.
  ASSERT_TRUE(done.wait());
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(Runtime, BlockingWorkGivesItsResultOrTheRunTimesText) {
  Runtime rt;
  EXPECT_EQ(rt.spawn_blocking([] { return 6 * 7; }).wait(), 42);
  // A thrown exception comes back as an error whose text is "blocking work failed: " followed by
  // the exception's message.
  auto thrown = rt.spawn_blocking([]() -> int { throw std::runtime_error("disk gone"); }).wait();
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "blocking work failed: disk gone");
  auto nothing = rt.spawn_blocking([] {}).wait();
  EXPECT_TRUE(nothing);
  auto move_only = rt.spawn_blocking([p = std::make_unique<int>(5)] { return *p; }).wait();
  EXPECT_EQ(move_only, 5);
}

TEST(Runtime, ThenRunsOnAWorkerOnceTheWorkHasEnded) {
  Runtime rt;
  Signal release, done;
  std::thread::id blocking_thread, then_thread;
  std::expected<std::string, std::string> got;
  auto pending = rt.spawn_blocking([&] {
    blocking_thread = std::this_thread::get_id();
    // The work stays blocked until `release` is set, so `then` is always attached before the work
    // ends.
    release.wait();
    return std::string("ready");
  });
  pending.then([&](std::expected<std::string, std::string> r) {
    got = std::move(r);
    then_thread = std::this_thread::get_id();
    done.set();
  });
  release.set();
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(got, "ready");
  EXPECT_NE(then_thread, std::this_thread::get_id());

  // Attached after the work has ended: runs all the same.
  Signal late;
  auto finished = rt.spawn_blocking([] { return 1; });
  // The pause gives the work time to end before `then` is attached, which exercises the late path.
  std::this_thread::sleep_for(50ms);
  finished.then([&](std::expected<int, std::string> r) {
    EXPECT_EQ(r, 1);
    late.set();
  });
  EXPECT_TRUE(late.wait());
}

TEST(Runtime, BlockingJobsDoNotWaitForEachOther) {
  // Sixteen jobs that only finish once all sixteen run at the same time.
  Runtime rt;
  constexpr int kJobs = 16;
  std::mutex mutex;
  std::condition_variable cv;
  int running = 0;
  std::vector<Blocking<bool>> jobs;
  for (int i = 0; i < kJobs; ++i) {
    // Each job waits up to 10 s for all 16 to be running. If the pool ran fewer at once, the waits
    // would time out and return false.
    jobs.push_back(rt.spawn_blocking([&] {
      std::unique_lock lock(mutex);
      ++running;
      cv.notify_all();
      return cv.wait_for(lock, 10s, [&] { return running == kJobs; });
    }));
  }
  for (auto& job : jobs) EXPECT_EQ(job.wait(), true);
}

TEST(BlockingPool, DropsQueuedWorkWhenDestroyed) {
  auto pool = std::make_unique<detail::BlockingPool>(1);
  Signal started, release;
  pool->post([&] {
    started.set();
    release.wait();
  });
  ASSERT_TRUE(started.wait());
  // The pool's only thread is busy: this job waits in the queue.
  auto state = std::make_shared<detail::BlockingState<int>>();
  // Delivering the result inline lets this test read it without a `Runtime`.
  state->to_worker = [](Task t) { t(); };
  pool->post(detail::BlockingJob<int, int (*)()>(
      state, +[] { return 1; }));
  // The pool is destroyed on another thread because its only thread stays busy until `release` is
  // set, after the polling below.
  std::thread destroyer([&] { pool.reset(); });
  bool finished = false;
  // Polls for at most 1000 × 10 ms = 10 s, reading `result` under the state's own mutex.
  for (int i = 0; i < 1000 && !finished; ++i) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard lock(state->mutex);
    finished = state->result.has_value();
  }
  release.set();
  destroyer.join();
  ASSERT_TRUE(finished);
  ASSERT_FALSE(*state->result);
  EXPECT_EQ(state->result->error(), detail::kDroppedText);
}

}  // namespace
}  // namespace zv::shell
