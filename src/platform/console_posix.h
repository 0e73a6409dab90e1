#ifndef PELLICOR_PLATFORM_CONSOLE_POSIX_H_
#define PELLICOR_PLATFORM_CONSOLE_POSIX_H_

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/console.h"

namespace Varnel::Livewire::Pellicor::platform {

// The console over two descriptors, for the POSIX files of this layer and
// their tests. A print waits for its output as long as it takes, unless a
// stop comes while it is under way: from then on it ends the first time it
// would have to wait, and the rest of it is dropped. Prints that begin after
// a stop are not touched by it.
class PosixConsole : public Console {
 public:
  // Prints on `out` and `err`, which the caller keeps open.
  PosixConsole(int out, int err);

  void Out(std::string_view text) override;
  void Err(std::string_view text) override;

  // Makes the print under way, if any, end as soon as it waits for its
  // output, and returns once it has ended. The interrupt watcher calls this
  // on every interrupt, after requesting stop.
  void AbandonWaitingPrint();

 private:
  void Print(int fd, std::string_view text);
  void WriteAll(int fd, std::string_view data, uint64_t begun_after);
  bool StoppedSince(uint64_t begun_after);

  const int out_;
  const int err_;
  // Held for a whole print: one lock for both streams keeps concurrent
  // prints whole and in order.
  std::mutex print_mutex_;
  // Guards the fields below, which tell the watcher whom to wake.
  std::mutex state_mutex_;
  std::condition_variable print_ended_;
  uint64_t stops_ = 0;
  bool printing_ = false;
  uint64_t print_begun_after_ = 0;
  pthread_t printer_{};
};

// The process's own standard output and standard error, the same console
// that StandardConsole() returns.
PosixConsole& StandardPosixConsole();

}  // namespace Varnel::Livewire::Pellicor::platform

#endif  // PELLICOR_PLATFORM_CONSOLE_POSIX_H_
