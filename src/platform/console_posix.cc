#include "platform/console_posix.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace Varnel::Livewire::Pellicor::platform {
namespace {

// Sent to the printing thread to make a waiting write() return. Its default
// action is to ignore it, and the tool has no socket that raises it.
constexpr int kWakeSignal = SIGURG;

// How often the wake signal is sent again: one that lands between two
// write() calls wakes nothing.
constexpr std::chrono::milliseconds kWakeRepeat(10);

// Exists only to be installed without SA_RESTART, so that the signal ends a
// waiting write() with EINTR instead of resuming it.
extern "C" void OnWakeSignal(int /*signal_number*/) {}

void InstallWakeHandler() {
  struct sigaction action {};
  action.sa_handler = OnWakeSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(kWakeSignal, &action, nullptr);
}

}  // namespace

PosixConsole::PosixConsole(int out, int err) : out_(out), err_(err) {
  // A reader that has gone away (pellicor ... | head) must show up as a
  // failed write, not as a signal that ends the run mid-way.
  signal(SIGPIPE, SIG_IGN);
  InstallWakeHandler();
}

void PosixConsole::Out(std::string_view text) { Print(out_, text); }

void PosixConsole::Err(std::string_view text) { Print(err_, text); }

void PosixConsole::AbandonWaitingPrint() {
  std::unique_lock<std::mutex> lock(state_mutex_);
  const uint64_t stop = ++stops_;
  // The printer is still inside Print while printing_ is set under this
  // lock, so the signal cannot reach a thread that has moved on.
  while (printing_ && print_begun_after_ < stop) {
    pthread_kill(printer_, kWakeSignal);
    print_ended_.wait_for(lock, kWakeRepeat);
  }
}

void PosixConsole::Print(int fd, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line.append("\r\n");
  std::lock_guard<std::mutex> print_lock(print_mutex_);
  uint64_t begun_after = 0;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    printing_ = true;
    printer_ = pthread_self();
    begun_after = print_begun_after_ = stops_;
  }
  WriteAll(fd, line, begun_after);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    printing_ = false;
  }
  print_ended_.notify_all();
}

// Nothing is buffered, so every print is flushed once this returns. A
// stream that cannot be written (closed, broken pipe) loses the print:
// there is nowhere left to report that. The descriptor stays blocking, since
// its open file is shared with the shell and whoever else writes to it.
void PosixConsole::WriteAll(int fd, std::string_view data,
                            uint64_t begun_after) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    if (written > 0) {
      data.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      if (StoppedSince(begun_after)) {
        return;
      }
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone else made the shared file non-blocking.
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 &&
          (errno != EINTR || StoppedSince(begun_after))) {
        return;
      }
    } else {
      return;
    }
  }
}

bool PosixConsole::StoppedSince(uint64_t begun_after) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return stops_ != begun_after;
}

PosixConsole& StandardPosixConsole() {
  // Never destroyed, so a print from a thread still running at exit is safe.
  static PosixConsole* const console =
      new PosixConsole(STDOUT_FILENO, STDERR_FILENO);
  return *console;
}

Console& StandardConsole() { return StandardPosixConsole(); }

}  // namespace Varnel::Livewire::Pellicor::platform
