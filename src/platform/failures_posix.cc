#include <cerrno>

#include "common/failures.h"

namespace Varnel::Livewire::Pellicor {

bool SocketError::IsTransient() const {
  // EWOULDBLOCK equals EAGAIN on Linux but not on every POSIX system.
  return native_code_ == EAGAIN || native_code_ == EWOULDBLOCK ||
         native_code_ == ETIMEDOUT;
}

}  // namespace Varnel::Livewire::Pellicor
