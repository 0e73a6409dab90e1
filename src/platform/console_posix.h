#ifndef PELLICOR_PLATFORM_CONSOLE_POSIX_H_
#define PELLICOR_PLATFORM_CONSOLE_POSIX_H_

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/console.h"

namespace Varnel::Livewire::Pellicor::platform {

// The console over two descriptors, for the POSIX files of this layer and
// their tests. A print waits for its output as long as it takes, unless a
// stop comes while it is under way: from then on it ends the first time it
// would have to wait, and the rest of it is dropped. A print that begins
// after the first stop is not touched by it; once a second stop has come,
// every print ends so, whenever it began.
class PosixConsole : public Console {
 public:
  // Prints on `out` and `err`, which the caller keeps open.
  PosixConsole(int out, int err);

  void Out(std::string_view text) override;
  void Err(std::string_view text) override;
  std::unique_ptr<ReaderWatch> WatchReader(std::stop_source source) override;

  // Counts one stop and returns its number. A print that begins from now on
  // is not cut by it, so the interrupt watcher counts a stop before it
  // requests it: the report that the stop brings about is left whole.
  uint64_t CountStop();
  // Lets stop `stop` cut prints short: the print under way, if it began
  // before that stop, and from the second stop on every print, end as soon
  // as they wait for their output. Returns at once.
  void CutPrintsFor(uint64_t stop);

 private:
  class PollingReaderWatch;

  // Returns 0 once `text` is written or dropped for a stop, else the error
  // number of the write that failed.
  int Print(int fd, std::string_view text);
  int WriteAll(int fd, std::string_view data, uint64_t begun_after);
  // Whether a print begun after stop `begun_after` ends the next time it
  // waits; the first with state_mutex_ held.
  bool CutLocked(uint64_t begun_after) const;
  bool Cut(uint64_t begun_after);
  // Wakes every print that must end from its wait, until `ended`.
  void WakeCutPrints(const std::stop_token& ended);
  // Tells every reader watch, and every later one, that the reader left.
  void ReaderLeft();
  // Adds `source` to the watchers, and stops it at once when the reader has
  // already left; Forget removes it again.
  void Remember(const std::stop_source& source);
  void Forget(const std::stop_source& source);

  const int out_;
  const int err_;
  // Held for a whole print: one lock for both streams keeps concurrent
  // prints whole and in order.
  std::mutex print_mutex_;
  // Guards the fields below, which tell the waker whom to wake and the
  // output whom to tell that the reader left.
  std::mutex state_mutex_;
  std::condition_variable_any state_changed_;
  uint64_t stops_ = 0;
  // The last stop that has been let cut prints short.
  uint64_t cutting_stop_ = 0;
  bool printing_ = false;
  uint64_t print_begun_after_ = 0;
  pthread_t printer_{};
  bool reader_left_ = false;
  std::vector<std::stop_source> watchers_;
  // Started by the first stop, so that it takes on the signal mask of the
  // thread that delivers stops. Last, so that it ends before the rest goes.
  std::jthread waker_;
};

// The process's own standard output and standard error, the same console
// that StandardConsole() returns.
PosixConsole& StandardPosixConsole();

}  // namespace Varnel::Livewire::Pellicor::platform

#endif  // PELLICOR_PLATFORM_CONSOLE_POSIX_H_
