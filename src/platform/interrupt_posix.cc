#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "platform/console_posix.h"
#include "platform/interrupt.h"

namespace Varnel::Livewire::Pellicor::platform {
namespace {

// The signals that stop the run: the user's interrupt, a termination
// request, and the hang-up of a terminal that has gone (its window closed,
// its connection dropped). A hang-up that was ignored when the process
// started stays ignored: whoever started it so (nohup) wants the run to
// outlive its terminal.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  struct sigaction hang_up {};
  if (sigaction(SIGHUP, nullptr, &hang_up) != 0 ||
      (hang_up.sa_flags & SA_SIGINFO) != 0 || hang_up.sa_handler != SIG_IGN) {
    sigaddset(&set, SIGHUP);
  }
  return set;
}

// The stop signals are blocked in the thread that first asks for the
// interrupts, and every thread created afterwards inherits that mask, so the
// signals reach only the watcher thread's sigwait. This is why main asks for
// them before anything else can start a thread. A signal then runs no code
// in signal context: the watcher requests stop like any other thread.
class PosixInterrupts : public InterruptSource {
 public:
  PosixInterrupts() : signals_(StopSignals()) {
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    std::thread([this] { Watch(); }).detach();
  }

  void Attach(std::stop_source source) override {
    std::lock_guard<std::mutex> lock(mutex_);
    source_ = std::move(source);
  }

 private:
  void Watch() {
    while (true) {
      int signal_number = 0;
      if (sigwait(&signals_, &signal_number) != 0) {
        continue;
      }
      std::optional<std::stop_source> source;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        source = source_;
      }
      if (source) {
        // A second request on the same source has no further effect. Each
        // interrupt also ends a print that waits for an output nobody
        // reads, or a run stuck in it could never see the stop. The stop
        // is counted before it is requested, so that a report the run
        // begins once it sees the stop counts as begun after it, and is
        // not cut by it; it cuts prints only once requested, so that a
        // run whose print it cuts sees the stop next.
        PosixConsole& console = StandardPosixConsole();
        const uint64_t stop = console.CountStop();
        source->request_stop();
        console.CutPrintsFor(stop);
      } else {
        EndAsUnhandled(signal_number);
      }
    }
  }

  // Before a run is attached there is nothing to stop gracefully, so the
  // signal ends the process the way it would without this handling.
  static void EndAsUnhandled(int signal_number) {
    signal(signal_number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
  }

  const sigset_t signals_;
  std::mutex mutex_;
  std::optional<std::stop_source> source_;
};

}  // namespace

InterruptSource& ProcessInterrupts() {
  // Never destroyed: the watcher thread uses it until the process ends.
  static PosixInterrupts* const interrupts = new PosixInterrupts();
  return *interrupts;
}

}  // namespace Varnel::Livewire::Pellicor::platform
