#ifndef PELLICOR_PLATFORM_INTERRUPT_H_
#define PELLICOR_PLATFORM_INTERRUPT_H_

#include <stop_token>

namespace Varnel::Livewire::Pellicor::platform {

// The user's interrupt (Ctrl+C, a termination request, or the hang-up of
// the terminal) as a request to stop the run rather than an end of the
// process.
class InterruptSource {
 public:
  virtual ~InterruptSource() = default;
  // From now on every interrupt requests stop on `source` and the process
  // keeps running. Every interrupt also drops the rest of a print on the
  // standard console that was under way and is waiting for its output; from
  // the second interrupt on, of every print that waits, whenever it began.
  virtual void Attach(std::stop_source source) = 0;
};

// The process's interrupts (SIGINT, SIGTERM and SIGHUP on POSIX; SIGHUP
// only when it was not ignored at start).
InterruptSource& ProcessInterrupts();

}  // namespace Varnel::Livewire::Pellicor::platform

#endif  // PELLICOR_PLATFORM_INTERRUPT_H_
