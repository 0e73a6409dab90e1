/*
 * Implements FakeConsole with one mutex guarding the recorded prints, the reader and failure
 * flags, and the list of watch stop sources. WatchReader registers a source and returns a handle
 * whose destruction removes it. LeaveReader, or the first Out after LeaveReaderUnannounced,
 * requests stop on every registered source.
 */
#include "testing/fake_console.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/failures.h"

namespace Varnel::Livewire::Pellicor::testing {

class FakeConsole::FakeReaderWatch final : public platform::ReaderWatch {
 public:
  FakeReaderWatch(FakeConsole& console, std::stop_source source)
      : console_(console), source_(std::move(source)) {}
  FakeReaderWatch(const FakeReaderWatch&) = delete;
  FakeReaderWatch& operator=(const FakeReaderWatch&) = delete;
  ~FakeReaderWatch() override {
    std::lock_guard<std::mutex> lock(console_.mutex_);
    auto& watches = console_.watches_;
    // Stop sources compare equal when they share a stop state, so this removes one matching entry;
    // the watch must be destroyed before the console it refers to.
    watches.erase(std::find(watches.begin(), watches.end(), source_));
  }

 private:
  FakeConsole& console_;
  const std::stop_source source_;
};

void FakeConsole::Out(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The failure is checked first, so FailOut wins over a reader that has left.
  if (out_failure_) {
    throw FileError("standard output: " + *out_failure_);
  }
  if (reader_left_) {
    // Stopping again on each lost print is harmless: a second request_stop on a source does
    // nothing.
    StopWatchesLocked();
    return;
  }
  lines_.push_back({Stream::kOut, std::string(text)});
}

void FakeConsole::Err(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back({Stream::kErr, std::string(text)});
}

std::unique_ptr<platform::ReaderWatch> FakeConsole::WatchReader(
    std::stop_source source) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Registered even when stopped at once, so ReaderWatches counts it until the handle is
  // destroyed.
  watches_.push_back(source);
  if (reader_left_) {
    source.request_stop();
  }
  return std::make_unique<FakeReaderWatch>(*this, std::move(source));
}

void FakeConsole::LeaveReader() {
  std::lock_guard<std::mutex> lock(mutex_);
  reader_left_ = true;
  StopWatchesLocked();
}

void FakeConsole::LeaveReaderUnannounced() {
  std::lock_guard<std::mutex> lock(mutex_);
  reader_left_ = true;
}

void FakeConsole::FailOut(std::string description) {
  std::lock_guard<std::mutex> lock(mutex_);
  out_failure_ = std::move(description);
}

size_t FakeConsole::ReaderWatches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return watches_.size();
}

// request_stop runs stop callbacks on this thread while the lock is held, so a callback must not
// call back into this console.
void FakeConsole::StopWatchesLocked() {
  for (std::stop_source& watch : watches_) {
    watch.request_stop();
  }
}

std::vector<ConsoleLine> FakeConsole::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> FakeConsole::OutLines() const {
  return TextsOf(Stream::kOut);
}

std::vector<std::string> FakeConsole::ErrLines() const {
  return TextsOf(Stream::kErr);
}

std::string FakeConsole::OutText() const { return BytesOf(Stream::kOut); }

std::string FakeConsole::ErrText() const { return BytesOf(Stream::kErr); }

void FakeConsole::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

std::vector<std::string> FakeConsole::TextsOf(Stream stream) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> texts;
  for (const ConsoleLine& line : lines_) {
    if (line.stream == stream) {
      texts.push_back(line.text);
    }
  }
  return texts;
}

// TextsOf takes the lock and copies; for prints "a" and "b" this gives "a\r\nb\r\n".
std::string FakeConsole::BytesOf(Stream stream) const {
  std::string bytes;
  for (const std::string& text : TextsOf(stream)) {
    bytes.append(text);
    bytes.append("\r\n");
  }
  return bytes;
}

}  // namespace Varnel::Livewire::Pellicor::testing
