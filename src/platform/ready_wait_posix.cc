#include "platform/ready_wait_posix.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/failures.h"
#include "platform/descriptor_posix.h"

namespace Varnel::Livewire::Pellicor::platform {

int WaitUntilReady(int fd, short events, ReadyDeadline deadline,
                   const std::stop_token& token) {
  if (token.stop_requested()) {
    throw OperationCancelled();
  }
  // Closed when the wait ends, after the stop callback that writes to it
  // is gone.
  const Descriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) {
    return errno;
  }
  const int wake_fd = wake.get();
  // Runs in the thread that requests the stop, so the poll below ends at
  // once instead of at its next timeout.
  std::stop_callback on_stop(token, [wake_fd] {
    const uint64_t one = 1;
    // The counter only needs to become non-zero; a full counter already is.
    [[maybe_unused]] const ssize_t ignored = ::write(wake_fd, &one, sizeof one);
  });
  while (true) {
    if (token.stop_requested()) {
      throw OperationCancelled();
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      return ETIMEDOUT;
    }
    // Rounded up, so a wait never ends before the deadline; capped, since
    // poll() takes an int and a deadline may lie years ahead.
    const auto milliseconds =
        std::chrono::ceil<std::chrono::milliseconds>(left).count();
    pollfd entries[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    const int ready =
        ::poll(entries, 2,
               milliseconds > 60'000 ? 60'000 : static_cast<int>(milliseconds));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (token.stop_requested()) {
      throw OperationCancelled();
    }
    if (entries[0].revents != 0) {
      return 0;
    }
  }
}

}  // namespace Varnel::Livewire::Pellicor::platform
