/*
 * Drives Program::Main with a fake console, a fake interrupt source and a scripted FakeRunner. It
 * checks the exit code, what reached each output stream, and whether the run was started. The
 * codes seen here are 0 for success or cancellation, 2 for a command-line error, 4 for a network
 * error and 5 for a file error; the run's own 0 or 1 is passed straight through. The fixture keeps
 * one console and one interrupt source per test, so tests that loop clear the console between
 * cases. Further tests check that an interrupt reaches the run's stop token and that each Main
 * call starts uncancelled.
 */
#include "cli/program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "common/failures.h"
#include "testing/fake_console.h"
#include "testing/fake_interrupts.h"

namespace Varnel::Livewire::Pellicor {
namespace {

using testing::ConsoleLine;
using testing::FakeConsole;
using testing::FakeInterrupts;
using testing::Stream;

// The usage title is written out here, not taken from BannerText, so the test fixes its exact
// text.
constexpr std::string_view kBanner =
    "pellicor 1.0.0 - Livewire ADVD source allocation diagnostics";

// A monitor run that does whatever the test scripts, and remembers how it
// was started.
class FakeRunner : public MonitorRunner {
 public:
  // behaviour decides what the run returns or throws, and it receives the stop token that Main
  // passed.
  explicit FakeRunner(std::function<int(std::stop_token)> behaviour)
      : behaviour_(std::move(behaviour)) {}

  // Counts calls and copies the options, so tests can check whether Main started the run and with
  // which options.
  int RunAsync(const CommandLine& options, std::stop_token token) override {
    ++calls;
    received = options;
    return behaviour_(std::move(token));
  }

  int calls = 0;
  std::optional<CommandLine> received;

 private:
  std::function<int(std::stop_token)> behaviour_;
};

struct Outcome {
  int exit_code;
  std::vector<ConsoleLine> lines;
};

class ProgramTest : public ::testing::Test {
 protected:
  // Returns the exit code together with every line the fixture's console has taken, including
  // earlier calls unless it was cleared.
  Outcome Main(std::vector<std::string> arguments, FakeRunner& runner) {
    const int code = Program::Main(arguments, console_, interrupts_, runner);
    return {code, console_.Lines()};
  }

  FakeConsole console_;
  FakeInterrupts interrupts_;
};

TEST_F(ProgramTest, NoArgumentsPrintsUsageOnly) {
  FakeRunner runner([](const std::stop_token&) { return 0; });
  const Outcome run = Main({}, runner);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.lines,
            (std::vector<ConsoleLine>{{Stream::kOut, std::string(UsageText)}}));
  EXPECT_EQ(runner.calls, 0);
  // When no run starts, the interrupt source is never attached.
  EXPECT_EQ(interrupts_.AttachCount(), 0);
}

TEST_F(ProgramTest, HelpWinsOverJsonAndChannel) {
  FakeRunner runner([](const std::stop_token&) { return 0; });
  const Outcome run = Main({"--json", "-h", "7"}, runner);
  EXPECT_EQ(run.exit_code, 0);
  // -h wins even though --json and a channel are given. The fake console ends each written line
  // with \r\n.
  EXPECT_EQ(console_.OutText(), std::string(UsageText) + "\r\n");
  EXPECT_EQ(console_.ErrText(), "");
  EXPECT_EQ(runner.calls, 0);
}

TEST_F(ProgramTest, ParseErrorPrintsMessageThenUsage) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "Unknown option: --bogus"},
      {{"0"}, "Specify exactly one valid Livewire channel (1-32767)."},
      {{"--json"}, "Specify a channel or use --all."},
      {{"--all", "--timeout", "0"},
       "--timeout requires a value between 0 and 3600 seconds."},
  };
  for (const auto& c : cases) {
    console_.Clear();
    FakeRunner runner([](const std::stop_token&) { return 0; });
    const Outcome run = Main(c.arguments, runner);
    EXPECT_EQ(run.exit_code, 2) << c.message;
    // The message goes to the error stream first, then the usage text to standard output.
    EXPECT_EQ(run.lines, (std::vector<ConsoleLine>{
                             {Stream::kErr, c.message},
                             {Stream::kOut, std::string(UsageText)},
                         }));
    EXPECT_EQ(runner.calls, 0);
  }
  // No case started a run, so nothing was attached at any point.
  EXPECT_EQ(interrupts_.AttachCount(), 0);
}

TEST_F(ProgramTest, BannerAndEmptyLinePrecedeTheRun) {
  FakeRunner runner([this](const std::stop_token&) {
    console_.Out("report");
    return 0;
  });
  const Outcome run = Main({"4101", "--watch", "--raw", "x.jsonl"}, runner);
  EXPECT_EQ(run.exit_code, 0);
  // The banner comes first, then the empty line, then the run's own output.
  EXPECT_EQ(console_.OutText(), std::string(kBanner) + "\r\n\r\nreport\r\n");
  ASSERT_TRUE(runner.received);
  EXPECT_EQ(runner.received->Channel, 4101u);
  EXPECT_TRUE(runner.received->Watch);
  EXPECT_EQ(runner.received->RawPath, "x.jsonl");
}

TEST_F(ProgramTest, JsonRunsWithoutBanner) {
  FakeRunner runner([this](const std::stop_token&) {
    console_.Out("[]");
    return 1;
  });
  const Outcome run = Main({"--all", "--json"}, runner);
  // A run result of 1 becomes the exit code unchanged.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(console_.OutText(), "[]\r\n");
}

TEST_F(ProgramTest, RunResultBecomesTheExitCode) {
  for (int result : {0, 1}) {
    FakeRunner runner([result](const std::stop_token&) { return result; });
    EXPECT_EQ(Main({"--all"}, runner).exit_code, result);
    EXPECT_EQ(runner.calls, 1);
  }
  EXPECT_EQ(console_.ErrText(), "");
}

struct FailureCase {
  std::string name;
  // When set, the run fires the interrupt before failing, so stop is already requested when Main
  // handles the failure.
  bool interrupt_first;
  std::function<void()> fail;
  int exit_code;
  std::string err_text;
};

TEST_F(ProgramTest, RunFailuresMapToMessagesAndCodes) {
  // A socket error after an interrupt counts as success and prints nothing. A file error is
  // reported whether or not an interrupt came first.
  const FailureCase cases[] = {
      {"socket error", false,
       [] { throw SocketError(98, "Address already in use"); }, 4,
       "Network error: Address already in use\r\n"},
      {"socket error after interrupt", true,
       [] { throw SocketError(9, "Bad file descriptor"); }, 0, ""},
      {"file error", false, [] { throw FileError("/tmp/d: Is a directory"); },
       5, "File error: /tmp/d: Is a directory\r\n"},
      {"file error after interrupt", true,
       [] { throw FileError("/tmp/x: Permission denied"); }, 5,
       "File error: /tmp/x: Permission denied\r\n"},
      {"cancellation", false, [] { throw OperationCancelled(); }, 0, ""},
      {"cancellation after interrupt", true, [] { throw OperationCancelled(); },
       0, ""},
  };
  for (const FailureCase& c : cases) {
    console_.Clear();
    FakeRunner runner([&](const std::stop_token&) -> int {
      if (c.interrupt_first) {
        interrupts_.Interrupt();
      }
      c.fail();
      // Never reached, because every scripted failure throws.
      return 99;
    });
    const Outcome run = Main({"7"}, runner);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(console_.ErrText(), c.err_text) << c.name;
    // Nothing but the banner reaches standard output: no report.
    EXPECT_EQ(console_.OutText(), std::string(kBanner) + "\r\n\r\n") << c.name;
  }
}

TEST_F(ProgramTest, StandardOutputThatCannotBeWrittenIsAFileError) {
  const struct {
    std::vector<std::string> arguments;
    int exit_code;
    std::string err_text;
    int runs;
  } cases[] = {
      {{"--help"},
       5,
       "File error: standard output: No space left on device\r\n",
       0},
      // The banner: no run starts whose report could not be shown.
      {{"--all"},
       5,
       "File error: standard output: No space left on device\r\n",
       0},
      // The report the run prints.
      {{"--all", "--json"},
       5,
       "File error: standard output: No space left on device\r\n",
       1},
      // A command-line error stays one.
      {{"--bogus"}, 2, "Unknown option: --bogus\r\n", 0},
  };
  for (const auto& c : cases) {
    FakeConsole console;
    // Writes to standard output fail with this reason. Help and the banner then give code 5 before
    // any run starts. A --json run starts and gives 5 when its report fails. A parse error still
    // gives 2.
    console.FailOut("No space left on device");
    FakeRunner runner([&console](const std::stop_token&) {
      console.Out("[]");
      return 0;
    });
    const int code = Program::Main(c.arguments, console, interrupts_, runner);
    EXPECT_EQ(code, c.exit_code) << c.arguments[0];
    EXPECT_EQ(console.ErrText(), c.err_text) << c.arguments[0];
    EXPECT_EQ(runner.calls, c.runs) << c.arguments[0];
  }
}

TEST_F(ProgramTest, HelpForAReaderThatLeftIsNoFailure) {
  console_.LeaveReaderUnannounced();
  FakeRunner runner([](const std::stop_token&) { return 0; });
  EXPECT_EQ(Main({"--help"}, runner).exit_code, 0);
  EXPECT_EQ(console_.ErrText(), "");
}

// Exceptions other than the run's three failure kinds leave Main, and nothing is written to the
// error stream.
TEST_F(ProgramTest, OtherFailuresAreNotHandled) {
  FakeRunner runner(
      [](const std::stop_token&) -> int { throw std::logic_error("broken"); });
  EXPECT_THROW(Main({"--all"}, runner), std::logic_error);
  EXPECT_EQ(console_.ErrText(), "");
}

// A user thread waits until Main has attached the stop source, then interrupts twice. The run
// polls its token and returns 0 once stop is requested, or 42 if ten seconds pass without it.
TEST_F(ProgramTest, InterruptCancelsTheRunsToken) {
  // The run waits for its token like the real one does; a second interrupt
  // changes nothing.
  FakeRunner runner([](const std::stop_token& token) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!token.stop_requested()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return 42;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  });
  std::thread user([this] {
    while (interrupts_.AttachCount() == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    interrupts_.Interrupt();
    interrupts_.Interrupt();
  });
  const Outcome run = Main({"--all", "--watch"}, runner);
  user.join();
  EXPECT_EQ(run.exit_code, 0);
  // Only one attach, even though two interrupts were sent.
  EXPECT_EQ(interrupts_.AttachCount(), 1);
}

// Each run interrupts itself, yet the second run's token still starts unstopped, so the earlier
// request does not carry over.
TEST_F(ProgramTest, EachRunGetsAFreshCancellation) {
  std::vector<bool> stopped_at_start;
  FakeRunner runner([&](const std::stop_token& token) {
    stopped_at_start.push_back(token.stop_requested());
    interrupts_.Interrupt();
    return 0;
  });
  Main({"--all"}, runner);
  Main({"--all"}, runner);
  EXPECT_EQ(stopped_at_start, (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
