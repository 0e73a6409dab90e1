#include "monitor/probe_limiter.h"

#include <algorithm>

#include "common/failures.h"

namespace Varnel::Livewire::Pellicor {

ProbeLimiter::ProbeLimiter(int32_t slots) : available_(slots) {}

void ProbeLimiter::Acquire(const std::stop_token& token) {
  std::unique_lock lock(mutex_);
  if (token.stop_requested()) {
    throw OperationCancelled();
  }
  // A free slot goes to a newcomer only when nobody is queued before it.
  if (available_ > 0 && waiters_.empty()) {
    --available_;
    return;
  }
  Waiter waiter;
  waiters_.push_back(&waiter);
  if (waiter.woken.wait(lock, token, [&] { return waiter.granted; })) {
    return;
  }
  // Cancelled before a slot came: leave the queue holding nothing.
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
  throw OperationCancelled();
}

void ProbeLimiter::Release() {
  std::lock_guard lock(mutex_);
  if (waiters_.empty()) {
    ++available_;
    return;
  }
  // The slot passes straight to the longest waiter, so no newcomer can take
  // it in between.
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  next->granted = true;
  next->woken.notify_one();
}

int32_t ProbeLimiter::Available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

size_t ProbeLimiter::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

}  // namespace Varnel::Livewire::Pellicor
