#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace Varnel::Livewire::Pellicor::platform {
namespace {

TEST(SystemClockTest, UtcNowIsTheWallClock) {
  const auto before = std::chrono::system_clock::now();
  const UtcTime now = SystemClock().UtcNow();
  const auto after = std::chrono::system_clock::now();
  // Generous bounds: only a wrong epoch or unit can miss them.
  EXPECT_GE(now, std::chrono::time_point_cast<Ticks>(before) -
                     std::chrono::seconds(5));
  EXPECT_LE(now, std::chrono::time_point_cast<Ticks>(after) +
                     std::chrono::seconds(5));
}

TEST(SystemClockTest, UptimeCountsMillisecondsForward) {
  const uint64_t first = SystemClock().UptimeMilliseconds();
  const uint64_t second = SystemClock().UptimeMilliseconds();
  EXPECT_GT(first, 0u);
  EXPECT_GE(second, first);
  // A count in milliseconds, not seconds or nanoseconds: a running system
  // has been up for less than ten years.
  EXPECT_LT(second, uint64_t{10} * 365 * 24 * 3600 * 1000);
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor::platform
