#include "platform/append_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>

#include "common/failures.h"

namespace Varnel::Livewire::Pellicor::platform {
namespace {

TEST(ResolveFullPathTest, JoinsAndNormalises) {
  struct Case {
    std::string_view current;
    std::string_view path;
    std::string_view expected;
  };
  const Case cases[] = {
      {"/home/op", "cap.jsonl", "/home/op/cap.jsonl"},
      {"/home/op", "./a/../b//c.jsonl", "/home/op/b/c.jsonl"},
      {"/home/op", "../x.jsonl", "/home/x.jsonl"},
      {"/home/op", "/var//log/./y.jsonl", "/var/log/y.jsonl"},
      {"/home/op", "/../../z", "/z"},
      {"/", "../../z", "/z"},
      {"/home/op", "..", "/home"},
      {"/home/op", "/", "/"},
      {"/home/op", "dir/", "/home/op/dir/"},
      {"/home/op/", "a b/c\xC3\xA9.jsonl", "/home/op/a b/c\xC3\xA9.jsonl"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveFullPath(c.current, c.path), c.expected) << c.path;
  }
}

class PosixAppendFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pellicor-file-XXXXXX")
            .string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string directory_;
};

TEST_F(PosixAppendFileTest, CreatesMissingDirectoriesAndTheFile) {
  const std::string path = directory_ + "/a/b/c/capture.jsonl";
  auto file = SystemFileSystem().OpenForAppend(path);
  file->Write("one\n", {});
  file->Write("two\n", {});
  file->Close();
  EXPECT_EQ(Read(path), "one\ntwo\n");
}

TEST_F(PosixAppendFileTest, AppendsAfterTheLastByte) {
  const std::string path = directory_ + "/capture.jsonl";
  std::ofstream(path) << "kept, no line end";
  auto file = SystemFileSystem().OpenForAppend(path);
  file->Write("{}\n", {});
  file->Close();
  EXPECT_EQ(Read(path), "kept, no line end{}\n");
}

TEST_F(PosixAppendFileTest, RefusesPathsThatCannotBeAFile) {
  std::filesystem::create_directory(directory_ + "/dir");
  std::ofstream(directory_ + "/plain") << "x";
  for (const std::string& path :
       {directory_ + "/dir", directory_ + "/plain/sub/c.jsonl",
        directory_ + "/new/"}) {
    try {
      SystemFileSystem().OpenForAppend(path);
      ADD_FAILURE() << path << " opened";
    } catch (const FileError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(directory_))
          << error.what();
    }
  }
  // Nothing was created for the refused directory name.
  EXPECT_FALSE(std::filesystem::exists(directory_ + "/new"));
}

TEST_F(PosixAppendFileTest, HoldsTheFileAgainstASecondWriter) {
  const std::string path = directory_ + "/capture.jsonl";
  auto first = SystemFileSystem().OpenForAppend(path);
  try {
    SystemFileSystem().OpenForAppend(path);
    ADD_FAILURE() << "second writer admitted";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()),
              path +
                  ": the file is already open for writing by another "
                  "process");
  }
  first->Close();
  // Closing releases the hold.
  auto second = SystemFileSystem().OpenForAppend(path);
  second->Write("x", {});
  EXPECT_EQ(Read(path), "x");
}

TEST_F(PosixAppendFileTest, RefusesWritesAfterClose) {
  auto file = SystemFileSystem().OpenForAppend(directory_ + "/c.jsonl");
  file->Close();
  file->Close();
  EXPECT_THROW(file->Write("x", {}), FileError);
}

TEST_F(PosixAppendFileTest, FullPathUsesTheCurrentDirectory) {
  char current[4096];
  ASSERT_NE(::getcwd(current, sizeof(current)), nullptr);
  EXPECT_EQ(SystemFileSystem().FullPath("x/./y.jsonl"),
            std::string(current) + "/x/y.jsonl");
}

// A write that the system cuts short (here by a file size limit, as a full
// disk would) takes its own partial bytes back, so that the file still ends
// with the last whole write. Runs in a child so that the limit stays there,
// and with the limit's signal at its default action, which would end the
// process mid-line.
TEST_F(PosixAppendFileTest, FailedWriteTakesItsPartialBytesBack) {
  const std::string path = directory_ + "/capture.jsonl";
  const std::string line(600, 'x');
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit = {1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int result = 1;
    try {
      auto file = SystemFileSystem().OpenForAppend(path);
      file->Write(line, {});
      try {
        file->Write(line, {});
      } catch (const FileError& error) {
        result = std::string(error.what()) == path + ": File too large" ? 0 : 3;
      }
    } catch (...) {
      result = 2;
    }
    ::_exit(result);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Read(path), line);
}

// A FIFO that the test holds open for reading, and a line far larger than
// the FIFO can hold.
class FifoAppendFileTest : public PosixAppendFileTest {
 protected:
  void SetUp() override {
    PosixAppendFileTest::SetUp();
    path_ = directory_ + "/capture.fifo";
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
    for (size_t i = 0; i < line_.size(); ++i) {
      line_[i] = static_cast<char>('a' + i % 26);
    }
  }
  void TearDown() override {
    ::close(reader_);
    PosixAppendFileTest::TearDown();
  }

  // Everything the FIFO holds now.
  std::string Drain() {
    std::string data;
    char buffer[65536];
    ssize_t count;
    while ((count = ::read(reader_, buffer, sizeof buffer)) > 0) {
      data.append(buffer, static_cast<size_t>(count));
    }
    return data;
  }

  std::string path_;
  int reader_ = -1;
  std::string line_ = std::string(1 << 20, ' ');
};

TEST_F(FifoAppendFileTest, StopEndsAWriteThatWaitsForTheReader) {
  using std::chrono::steady_clock;
  auto file = SystemFileSystem().OpenForAppend(path_);
  std::stop_source run;
  std::atomic<bool> stopped = false;
  std::atomic<bool> write_ended = false;
  std::jthread interrupt([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stopped = true;
    run.request_stop();
    // A write that the stop does not end is freed by reading the FIFO, so
    // that the test fails instead of hanging.
    const auto rescue_at = steady_clock::now() + std::chrono::seconds(5);
    while (!write_ended) {
      if (steady_clock::now() > rescue_at) {
        Drain();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto started = steady_clock::now();
  EXPECT_THROW(file->Write(line_, run.get_token()), OperationCancelled);
  write_ended = true;
  interrupt.join();
  // The write waited for the stop, and the stop ended it long before the
  // rescue would have.
  EXPECT_TRUE(stopped);
  EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(5));

  // What the FIFO took stays there: the start of the line.
  const std::string taken = Drain();
  EXPECT_FALSE(taken.empty());
  EXPECT_LT(taken.size(), line_.size());
  EXPECT_TRUE(line_.starts_with(taken));

  // A write under a stopped token writes nothing, also with room to spare.
  EXPECT_THROW(file->Write("x\n", run.get_token()), OperationCancelled);
  file->Close();
  EXPECT_EQ(Drain(), "");
}

TEST_F(FifoAppendFileTest, WriteWaitsForTheReaderAndDeliversEverything) {
  auto file = SystemFileSystem().OpenForAppend(path_);
  std::string received;
  std::jthread reader([&] {
    char buffer[4096];
    while (true) {
      // A writer that stalls for good fails the test instead of hanging it.
      pollfd entry{reader_, POLLIN, 0};
      if (::poll(&entry, 1, 10'000) <= 0) {
        return;
      }
      const ssize_t count = ::read(reader_, buffer, sizeof buffer);
      if (count == 0 || (count < 0 && errno != EAGAIN)) {
        return;
      }
      if (count > 0) {
        received.append(buffer, static_cast<size_t>(count));
      }
    }
  });
  file->Write(line_, {});
  file->Write("end\n", {});
  file->Close();
  reader.join();
  EXPECT_EQ(received.size(), line_.size() + 4);
  EXPECT_TRUE(received == line_ + "end\n");
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor::platform
