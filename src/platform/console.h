#ifndef PELLICOR_PLATFORM_CONSOLE_H_
#define PELLICOR_PLATFORM_CONSOLE_H_

#include <memory>
#include <stop_token>
#include <string_view>

namespace Varnel::Livewire::Pellicor::platform {

// Watches the reader of standard output for as long as it exists.
class ReaderWatch {
 public:
  virtual ~ReaderWatch() = default;
};

// The two standard streams. Every print is one text followed by CR LF,
// flushed at once; a text may carry inner line ends of its own.
class Console {
 public:
  virtual ~Console() = default;
  // Prints `text` and CR LF on standard output. When the reader of standard
  // output has left (a broken pipe), the print is dropped and the reader
  // watches learn of it; any other failure throws FileError with the message
  // "standard output: " and the system's description.
  virtual void Out(std::string_view text) = 0;
  // Prints `text` and CR LF on standard error. A failure is ignored: there
  // is nowhere left to report it.
  virtual void Err(std::string_view text) = 0;
  // Requests stop on `source` once the reader of standard output has left:
  // when a print finds it gone, or as soon as the output reports it while
  // nothing is printed (at once when it already has). Watching ends when the
  // result is destroyed.
  virtual std::unique_ptr<ReaderWatch> WatchReader(std::stop_source source) = 0;
};

// The process's own standard output and standard error. An interrupt that
// comes while a print waits for its output (a pipe nobody reads) drops the
// rest of that print, and after a second interrupt every print that waits
// is dropped so; see InterruptSource.
Console& StandardConsole();

}  // namespace Varnel::Livewire::Pellicor::platform

#endif  // PELLICOR_PLATFORM_CONSOLE_H_
