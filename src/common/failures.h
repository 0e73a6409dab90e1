#ifndef PELLICOR_COMMON_FAILURES_H_
#define PELLICOR_COMMON_FAILURES_H_

#include <stdexcept>
#include <string>

// The run-time failures that travel as exceptions to the program entry,
// which turns each kind into its message and exit code.
namespace Varnel::Livewire::Pellicor {

// A failed socket operation. `NativeCode` is the operating system's error
// number; the message is the operating system's description of it.
class SocketError : public std::runtime_error {
 public:
  SocketError(int native_code, const std::string& message)
      : std::runtime_error(message), native_code_(native_code) {}
  int NativeCode() const { return native_code_; }
  // True for "would block" and "timed out", the two codes the receive loop
  // ignores.
  bool IsTransient() const;

 private:
  int native_code_;
};

// A failed file operation (input/output, not found, access denied, locked).
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operation that ended because the run was cancelled (Ctrl+C).
class OperationCancelled : public std::runtime_error {
 public:
  OperationCancelled() : std::runtime_error("The operation was cancelled.") {}
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_COMMON_FAILURES_H_
