#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace Varnel::Livewire::Pellicor::platform {
namespace {

class PosixConsole : public Console {
 public:
  PosixConsole() {
    // A reader that has gone away (pellicor ... | head) must show up as a
    // failed write, not as a signal that ends the run mid-way.
    signal(SIGPIPE, SIG_IGN);
  }

  void Out(std::string_view text) override { Print(STDOUT_FILENO, text); }
  void Err(std::string_view text) override { Print(STDERR_FILENO, text); }

 private:
  void Print(int fd, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text);
    line.append("\r\n");
    // One lock for both streams keeps concurrent prints whole and in order.
    std::lock_guard<std::mutex> lock(mutex_);
    WriteAll(fd, line);
  }

  // Nothing is buffered, so every print is flushed once this returns. A
  // stream that cannot be written (closed, broken pipe) loses the print:
  // there is nowhere left to report that.
  static void WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
      const ssize_t written = write(fd, data.data(), data.size());
      if (written > 0) {
        data.remove_prefix(static_cast<size_t>(written));
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
          return;
        }
      } else {
        return;
      }
    }
  }

  std::mutex mutex_;
};

}  // namespace

Console& StandardConsole() {
  // Never destroyed, so a print from a thread still running at exit is safe.
  static PosixConsole* const console = new PosixConsole();
  return *console;
}

}  // namespace Varnel::Livewire::Pellicor::platform
