#ifndef PELLICOR_PLATFORM_APPEND_FILE_H_
#define PELLICOR_PLATFORM_APPEND_FILE_H_

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace Varnel::Livewire::Pellicor::platform {

// A file held open for appending by one writer. Closing releases the hold.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // Appends all of `bytes` after the file's last byte and returns once they
  // are on the storage device. Waits as long as the file cannot take them
  // (a pipe or FIFO that nobody reads), unless `token` is cancelled: then it
  // throws OperationCancelled at once. Throws FileError when the write
  // fails. A failed or cancelled write leaves nothing of `bytes` in a
  // regular file; in a pipe or FIFO the part already written stays.
  virtual void Write(std::string_view bytes, const std::stop_token& token) = 0;
  // Closes the file; throws FileError when the system reports a failure.
  // Writing after closing is not allowed; closing twice does nothing.
  virtual void Close() = 0;
};

// The file system as the capture file needs it.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The full path of `path`: a relative path is taken against the current
  // directory, then normalised. Throws FileError when there is no current
  // directory.
  virtual std::string FullPath(std::string_view path) = 0;
  // Opens the file at `full_path` for appending with write-through, creating
  // it and every missing directory above it; existing content is kept. No
  // other writer may hold the file at the same time. Throws FileError.
  virtual std::unique_ptr<AppendFile> OpenForAppend(
      const std::string& full_path) = 0;
};

// Joins `path` to the absolute directory `current_directory` unless it is
// absolute itself, and removes ".", ".." and repeated separators without
// looking at the file system. A separator at the end is kept, since it says
// that the path names a directory.
std::string ResolveFullPath(std::string_view current_directory,
                            std::string_view path);

// The system's file system.
FileSystem& SystemFileSystem();

}  // namespace Varnel::Livewire::Pellicor::platform

#endif  // PELLICOR_PLATFORM_APPEND_FILE_H_
