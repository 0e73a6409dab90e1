#include <time.h>

#include <cstdint>

#include "platform/clock.h"

namespace Varnel::Livewire::Pellicor::platform {
namespace {

class PosixClock : public Clock {
 public:
  UtcTime UtcNow() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return UtcTime(Ticks(static_cast<int64_t>(now.tv_sec) * 10'000'000 +
                         now.tv_nsec / 100));
  }

  uint64_t UptimeMilliseconds() override {
    timespec now{};
    // The boot-time clock keeps counting while the system is suspended, as
    // the uptime counter it stands in for does.
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
      clock_gettime(CLOCK_MONOTONIC, &now);
    }
    return static_cast<uint64_t>(now.tv_sec) * 1000 +
           static_cast<uint64_t>(now.tv_nsec) / 1'000'000;
  }
};

}  // namespace

Clock& SystemClock() {
  static PosixClock* const clock = new PosixClock();
  return *clock;
}

}  // namespace Varnel::Livewire::Pellicor::platform
