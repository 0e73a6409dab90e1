/*
 * Lets a test fire interrupts by hand: Attach keeps the latest stop_source and counts calls under
 * the mutex, and Interrupt copies that source out through Attached, then requests the stop with
 * the lock released.
 */
#include "testing/fake_interrupts.h"

#include <mutex>
#include <optional>
#include <stop_token>

namespace Varnel::Livewire::Pellicor::testing {

void FakeInterrupts::Attach(std::stop_source source) {
  std::lock_guard<std::mutex> lock(mutex_);
  source_ = std::move(source);
  ++attach_count_;
}

void FakeInterrupts::Interrupt() {
  std::optional<std::stop_source> source = Attached();
  if (source) {
    source->request_stop();
  }
}

int FakeInterrupts::AttachCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return attach_count_;
}

std::optional<std::stop_source> FakeInterrupts::Attached() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return source_;
}

}  // namespace Varnel::Livewire::Pellicor::testing
