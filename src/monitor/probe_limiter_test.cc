/*
 * Tests ProbeLimiter's counting, its first-come order of handing out freed slots, and that
 * cancelled waiters leave the queue without a slot. Helper threads are started, and each test
 * polls Waiting() through WaitForWaiters to know a thread has queued before acting, since Acquire
 * gives no other sign.
 */
#include "monitor/probe_limiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "common/failures.h"

namespace Varnel::Livewire::Pellicor {
namespace {

using namespace std::chrono_literals;

// Waits (within a bound that only catches a hang) until `limiter` has
// `count` waiters.
bool WaitForWaiters(const ProbeLimiter& limiter, size_t count) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  // Polls every millisecond; a false result lets the caller fail an ASSERT instead of blocking.
  while (limiter.Waiting() != count) {
    if (std::chrono::steady_clock::now() > give_up) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ProbeLimiterTest, EightSlotsThenWaiting) {
  ProbeLimiter limiter(8);
  for (int i = 0; i < 8; ++i) {
    limiter.Acquire({});
  }
  EXPECT_EQ(limiter.Available(), 0);
  std::jthread ninth([&limiter] { limiter.Acquire({}); });
  ASSERT_TRUE(WaitForWaiters(limiter, 1));
  limiter.Release();
  ninth.join();
  EXPECT_EQ(limiter.Waiting(), 0u);
  // Still zero because the released slot went straight to the ninth waiter and was never counted
  // as free.
  EXPECT_EQ(limiter.Available(), 0);
  for (int i = 0; i < 8; ++i) {
    limiter.Release();
  }
  EXPECT_EQ(limiter.Available(), 8);
}

TEST(ProbeLimiterTest, FreedSlotsGoToWaitersInTheOrderTheyBeganToWait) {
  ProbeLimiter limiter(1);
  limiter.Acquire({});
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::jthread> waiters;
  for (int id = 0; id < 6; ++id) {
    waiters.emplace_back([&, id] {
      limiter.Acquire({});
      {
        std::lock_guard lock(mutex);
        order.push_back(id);
      }
      // This release hands the slot to the next queued thread, so all six run one after another.
      limiter.Release();
    });
    // Each begins to wait before the next one starts.
    ASSERT_TRUE(WaitForWaiters(limiter, static_cast<size_t>(id) + 1));
  }
  limiter.Release();
  // Clearing joins every jthread, so order is complete before it is checked.
  waiters.clear();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(limiter.Available(), 1);
}

TEST(ProbeLimiterTest, AFreedSlotPassesToTheWaiterNotToANewcomer) {
  ProbeLimiter limiter(1);
  limiter.Acquire({});
  std::stop_source hold;
  std::jthread waiter([&] {
    limiter.Acquire({});
    // Holds the slot until the test has looked.
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // The predicate is never true, so only stopping hold ends this wait and lets the slot go.
    never.wait(lock, hold.get_token(), [] { return false; });
    limiter.Release();
  });
  ASSERT_TRUE(WaitForWaiters(limiter, 1));
  limiter.Release();
  // Zero shows the slot passed to the waiter instead of returning to the free count.
  EXPECT_EQ(limiter.Available(), 0);
  hold.request_stop();
  waiter.join();
  EXPECT_EQ(limiter.Available(), 1);
}

TEST(ProbeLimiterTest, CancelledWaiterLeavesTheQueueWithoutASlot) {
  ProbeLimiter limiter(1);
  limiter.Acquire({});
  std::stop_source first_run;
  bool first_cancelled = false;
  bool second_acquired = false;
  std::jthread first([&] {
    try {
      limiter.Acquire(first_run.get_token());
    } catch (const OperationCancelled&) {
      first_cancelled = true;
    }
  });
  ASSERT_TRUE(WaitForWaiters(limiter, 1));
  std::jthread second([&] {
    limiter.Acquire({});
    second_acquired = true;
    limiter.Release();
  });
  ASSERT_TRUE(WaitForWaiters(limiter, 2));

  first_run.request_stop();
  first.join();
  EXPECT_TRUE(first_cancelled);
  // Only the second thread remains queued after the first removed itself.
  EXPECT_EQ(limiter.Waiting(), 1u);

  // This release must reach the second thread, since the cancelled first is no longer queued.
  limiter.Release();
  second.join();
  EXPECT_TRUE(second_acquired);
  EXPECT_EQ(limiter.Available(), 1);
}

TEST(ProbeLimiterTest, AlreadyCancelledTokenGetsNoSlotEvenWhenOneIsFree) {
  ProbeLimiter limiter(8);
  std::stop_source run;
  run.request_stop();
  // Acquire checks the token before looking at free slots, so none is taken.
  EXPECT_THROW(limiter.Acquire(run.get_token()), OperationCancelled);
  EXPECT_EQ(limiter.Available(), 8);
  EXPECT_EQ(limiter.Waiting(), 0u);
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
