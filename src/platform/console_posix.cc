#include "platform/console_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/failures.h"
#include "platform/console.h"
#include "platform/os_error.h"
#include "platform/ready_wait_posix.h"
#include "platform/write_signals_posix.h"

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

// Whether `fd` is a terminal that has hung up (its window closed, its
// connection dropped): such a terminal fails even the question whether it is
// one with EIO. A live terminal still answers it, also while it refuses the
// writes of a background job with EIO (TOSTOP).
bool IsHungUpTerminal(int fd) { return isatty(fd) == 0 && errno == EIO; }

// Whether a print on `fd` failed with `error` because its reader has gone,
// so that whatever is printed now is lost: a pipe or socket whose reader
// closed it, or a terminal that hung up. EIO from anything else, a live
// terminal included, is output that cannot be written.
bool ReaderHasLeft(int fd, int error) {
  return error == EPIPE || error == ECONNRESET ||
         (error == EIO && IsHungUpTerminal(fd));
}

// Gives each of the standard descriptors that is closed a descriptor of
// its own, open on /dev/null for reading only. Otherwise the first socket
// the run opens would take the number, and a print meant for standard
// output would go out on the network; this way it fails as it should.
void OccupyClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    const int opened = open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

// A thread that waits on standard output until the output reports that its
// reader has gone, or until the watch ends.
class PosixConsole::PollingReaderWatch final : public ReaderWatch {
 public:
  PollingReaderWatch(PosixConsole& console, std::stop_source source)
      : console_(console), source_(std::move(source)) {
    console_.Remember(source_);
    thread_ =
        std::jthread([this](const std::stop_token& ended) { Watch(ended); });
  }
  PollingReaderWatch(const PollingReaderWatch&) = delete;
  PollingReaderWatch& operator=(const PollingReaderWatch&) = delete;

  ~PollingReaderWatch() override {
    thread_.request_stop();
    thread_.join();
    console_.Forget(source_);
  }

 private:
  void Watch(const std::stop_token& ended) {
    // No events asked for: the wait ends on a hang-up or an error all the
    // same, and that is all it waits for. A pipe whose reader closed it
    // reports an error, a socket whose peer closed it a hang-up; a file or
    // a terminal in use reports neither.
    try {
      if (WaitUntilReady(console_.out_, 0, ReadyDeadline::max(), ended) == 0) {
        console_.ReaderLeft();
      }
    } catch (const OperationCancelled&) {
      // The watch ended first.
    }
  }

  PosixConsole& console_;
  const std::stop_source source_;
  std::jthread thread_;
};

PosixConsole::PosixConsole(int out, int err) : out_(out), err_(err) {
  // A reader that has gone away (pellicor ... | head) or a file-size limit
  // must show up as a failed write, not as a signal that ends the run.
  FailWritesInsteadOfSignalling();
  InstallWakeHandler();
}

void PosixConsole::Out(std::string_view text) {
  const int error = Print(out_, text);
  if (ReaderHasLeft(out_, error)) {
    ReaderLeft();
  } else if (error != 0) {
    ThrowFileError(error, "standard output");
  }
}

void PosixConsole::Err(std::string_view text) { Print(err_, text); }

std::unique_ptr<ReaderWatch> PosixConsole::WatchReader(
    std::stop_source source) {
  return std::make_unique<PollingReaderWatch>(*this, std::move(source));
}

uint64_t PosixConsole::CountStop() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return ++stops_;
}

void PosixConsole::CutPrintsFor(uint64_t stop) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    cutting_stop_ = std::max(cutting_stop_, stop);
    if (!waker_.joinable()) {
      waker_ = std::jthread(
          [this](const std::stop_token& ended) { WakeCutPrints(ended); });
    }
  }
  state_changed_.notify_all();
}

bool PosixConsole::CutLocked(uint64_t begun_after) const {
  // A second stop means the user wants out now, also of a report that the
  // first one brought about and that waits for an output nobody reads.
  return begun_after < cutting_stop_ || cutting_stop_ >= 2;
}

bool PosixConsole::Cut(uint64_t begun_after) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return CutLocked(begun_after);
}

void PosixConsole::WakeCutPrints(const std::stop_token& ended) {
  std::unique_lock<std::mutex> lock(state_mutex_);
  const auto must_wake = [this] {
    return printing_ && CutLocked(print_begun_after_);
  };
  while (!ended.stop_requested() &&
         state_changed_.wait(lock, ended, must_wake)) {
    // The printer is still inside Print while printing_ is set under this
    // lock, so the signal cannot reach a thread that has moved on.
    pthread_kill(printer_, kWakeSignal);
    state_changed_.wait_for(lock, ended, kWakeRepeat,
                            [this] { return !printing_; });
  }
}

int PosixConsole::Print(int fd, std::string_view text) {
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
  state_changed_.notify_all();
  const int error = WriteAll(fd, line, begun_after);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    printing_ = false;
  }
  state_changed_.notify_all();
  return error;
}

// Nothing is buffered, so every print is flushed once this returns. The
// descriptor stays blocking, since its open file is shared with the shell
// and whoever else writes to it.
int PosixConsole::WriteAll(int fd, std::string_view data,
                           uint64_t begun_after) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    if (written > 0) {
      data.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      if (Cut(begun_after)) {
        return 0;
      }
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone else made the shared file non-blocking.
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0) {
        if (errno != EINTR) {
          return errno;
        }
        if (Cut(begun_after)) {
          return 0;
        }
      }
    } else {
      return written < 0 ? errno : EIO;
    }
  }
  return 0;
}

void PosixConsole::ReaderLeft() {
  std::vector<std::stop_source> watchers;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    reader_left_ = true;
    watchers = watchers_;
  }
  // Outside the lock: a stop runs the callbacks of whoever listens to it.
  for (std::stop_source& watcher : watchers) {
    watcher.request_stop();
  }
}

void PosixConsole::Remember(const std::stop_source& source) {
  bool left = false;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    left = reader_left_;
    watchers_.push_back(source);
  }
  if (left) {
    source.request_stop();
  }
}

void PosixConsole::Forget(const std::stop_source& source) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  const auto found = std::find(watchers_.begin(), watchers_.end(), source);
  if (found != watchers_.end()) {
    watchers_.erase(found);
  }
}

PosixConsole& StandardPosixConsole() {
  // Never destroyed, so a print from a thread still running at exit is safe.
  static PosixConsole* const console = [] {
    OccupyClosedStandardDescriptors();
    return new PosixConsole(STDOUT_FILENO, STDERR_FILENO);
  }();
  return *console;
}

Console& StandardConsole() { return StandardPosixConsole(); }

}  // namespace Varnel::Livewire::Pellicor::platform
