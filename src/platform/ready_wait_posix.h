#ifndef PELLICOR_PLATFORM_READY_WAIT_POSIX_H_
#define PELLICOR_PLATFORM_READY_WAIT_POSIX_H_

#include <chrono>
#include <stop_token>

// Internal to the POSIX files of this layer: the wait that their blocking
// operations share, so that every one of them can be left by a stop.
namespace Varnel::Livewire::Pellicor::platform {

// The moment a wait gives up; time_point::max() for a wait without one.
using ReadyDeadline = std::chrono::steady_clock::time_point;

// Waits until the descriptor `fd` is ready for `events` (POLLIN, POLLOUT),
// or reports an error or hang-up that the next call on it then reads.
// Returns 0 once it is ready, ETIMEDOUT once `deadline` has passed, and the
// error number of the failed system call otherwise. Throws
// OperationCancelled as soon as `token` is cancelled, by whichever thread,
// and also when it already is.
int WaitUntilReady(int fd, short events, ReadyDeadline deadline,
                   const std::stop_token& token);

}  // namespace Varnel::Livewire::Pellicor::platform

#endif  // PELLICOR_PLATFORM_READY_WAIT_POSIX_H_
