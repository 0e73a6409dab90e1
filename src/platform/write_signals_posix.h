#ifndef PELLICOR_PLATFORM_WRITE_SIGNALS_POSIX_H_
#define PELLICOR_PLATFORM_WRITE_SIGNALS_POSIX_H_

namespace Varnel::Livewire::Pellicor::platform {

// Internal to the POSIX files of this layer: makes a write that the system
// refuses fail with its error number instead of raising a signal whose
// default action ends the process mid-line: EPIPE for a reader that has
// gone, EFBIG past the file-size limit ("File too large"). The setting is
// the process's; every writer asks for it before its first write.
void FailWritesInsteadOfSignalling();

}  // namespace Varnel::Livewire::Pellicor::platform

#endif  // PELLICOR_PLATFORM_WRITE_SIGNALS_POSIX_H_
