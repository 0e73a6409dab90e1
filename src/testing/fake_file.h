#ifndef PELLICOR_TESTING_FAKE_FILE_H_
#define PELLICOR_TESTING_FAKE_FILE_H_

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/append_file.h"

namespace Varnel::Livewire::Pellicor::testing {

// A file system in memory for the capture: records what every file
// received, holds files open exclusively like the real one, and fails on
// demand.
class FakeFileSystem : public platform::FileSystem {
 public:
  // Relative paths are resolved against `current_directory`.
  explicit FakeFileSystem(std::string current_directory = "/fake/cwd");

  std::string FullPath(std::string_view path) override;
  std::unique_ptr<platform::AppendFile> OpenForAppend(
      const std::string& full_path) override;

  // Gives the file at `full_path` this content before it is opened.
  void SetContents(const std::string& full_path, std::string contents);
  // Everything the file at `full_path` holds; empty when it does not exist.
  std::string Contents(const std::string& full_path) const;
  // The content of the file cut at each "\n"; the text after the last one,
  // if any, is the last element.
  std::vector<std::string> Lines(const std::string& full_path) const;
  bool Exists(const std::string& full_path) const;
  // True while a writer holds the file open.
  bool IsOpen(const std::string& full_path) const;

  // The next opening fails with FileError(`message`).
  void FailNextOpen(std::string message);
  // After `successful_writes` more writes, every write fails with
  // FileError(`message`) and leaves nothing in the file.
  void FailWritesAfter(size_t successful_writes, std::string message);
  // Closing fails with FileError(`message`), after releasing the file.
  void FailClose(std::string message);
  // Every write from now on waits, as one into a FIFO that nobody reads
  // does, until its token is cancelled, then throws OperationCancelled and
  // leaves nothing in the file. A write that is not cancelled within ten
  // seconds fails with FileError instead of hanging the test.
  void StallWrites();

 private:
  struct FileState {
    std::string contents;
    bool open = false;
  };
  struct Faults {
    std::optional<std::string> open_message;
    std::optional<size_t> writes_left;
    std::string write_message;
    std::optional<std::string> close_message;
    bool stall_writes = false;
  };
  class FakeAppendFile;

  std::string current_directory_;
  std::map<std::string, std::shared_ptr<FileState>> files_;
  std::shared_ptr<Faults> faults_ = std::make_shared<Faults>();
};

}  // namespace Varnel::Livewire::Pellicor::testing

#endif  // PELLICOR_TESTING_FAKE_FILE_H_
