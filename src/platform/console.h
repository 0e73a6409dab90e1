#ifndef PELLICOR_PLATFORM_CONSOLE_H_
#define PELLICOR_PLATFORM_CONSOLE_H_

#include <string_view>

namespace Varnel::Livewire::Pellicor::platform {

// The two standard streams. Every print is one text followed by CR LF,
// flushed at once; a text may carry inner line ends of its own.
class Console {
 public:
  virtual ~Console() = default;
  // Prints `text` and CR LF on standard output.
  virtual void Out(std::string_view text) = 0;
  // Prints `text` and CR LF on standard error.
  virtual void Err(std::string_view text) = 0;
};

// The process's own standard output and standard error. An interrupt that
// comes while a print waits for its output (a pipe nobody reads) drops the
// rest of that print; see InterruptSource.
Console& StandardConsole();

}  // namespace Varnel::Livewire::Pellicor::platform

#endif  // PELLICOR_PLATFORM_CONSOLE_H_
