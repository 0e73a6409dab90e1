#ifndef PELLICOR_TESTING_FAKE_CONSOLE_H_
#define PELLICOR_TESTING_FAKE_CONSOLE_H_

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace Varnel::Livewire::Pellicor::testing {

// Which standard stream a print went to.
enum class Stream { kOut, kErr };

// One print: its stream and its text (without the CR LF the console adds).
struct ConsoleLine {
  Stream stream;
  std::string text;

  friend bool operator==(const ConsoleLine&, const ConsoleLine&) = default;
};

// A console that records every print in order instead of writing it. Safe
// to print to from several threads.
class FakeConsole : public platform::Console {
 public:
  void Out(std::string_view text) override;
  void Err(std::string_view text) override;

  // Every print so far, in order, across both streams.
  std::vector<ConsoleLine> Lines() const;
  // The texts printed on standard output, in order.
  std::vector<std::string> OutLines() const;
  // The texts printed on standard error, in order.
  std::vector<std::string> ErrLines() const;
  // The bytes standard output would hold: each print followed by CR LF.
  std::string OutText() const;
  // The bytes standard error would hold: each print followed by CR LF.
  std::string ErrText() const;
  // Forgets every print so far.
  void Clear();

 private:
  std::vector<std::string> TextsOf(Stream stream) const;
  std::string BytesOf(Stream stream) const;

  mutable std::mutex mutex_;
  std::vector<ConsoleLine> lines_;
};

}  // namespace Varnel::Livewire::Pellicor::testing

#endif  // PELLICOR_TESTING_FAKE_CONSOLE_H_
