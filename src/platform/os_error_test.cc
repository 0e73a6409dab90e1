/*
 * Checks that the throwers carry the system's code and text, that ErrorText yields some text for
 * any number, and that SocketError::IsTransient accepts only the would-block and time-out codes.
 */
#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/failures.h"

namespace Varnel::Livewire::Pellicor::platform {
namespace {

TEST(OsErrorTest, SocketErrorCarriesCodeAndSystemText) {
  try {
    ThrowSocketError(ECONNREFUSED);
    FAIL() << "no exception";
  } catch (const SocketError& error) {
    EXPECT_EQ(error.NativeCode(), ECONNREFUSED);
    // what() is the bare system text, with no prefix.
    EXPECT_STREQ(error.what(), "Connection refused");
  }
}

TEST(OsErrorTest, FileErrorNamesThePath) {
  try {
    ThrowFileError(ENOENT, "/no/such/dir/out.jsonl");
    FAIL() << "no exception";
  } catch (const FileError& error) {
    // The path comes first, then ": ", then the system text.
    EXPECT_STREQ(error.what(),
                 "/no/such/dir/out.jsonl: No such file or directory");
  }
}

TEST(OsErrorTest, UnknownNumbersStillHaveText) {
  EXPECT_FALSE(ErrorText(123456).empty());
  EXPECT_EQ(ErrorText(EACCES), "Permission denied");
}

TEST(OsErrorTest, OnlyWouldBlockAndTimeOutAreTransient) {
  const struct {
    int code;
    bool transient;
  } cases[] = {
      {EAGAIN, true},        {EWOULDBLOCK, true}, {ETIMEDOUT, true},
      {ECONNREFUSED, false}, {EADDRINUSE, false}, {ENETUNREACH, false},
      {EINTR, false},        {EMSGSIZE, false},   {0, false},
  };
  // Zero and EINTR are in the table to show that neither a success code nor an interrupted call
  // counts as transient.
  for (const auto& c : cases) {
    EXPECT_EQ(SocketError(c.code, "x").IsTransient(), c.transient) << c.code;
  }
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor::platform
