#include "platform/console_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "common/failures.h"
#include "platform/console.h"
#include "platform/descriptor_posix.h"

namespace Varnel::Livewire::Pellicor::platform {
namespace {

// Runs `print` with the standard stream `fd` redirected into a pipe and
// returns what arrived there.
template <typename Print>
std::string Capture(int fd, Print print) {
  std::fflush(nullptr);
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  const int saved = dup(fd);
  dup2(pipe_fds[1], fd);
  close(pipe_fds[1]);
  print();
  dup2(saved, fd);
  close(saved);
  std::string captured;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) {
    captured.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  return captured;
}

TEST(StandardConsoleTest, EveryPrintEndsWithCrLf) {
  Console& console = StandardConsole();
  EXPECT_EQ(Capture(STDOUT_FILENO,
                    [&] {
                      console.Out("first");
                      console.Out("");
                      console.Out("a\nb");
                    }),
            "first\r\n\r\na\nb\r\n");
  EXPECT_EQ(Capture(STDERR_FILENO, [&] { console.Err("Network error: x"); }),
            "Network error: x\r\n");
}

TEST(StandardConsoleTest, LongTextArrivesWhole) {
  // Larger than a pipe's buffer, so the write must go on in pieces while a
  // reader drains the pipe.
  const std::string text(200000, 'x');
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::string captured;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) {
      captured.append(buffer, static_cast<size_t>(n));
    }
  });
  std::fflush(nullptr);
  const int saved = dup(STDOUT_FILENO);
  dup2(pipe_fds[1], STDOUT_FILENO);
  close(pipe_fds[1]);
  StandardConsole().Out(text);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  reader.join();
  close(pipe_fds[0]);
  EXPECT_EQ(captured, text + "\r\n");
}

// An output for the console and the end its reader would read from.
struct Output {
  Descriptor console_end;
  Descriptor reader_end;
};

Output Pipe() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(pipe(fds), 0);
  return {Descriptor(fds[1]), Descriptor(fds[0])};
}

Output StreamSocket() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  return {Descriptor(fds[0]), Descriptor(fds[1])};
}

// A terminal whose screen (the master side) never takes anything, as when
// the user has paused its output.
Output Terminal() {
  Descriptor master(posix_openpt(O_RDWR | O_NOCTTY));
  EXPECT_GE(master.get(), 0);
  EXPECT_EQ(grantpt(master.get()), 0);
  EXPECT_EQ(unlockpt(master.get()), 0);
  Descriptor terminal(open(ptsname(master.get()), O_RDWR | O_NOCTTY));
  EXPECT_GE(terminal.get(), 0);
  return {std::move(terminal), std::move(master)};
}

// Larger than what any of the outputs above holds unread, so printing it
// must wait for a reader.
const std::string kHuge(std::size_t{4} << 20, 'x');

using namespace std::chrono_literals;

constexpr auto kGenerous = 10s;

// What the reader end holds now, without waiting for more.
std::string Unread(int fd) {
  std::string unread;
  char buffer[65536];
  pollfd readable{fd, POLLIN, 0};
  while (poll(&readable, 1, 0) == 1 && (readable.revents & POLLIN) != 0) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    unread.append(buffer, static_cast<size_t>(n));
  }
  return unread;
}

// Waits a generous time for the first bytes of a print to reach the reader
// end, which shows that the print is under way.
bool PrintHasBegun(const Output& output) {
  pollfd readable{output.reader_end.get(), POLLIN, 0};
  return poll(&readable, 1, static_cast<int>(kGenerous / 1ms)) == 1;
}

// Waits a generous time for `work`. Should it hang, reads `output` until it
// ends, so that a failure does not hang the whole test run as well.
bool EndsInTime(std::future<void>& work, const Output& output) {
  if (work.wait_for(kGenerous) == std::future_status::ready) {
    return true;
  }
  while (work.wait_for(1ms) != std::future_status::ready) {
    Unread(output.reader_end.get());
  }
  return false;
}

// What the interrupt watcher does on every interrupt.
void Interrupt(PosixConsole& console) {
  console.CutPrintsFor(console.CountStop());
}

// A kind of output, named for the test's trace.
struct OutputKind {
  const char* name;
  Output (*make)();
};

TEST(PosixConsoleTest, StopEndsAPrintWaitingForAnOutputNobodyReads) {
  for (const OutputKind& c :
       {OutputKind{"pipe", Pipe}, OutputKind{"stream socket", StreamSocket},
        OutputKind{"terminal", Terminal}}) {
    SCOPED_TRACE(c.name);
    const Output output = c.make();
    PosixConsole console(output.console_end.get(), output.console_end.get());
    std::future<void> print =
        std::async(std::launch::async, [&] { console.Out(kHuge); });
    EXPECT_TRUE(PrintHasBegun(output));
    std::future<void> stop =
        std::async(std::launch::async, [&] { Interrupt(console); });
    EXPECT_TRUE(EndsInTime(print, output));
    EXPECT_TRUE(EndsInTime(stop, output));
    // The rest is dropped: only the part that fitted was written.
    const std::string written = Unread(output.reader_end.get());
    EXPECT_GT(written.size(), 0U);
    EXPECT_LT(written.size(), kHuge.size());
    EXPECT_EQ(written.find_first_not_of('x'), std::string::npos);
  }
}

TEST(PosixConsoleTest, PrintBegunAfterAStopWaitsForASlowReaderAndArrivesWhole) {
  const Output output = Pipe();
  PosixConsole console(output.console_end.get(), output.console_end.get());
  // The user's interrupt, then the report: nothing was being printed when
  // it came, so it drops nothing.
  Interrupt(console);
  const std::string report(std::size_t{1} << 20, 'r');
  std::string arrived;
  std::thread reader([&] {
    char buffer[16384];
    while (arrived.size() < report.size() + 2) {
      std::this_thread::sleep_for(200us);
      const ssize_t n = read(output.reader_end.get(), buffer, sizeof buffer);
      if (n <= 0) {
        break;
      }
      arrived.append(buffer, static_cast<size_t>(n));
    }
  });
  console.Out(report);
  reader.join();
  EXPECT_EQ(arrived, report + "\r\n");
}

TEST(PosixConsoleTest, EveryStopEndsTheWaitingPrintNotOnlyTheFirst) {
  const Output output = Pipe();
  PosixConsole console(output.console_end.get(), output.console_end.get());
  Interrupt(console);
  // A print begun after that stop is left waiting by it...
  std::future<void> print =
      std::async(std::launch::async, [&] { console.Out(kHuge); });
  EXPECT_TRUE(PrintHasBegun(output));
  EXPECT_EQ(print.wait_for(200ms), std::future_status::timeout);
  // ...and ended by the next one.
  std::future<void> stop =
      std::async(std::launch::async, [&] { Interrupt(console); });
  EXPECT_TRUE(EndsInTime(print, output));
  EXPECT_TRUE(EndsInTime(stop, output));
}

TEST(PosixConsoleTest, AfterASecondStopEveryPrintEndsWhenItWaits) {
  const Output output = Pipe();
  PosixConsole console(output.console_end.get(), output.console_end.get());
  // Ctrl+C pressed twice before the run has begun the report that the first
  // one brings about.
  Interrupt(console);
  Interrupt(console);
  std::future<void> print =
      std::async(std::launch::async, [&] { console.Out(kHuge); });
  EXPECT_TRUE(EndsInTime(print, output));
  const std::string written = Unread(output.reader_end.get());
  EXPECT_GT(written.size(), 0U);
  EXPECT_LT(written.size(), kHuge.size());
  // A print that does not have to wait still arrives whole.
  console.Out("short");
  EXPECT_EQ(Unread(output.reader_end.get()), "short\r\n");
}

TEST(PosixConsoleTest, StopCountedBeforeAPrintBeginsLeavesItWhole) {
  const Output output = Pipe();
  PosixConsole console(output.console_end.get(), output.console_end.get());
  // The interrupt is counted, then the run prints its report, and only then
  // does the watcher wake whoever was printing before the count.
  const uint64_t stop = console.CountStop();
  std::future<void> print =
      std::async(std::launch::async, [&] { console.Out(kHuge); });
  EXPECT_TRUE(PrintHasBegun(output));
  console.CutPrintsFor(stop);
  std::string arrived;
  while (print.wait_for(1ms) != std::future_status::ready) {
    arrived += Unread(output.reader_end.get());
  }
  arrived += Unread(output.reader_end.get());
  EXPECT_EQ(arrived.size(), kHuge.size() + 2);
}

// An output whose every write fails.
struct FailingOutput {
  const char* name;
  Descriptor (*open)();
  const char* message;  // what Out throws; null when the print is just lost
};

Descriptor FullDevice() { return Descriptor(open("/dev/full", O_WRONLY)); }
Descriptor ReadOnly() { return Descriptor(open("/dev/null", O_RDONLY)); }
Descriptor PipeWithoutReader() { return std::move(Pipe().console_end); }
Descriptor SocketWithoutPeer() { return std::move(StreamSocket().console_end); }
// Closing the screen side hangs the terminal up, as a closed window does.
Descriptor HungUpTerminal() { return std::move(Terminal().console_end); }

TEST(PosixConsoleTest,
     FailedPrintOnStandardOutputIsAFileErrorUnlessTheReaderLeft) {
  const FailingOutput cases[] = {
      {"full disk", FullDevice, "standard output: No space left on device"},
      {"closed for writing", ReadOnly, "standard output: Bad file descriptor"},
      {"pipe whose reader left", PipeWithoutReader, nullptr},
      {"socket whose peer left", SocketWithoutPeer, nullptr},
      {"terminal that hung up", HungUpTerminal, nullptr},
  };
  for (const FailingOutput& c : cases) {
    SCOPED_TRACE(c.name);
    const Descriptor fd = c.open();
    ASSERT_GE(fd.get(), 0);
    PosixConsole console(fd.get(), fd.get());
    // Standard error has nowhere left to report its own failure.
    EXPECT_NO_THROW(console.Err("lost"));
    if (c.message == nullptr) {
      EXPECT_NO_THROW(console.Out("lost"));
      continue;
    }
    try {
      console.Out("report");
      ADD_FAILURE() << "no FileError";
    } catch (const FileError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// Waits a generous time for `source` to be stopped.
bool StoppedInTime(const std::stop_source& source) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (!source.stop_requested()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(PosixConsoleTest, ReaderWatchStopsOnceTheReaderLeaves) {
  for (const OutputKind& c :
       {OutputKind{"pipe", Pipe}, OutputKind{"stream socket", StreamSocket},
        OutputKind{"terminal", Terminal}}) {
    SCOPED_TRACE(c.name);
    // While nothing is printed: the output itself reports it.
    {
      Output output = c.make();
      PosixConsole console(output.console_end.get(), output.console_end.get());
      std::stop_source idle;
      const auto watch = console.WatchReader(idle);
      std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(idle.stop_requested());
      output.reader_end.Close();
      EXPECT_TRUE(StoppedInTime(idle));
      // A watch that begins after the reader left stops at once.
      std::stop_source late;
      const auto late_watch = console.WatchReader(late);
      EXPECT_TRUE(StoppedInTime(late));
    }
    // A print that finds the reader gone tells the watches before it
    // returns.
    {
      Output output = c.make();
      PosixConsole console(output.console_end.get(), output.console_end.get());
      std::stop_source printing;
      const auto watch = console.WatchReader(printing);
      output.reader_end.Close();
      console.Out("lost");
      EXPECT_TRUE(printing.stop_requested());
    }
  }
}

TEST(PosixConsoleTest, ReaderWatchLeavesAnOutputThatIsStillReadAlone) {
  const Descriptor null_device(open("/dev/null", O_WRONLY));
  const Output pipe_output = Pipe();
  const Output terminal = Terminal();
  for (const int fd : {null_device.get(), pipe_output.console_end.get(),
                       terminal.console_end.get()}) {
    PosixConsole console(fd, fd);
    std::stop_source source;
    {
      const auto watch = console.WatchReader(source);
      console.Out("shown");
      std::this_thread::sleep_for(100ms);
    }  // ends without waiting for the output
    EXPECT_FALSE(source.stop_requested()) << fd;
  }
}

// Each case runs in a fresh process, where SIGPIPE and SIGXFSZ still have
// their default action of ending the process.
class PosixConsoleDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PosixConsoleDeathTest, ClosedReaderLosesThePrintAndTheProcessGoesOn) {
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        Output output = Pipe();
        PosixConsole console(output.console_end.get(),
                             output.console_end.get());
        output.reader_end.Close();
        console.Out("nobody reads this");  // EPIPE, and no SIGPIPE
        console.Err("nor this");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PosixConsoleDeathTest, PrintPastTheFileSizeLimitIsAFileError) {
  EXPECT_EXIT(
      {
        // As a shell's `ulimit -f` leaves it: the signal's default action
        // would end the process in the middle of the line.
        signal(SIGXFSZ, SIG_DFL);
        std::string path =
            (std::filesystem::temp_directory_path() / "pellicor-out-XXXXXX")
                .string();
        const Descriptor file(mkstemp(path.data()));
        unlink(path.c_str());
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 100;
        if (file.get() < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        PosixConsole console(file.get(), file.get());
        try {
          console.Out(std::string(200, 'x'));
        } catch (const FileError& error) {
          _exit(std::string(error.what()) == "standard output: File too large"
                    ? 0
                    : 3);
        }
        _exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PosixConsoleDeathTest, ClosedStandardOutputIsAFailureNotTheNextSocket) {
  EXPECT_EXIT(
      {
        close(STDOUT_FILENO);
        Console& console = StandardConsole();
        // The number of the closed descriptor stays taken.
        const int socket_fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (socket_fd == STDOUT_FILENO) _exit(2);
        try {
          console.Out("report");
        } catch (const FileError& error) {
          _exit(std::string(error.what()) ==
                        "standard output: Bad file descriptor"
                    ? 0
                    : 3);
        }
        _exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor::platform
