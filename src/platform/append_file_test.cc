#include "platform/append_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
  file->Write("one\n");
  file->Write("two\n");
  file->Close();
  EXPECT_EQ(Read(path), "one\ntwo\n");
}

TEST_F(PosixAppendFileTest, AppendsAfterTheLastByte) {
  const std::string path = directory_ + "/capture.jsonl";
  std::ofstream(path) << "kept, no line end";
  auto file = SystemFileSystem().OpenForAppend(path);
  file->Write("{}\n");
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
  second->Write("x");
  EXPECT_EQ(Read(path), "x");
}

TEST_F(PosixAppendFileTest, RefusesWritesAfterClose) {
  auto file = SystemFileSystem().OpenForAppend(directory_ + "/c.jsonl");
  file->Close();
  file->Close();
  EXPECT_THROW(file->Write("x"), FileError);
}

TEST_F(PosixAppendFileTest, FullPathUsesTheCurrentDirectory) {
  char current[4096];
  ASSERT_NE(::getcwd(current, sizeof(current)), nullptr);
  EXPECT_EQ(SystemFileSystem().FullPath("x/./y.jsonl"),
            std::string(current) + "/x/y.jsonl");
}

// A write that the system cuts short (here by a file size limit, as a full
// disk would) takes its own partial bytes back, so that the file still ends
// with the last whole write. Runs in a child so that the limit stays there.
TEST_F(PosixAppendFileTest, FailedWriteTakesItsPartialBytesBack) {
  const std::string path = directory_ + "/capture.jsonl";
  const std::string line(600, 'x');
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int result = 1;
    try {
      auto file = SystemFileSystem().OpenForAppend(path);
      file->Write(line);
      try {
        file->Write(line);
      } catch (const FileError&) {
        result = 0;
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

}  // namespace
}  // namespace Varnel::Livewire::Pellicor::platform
