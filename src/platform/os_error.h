#ifndef PELLICOR_PLATFORM_OS_ERROR_H_
#define PELLICOR_PLATFORM_OS_ERROR_H_

#include <string>
#include <string_view>

namespace Varnel::Livewire::Pellicor::platform {

// The operating system's description of the error number `error_number`
// (an errno value), such as "Connection refused".
std::string ErrorText(int error_number);

// Throws SocketError for `error_number` with the system's description as its
// message.
[[noreturn]] void ThrowSocketError(int error_number);

// Throws FileError for a failed operation on `path`, with the message
// "<path>: <the system's description>".
[[noreturn]] void ThrowFileError(int error_number, std::string_view path);

}  // namespace Varnel::Livewire::Pellicor::platform

#endif  // PELLICOR_PLATFORM_OS_ERROR_H_
