/*
 * An in-memory file system: files_ maps full paths to shared FileState records, and OpenForAppend
 * hands out FakeAppendFile writers that share that state and one Faults record. Because the faults
 * are shared, a fault set after opening still reaches writers already open. The open flag lets
 * only one writer hold a path at a time; Close or the writer's destruction clears it. Nothing here
 * takes a lock.
 */
#include "testing/fake_file.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

#include "common/failures.h"

namespace Varnel::Livewire::Pellicor::testing {

class FakeFileSystem::FakeAppendFile : public platform::AppendFile {
 public:
  FakeAppendFile(std::shared_ptr<FileState> state,
                 std::shared_ptr<Faults> faults)
      : state_(std::move(state)), faults_(std::move(faults)) {}
  // Releases the path even when Close was never called.
  ~FakeAppendFile() override { state_->open = false; }

  void Write(std::string_view bytes, const std::stop_token& token) override {
    if (closed_) {
      throw FileError("write after close");
    }
    if (token.stop_requested()) {
      throw OperationCancelled();
    }
    // WaitUntilStopped always throws, so a stalled write never reaches the counting or appending
    // below.
    if (faults_->stall_writes) {
      WaitUntilStopped(token);
    }
    // With FailWritesAfter(2), writes one and two append and every later one throws, with the
    // count staying at 0.
    if (faults_->writes_left) {
      if (*faults_->writes_left == 0) {
        throw FileError(faults_->write_message);
      }
      --*faults_->writes_left;
    }
    state_->contents.append(bytes);
  }

  void Close() override {
    if (closed_) {
      return;
    }
    // Both flags are set before the fault is thrown, so a failed close still releases the path,
    // and a second Close returns quietly.
    closed_ = true;
    state_->open = false;
    if (faults_->close_message) {
      throw FileError(*faults_->close_message);
    }
  }

 private:
  static void WaitUntilStopped(const std::stop_token& token) {
    std::mutex mutex;
    // Nothing notifies this variable: the stop_token overload wakes it when stop is requested, and
    // the always-false predicate leaves only that or the ten-second limit to end the wait.
    std::condition_variable_any stopped;
    std::unique_lock<std::mutex> lock(mutex);
    stopped.wait_for(lock, token, std::chrono::seconds(10),
                     [] { return false; });
    if (!token.stop_requested()) {
      throw FileError("a stalled write was never stopped");
    }
    throw OperationCancelled();
  }

  std::shared_ptr<FileState> state_;
  std::shared_ptr<Faults> faults_;
  bool closed_ = false;
};

FakeFileSystem::FakeFileSystem(std::string current_directory)
    : current_directory_(std::move(current_directory)) {}

std::string FakeFileSystem::FullPath(std::string_view path) {
  return platform::ResolveFullPath(current_directory_, path);
}

std::unique_ptr<platform::AppendFile> FakeFileSystem::OpenForAppend(
    const std::string& full_path) {
  if (faults_->open_message) {
    // Moved out and reset so that only the next opening fails; no file is created.
    std::string message = std::move(*faults_->open_message);
    faults_->open_message.reset();
    throw FileError(message);
  }
  // operator[] adds an empty entry the first time, so opening creates the file.
  std::shared_ptr<FileState>& state = files_[full_path];
  if (!state) {
    state = std::make_shared<FileState>();
  }
  if (state->open) {
    throw FileError(full_path + ": already open");
  }
  state->open = true;
  return std::make_unique<FakeAppendFile>(state, faults_);
}

void FakeFileSystem::SetContents(const std::string& full_path,
                                 std::string contents) {
  std::shared_ptr<FileState>& state = files_[full_path];
  if (!state) {
    state = std::make_shared<FileState>();
  }
  state->contents = std::move(contents);
}

std::string FakeFileSystem::Contents(const std::string& full_path) const {
  auto found = files_.find(full_path);
  // A missing file and an empty one read the same; Exists tells them apart.
  return found == files_.end() ? std::string() : found->second->contents;
}

std::vector<std::string> FakeFileSystem::Lines(
    const std::string& full_path) const {
  std::string contents = Contents(full_path);
  std::vector<std::string> lines;
  size_t start = 0;
  // For "a\n\nb" this gives {"a", "", "b"}; for "a\n" it gives just {"a"}.
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) {
      end = contents.size();
    }
    lines.push_back(contents.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool FakeFileSystem::Exists(const std::string& full_path) const {
  return files_.contains(full_path);
}

bool FakeFileSystem::IsOpen(const std::string& full_path) const {
  auto found = files_.find(full_path);
  return found != files_.end() && found->second->open;
}

void FakeFileSystem::FailNextOpen(std::string message) {
  faults_->open_message = std::move(message);
}

void FakeFileSystem::FailWritesAfter(size_t successful_writes,
                                     std::string message) {
  faults_->writes_left = successful_writes;
  faults_->write_message = std::move(message);
}

void FakeFileSystem::FailClose(std::string message) {
  faults_->close_message = std::move(message);
}

void FakeFileSystem::StallWrites() { faults_->stall_writes = true; }

}  // namespace Varnel::Livewire::Pellicor::testing
