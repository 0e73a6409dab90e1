#ifndef PELLICOR_TESTING_FAKE_CLOCK_H_
#define PELLICOR_TESTING_FAKE_CLOCK_H_

#include <cstdint>
#include <mutex>

#include "common/date_time.h"
#include "platform/clock.h"

namespace Varnel::Livewire::Pellicor::testing {

// A clock that stands still until a test moves it. Safe to read and move
// from several threads.
class FakeClock : public platform::Clock {
 public:
  // 2025-03-14T09:26:53Z: a fixed, recognisable starting point.
  static constexpr UtcTime kDefaultStart =
      UtcTime(Ticks(int64_t{1741944413} * 10'000'000));

  explicit FakeClock(UtcTime start = kDefaultStart,
                     uint64_t uptime_milliseconds = 1'000'000);

  UtcTime UtcNow() override;
  uint64_t UptimeMilliseconds() override;

  void SetUtcNow(UtcTime now);
  void SetUptimeMilliseconds(uint64_t milliseconds);
  // Moves both clocks forward by `duration`.
  void Advance(Ticks duration);
  // Moves both clocks forward by `step` after every UtcNow read, so a loop
  // that waits for a deadline on this clock always reaches it.
  void SetAutoAdvance(Ticks step);

 private:
  std::mutex mutex_;
  UtcTime now_;
  Ticks uptime_;
  Ticks auto_advance_{0};
};

}  // namespace Varnel::Livewire::Pellicor::testing

#endif  // PELLICOR_TESTING_FAKE_CLOCK_H_
