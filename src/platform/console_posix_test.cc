#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/console.h"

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

TEST(StandardConsoleTest, ClosedReaderIsNoCrash) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);
  std::fflush(nullptr);
  const int saved = dup(STDOUT_FILENO);
  dup2(pipe_fds[1], STDOUT_FILENO);
  close(pipe_fds[1]);
  StandardConsole().Out("nobody reads this");  // EPIPE, and no SIGPIPE
  dup2(saved, STDOUT_FILENO);
  close(saved);
  SUCCEED();
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor::platform
