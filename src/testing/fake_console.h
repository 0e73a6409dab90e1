#ifndef PELLICOR_TESTING_FAKE_CONSOLE_H_
#define PELLICOR_TESTING_FAKE_CONSOLE_H_

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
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

// A console that records every print in order instead of writing it, and
// whose standard output can fail or lose its reader on demand. Safe to
// print to from several threads.
class FakeConsole : public platform::Console {
 public:
  void Out(std::string_view text) override;
  void Err(std::string_view text) override;
  std::unique_ptr<platform::ReaderWatch> WatchReader(
      std::stop_source source) override;

  // The reader of standard output leaves, and the output reports it at
  // once: every reader watch is stopped now, and later prints are lost.
  void LeaveReader();
  // The reader leaves without a word: the next print on standard output
  // finds it gone, is lost and stops the reader watches.
  void LeaveReaderUnannounced();
  // Every later print on standard output fails as the system would with
  // `description` (FileError "standard output: <description>").
  void FailOut(std::string description);
  // How many reader watches exist now.
  size_t ReaderWatches() const;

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

  class FakeReaderWatch;

  // Stops every watch; the caller holds the lock.
  void StopWatchesLocked();

  mutable std::mutex mutex_;
  std::vector<ConsoleLine> lines_;
  bool reader_left_ = false;
  std::optional<std::string> out_failure_;
  std::vector<std::stop_source> watches_;
};

}  // namespace Varnel::Livewire::Pellicor::testing

#endif  // PELLICOR_TESTING_FAKE_CONSOLE_H_
