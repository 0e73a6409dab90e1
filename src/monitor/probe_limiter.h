#ifndef PELLICOR_MONITOR_PROBE_LIMITER_H_
#define PELLICOR_MONITOR_PROBE_LIMITER_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>

namespace Varnel::Livewire::Pellicor {

// A counting semaphore that bounds how many console probes ask at once.
// Freed slots go to the waiters in the order in which they began to wait,
// and a waiter whose token is cancelled leaves the queue without a slot.
class ProbeLimiter {
 public:
  explicit ProbeLimiter(int32_t slots);
  ProbeLimiter(const ProbeLimiter&) = delete;
  ProbeLimiter& operator=(const ProbeLimiter&) = delete;

  // Takes a slot, waiting as long as it takes. Throws OperationCancelled,
  // holding no slot, when `token` is cancelled before one was obtained.
  void Acquire(const std::stop_token& token);
  // Gives one slot back, to the longest waiter when there is one.
  void Release();
  // Free slots now.
  int32_t Available() const;
  // Probes waiting for a slot now.
  size_t Waiting() const;

 private:
  struct Waiter {
    std::condition_variable_any woken;
    bool granted = false;
  };

  mutable std::mutex mutex_;
  int32_t available_;
  std::deque<Waiter*> waiters_;
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_MONITOR_PROBE_LIMITER_H_
