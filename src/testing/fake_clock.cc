/*
 * Implements FakeClock with one mutex around every read and change; Advance and auto-advance move
 * wall time and uptime together, but each setter moves only its own clock.
 */
#include "testing/fake_clock.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace Varnel::Livewire::Pellicor::testing {

FakeClock::FakeClock(UtcTime start, uint64_t uptime_milliseconds)
    : now_(start), uptime_(std::chrono::milliseconds(uptime_milliseconds)) {}

UtcTime FakeClock::UtcNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The time is read before stepping, so with a one-second step the reads give start, start+1s,
  // start+2s, and uptime steps along with them.
  const UtcTime now = now_;
  now_ += auto_advance_;
  uptime_ += auto_advance_;
  return now;
}

uint64_t FakeClock::UptimeMilliseconds() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(uptime_).count());
}

void FakeClock::SetUtcNow(UtcTime now) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = now;
}

void FakeClock::SetUptimeMilliseconds(uint64_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  uptime_ = std::chrono::milliseconds(milliseconds);
}

void FakeClock::Advance(Ticks duration) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += duration;
  uptime_ += duration;
}

void FakeClock::SetAutoAdvance(Ticks step) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto_advance_ = step;
}

}  // namespace Varnel::Livewire::Pellicor::testing
