#ifndef PELLICOR_TESTING_FAKE_INTERRUPTS_H_
#define PELLICOR_TESTING_FAKE_INTERRUPTS_H_

#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/interrupt.h"

namespace Varnel::Livewire::Pellicor::testing {

// An interrupt source that a test fires by hand, as if the user had pressed
// Ctrl+C. Safe to fire from another thread.
class FakeInterrupts : public platform::InterruptSource {
 public:
  void Attach(std::stop_source source) override;

  // Delivers one interrupt; before any Attach it is lost.
  void Interrupt();
  // How many times Attach was called.
  int AttachCount() const;
  // The source attached last, if any.
  std::optional<std::stop_source> Attached() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::stop_source> source_;
  int attach_count_ = 0;
};

}  // namespace Varnel::Livewire::Pellicor::testing

#endif  // PELLICOR_TESTING_FAKE_INTERRUPTS_H_
