/*
 * Sets SIGPIPE and SIGXFSZ to be ignored process-wide, so refused writes return errors.
 */
#include "platform/write_signals_posix.h"

#include <signal.h>

namespace Varnel::Livewire::Pellicor::platform {

void FailWritesInsteadOfSignalling() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace Varnel::Livewire::Pellicor::platform
