#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <future>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/interrupt.h"

namespace Varnel::Livewire::Pellicor::platform {
namespace {

// Waits up to ten seconds, so a missed signal fails instead of hanging.
bool WaitForStop(const std::stop_source& source) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!source.stop_requested()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Each case runs in a fresh process of its own: the signals are real and
// the process-wide signal mask must not leak into the other tests.
class ProcessInterruptsDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Attaches a fresh stop source, sends `signal_number` to the process and
// waits up to ten seconds for the stop that it should request.
bool SignalRequestsStop(InterruptSource& interrupts, int signal_number) {
  std::stop_source source;
  interrupts.Attach(source);
  kill(getpid(), signal_number);
  return WaitForStop(source);
}

TEST_F(ProcessInterruptsDeathTest, SignalsRequestStopAndTheProcessGoesOn) {
  EXPECT_EXIT(
      {
        // Whoever runs the tests may have left hang-ups ignored.
        signal(SIGHUP, SIG_DFL);
        InterruptSource& interrupts = ProcessInterrupts();
        if (!SignalRequestsStop(interrupts, SIGINT)) _exit(3);
        // Repeated signals change nothing and do not end the process.
        kill(getpid(), SIGINT);
        kill(getpid(), SIGTERM);
        kill(getpid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // SIGTERM and the hang-up of the terminal are requests to stop as
        // well.
        if (!SignalRequestsStop(interrupts, SIGTERM)) _exit(4);
        if (!SignalRequestsStop(interrupts, SIGHUP)) _exit(5);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessInterruptsDeathTest, HangUpIgnoredAtStartStaysIgnored) {
  EXPECT_EXIT(
      {
        // As nohup starts a program.
        signal(SIGHUP, SIG_IGN);
        InterruptSource& interrupts = ProcessInterrupts();
        std::stop_source source;
        interrupts.Attach(source);
        kill(getpid(), SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (source.stop_requested()) _exit(3);
        if (!SignalRequestsStop(interrupts, SIGINT)) _exit(4);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Waits up to ten seconds for something to read on `reader`.
bool Readable(int reader) {
  pollfd readable{reader, POLLIN, 0};
  return poll(&readable, 1, 10000) == 1;
}

// With standard output a pipe that nobody empties, prints larger than the
// pipe holds and signals as a user or a service manager would send them; ends
// the process with 0 when every print ended as it should.
[[noreturn]] void PrintIntoAFullPipeAndInterrupt() {
  InterruptSource& interrupts = ProcessInterrupts();
  std::stop_source source;
  interrupts.Attach(source);
  // Nothing of the test's own output may be left to be flushed into it.
  std::fflush(nullptr);
  int fds[2];
  if (pipe(fds) != 0 || dup2(fds[1], STDOUT_FILENO) < 0) {
    _exit(2);
  }
  // Read only to see that a print has begun.
  const int reader = fds[0];
  const std::string huge(std::size_t{1} << 20, 'x');
  auto print_in_background = [&huge] {
    return std::async(std::launch::async,
                      [&huge] { StandardConsole().Out(huge); });
  };
  std::future<void> first = print_in_background();
  if (!Readable(reader)) {
    _exit(3);
  }
  kill(getpid(), SIGTERM);
  if (first.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    _exit(4);
  }
  if (!source.stop_requested()) {
    _exit(5);
  }
  // Empty the pipe, so that the next print shows when it begins.
  char buffer[65536];
  pollfd readable{reader, POLLIN, 0};
  while (poll(&readable, 1, 0) == 1 &&
         read(reader, buffer, sizeof buffer) > 0) {
  }
  // A print begun after that stop waits, until the next interrupt.
  std::future<void> second = print_in_background();
  if (!Readable(reader) || second.wait_for(std::chrono::milliseconds(200)) !=
                               std::future_status::timeout) {
    _exit(6);
  }
  kill(getpid(), SIGINT);
  if (second.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    _exit(7);
  }
  _exit(0);
}

TEST_F(ProcessInterruptsDeathTest, EverySignalEndsAPrintWaitingForItsOutput) {
  EXPECT_EXIT(PrintIntoAFullPipeAndInterrupt(), ::testing::ExitedWithCode(0),
              "");
}

TEST_F(ProcessInterruptsDeathTest, WithoutAnAttachedRunASignalEndsTheProcess) {
  EXPECT_EXIT(
      {
        ProcessInterrupts();
        kill(getpid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor::platform
