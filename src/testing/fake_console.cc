#include "testing/fake_console.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Varnel::Livewire::Pellicor::testing {

void FakeConsole::Out(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back({Stream::kOut, std::string(text)});
}

void FakeConsole::Err(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back({Stream::kErr, std::string(text)});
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

std::string FakeConsole::BytesOf(Stream stream) const {
  std::string bytes;
  for (const std::string& text : TextsOf(stream)) {
    bytes.append(text);
    bytes.append("\r\n");
  }
  return bytes;
}

}  // namespace Varnel::Livewire::Pellicor::testing
