#ifndef PELLICOR_PLATFORM_CLOCK_H_
#define PELLICOR_PLATFORM_CLOCK_H_

#include <cstdint>

#include "common/date_time.h"

namespace Varnel::Livewire::Pellicor::platform {

// The two clocks the run reads.
class Clock {
 public:
  virtual ~Clock() = default;
  // The current time on the UTC wall clock.
  virtual UtcTime UtcNow() = 0;
  // Milliseconds since the system started.
  virtual uint64_t UptimeMilliseconds() = 0;
};

// The system's clocks.
Clock& SystemClock();

}  // namespace Varnel::Livewire::Pellicor::platform

#endif  // PELLICOR_PLATFORM_CLOCK_H_
