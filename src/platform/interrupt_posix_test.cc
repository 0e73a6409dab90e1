#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stop_token>
#include <thread>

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

TEST_F(ProcessInterruptsDeathTest, SignalsRequestStopAndTheProcessGoesOn) {
  EXPECT_EXIT(
      {
        InterruptSource& interrupts = ProcessInterrupts();
        std::stop_source source;
        interrupts.Attach(source);
        kill(getpid(), SIGINT);
        if (!WaitForStop(source)) _exit(3);
        // Repeated signals change nothing and do not end the process.
        kill(getpid(), SIGINT);
        kill(getpid(), SIGTERM);
        kill(getpid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // SIGTERM is a request to stop as well.
        std::stop_source next;
        interrupts.Attach(next);
        kill(getpid(), SIGTERM);
        if (!WaitForStop(next)) _exit(4);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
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
