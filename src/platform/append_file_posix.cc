#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "common/failures.h"
#include "platform/append_file.h"
#include "platform/os_error.h"
#include "platform/ready_wait_posix.h"
#include "platform/write_signals_posix.h"

namespace Varnel::Livewire::Pellicor::platform {
namespace {

// Creates `directory` and every missing level above it; levels that exist
// are left alone.
void CreateDirectories(const std::string& directory) {
  size_t end = 0;
  while (end != std::string::npos) {
    end = directory.find('/', end + 1);
    std::string level = directory.substr(0, end);
    struct stat status;
    if (::stat(level.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      continue;
    }
    if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) {
      ThrowFileError(errno, level);
    }
  }
}

class PosixAppendFile final : public AppendFile {
 public:
  PosixAppendFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  PosixAppendFile(const PosixAppendFile&) = delete;
  PosixAppendFile& operator=(const PosixAppendFile&) = delete;
  ~PosixAppendFile() override {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  void Write(std::string_view bytes, const std::stop_token& token) override {
    if (fd_ < 0) {
      ThrowFileError(EBADF, path_);
    }
    if (token.stop_requested()) {
      throw OperationCancelled();
    }
    // Where the file ended before this write, so that a write that fails or
    // is stopped halfway can be taken back: a torn line would otherwise
    // merge with the first line that a later run appends.
    const off_t start = ::lseek(fd_, 0, SEEK_END);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t written =
          ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (written > 0) {
        done += static_cast<size_t>(written);
        continue;
      }
      int error = written < 0 ? errno : EIO;
      if (error == EINTR) {
        continue;
      }
      if (error == EAGAIN || error == EWOULDBLOCK) {
        try {
          error = WaitUntilReady(fd_, POLLOUT, ReadyDeadline::max(), token);
        } catch (const OperationCancelled&) {
          TakeBack(start, done);
          throw;
        }
        if (error == 0) {
          continue;
        }
      }
      TakeBack(start, done);
      ThrowFileError(error, path_);
    }
  }

  void Close() override {
    if (fd_ < 0) {
      return;
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      ThrowFileError(errno, path_);
    }
  }

 private:
  // Cuts a regular file back to `start`, where it ended before a write that
  // got `done` bytes in, unless someone else has written since. A pipe or
  // FIFO cannot be cut: its reader may already have what was written.
  void TakeBack(off_t start, size_t done) {
    if (done > 0 && start >= 0 &&
        ::lseek(fd_, 0, SEEK_END) == start + static_cast<off_t>(done)) {
      // Best effort: when this fails too, the write's own end is the one
      // worth reporting.
      (void)::ftruncate(fd_, start);
    }
  }

  int fd_;
  std::string path_;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::string FullPath(std::string_view path) override {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) {
        ThrowFileError(errno, path);
      }
      buffer.resize(buffer.size() * 2);
    }
    return ResolveFullPath(buffer.data(), path);
  }

  std::unique_ptr<AppendFile> OpenForAppend(
      const std::string& full_path) override {
    // A name that ends in a separator can only be a directory; refuse it
    // before anything is created for it.
    if (full_path.ends_with('/')) {
      ThrowFileError(EISDIR, full_path);
    }
    size_t slash = full_path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      CreateDirectories(full_path.substr(0, slash));
    }
    // A FIFO whose reader left, or a write past the file-size limit, must
    // end as a file error, not as a signal that ends the run mid-line.
    FailWritesInsteadOfSignalling();
    // Non-blocking, so that a FIFO without a reader is refused instead of
    // hanging the run, and so that a write into a full pipe, FIFO or
    // terminal waits in poll(), where a stop can end it. The open file
    // description is this writer's own, so the flag touches nobody else; a
    // regular file ignores it.
    int fd = ::open(
        full_path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_DSYNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
      ThrowFileError(errno, full_path);
    }
    auto file = std::make_unique<PosixAppendFile>(fd, full_path);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        throw FileError(full_path +
                        ": the file is already open for writing by another "
                        "process");
      }
      ThrowFileError(errno, full_path);
    }
    return file;
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace Varnel::Livewire::Pellicor::platform
