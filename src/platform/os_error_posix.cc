/*
 * Turns errno values into text and into the project's exceptions. ErrorText asks strerror_r for
 * the text, and the two throwers build a SocketError (code plus text) or a FileError (path, colon,
 * text) from it.
 */
#include <string.h>

#include <string>
#include <string_view>

#include "common/failures.h"
#include "platform/os_error.h"

namespace Varnel::Livewire::Pellicor::platform {

std::string ErrorText(int error_number) {
  char buffer[256];
  // The GNU variant may return a static string instead of filling `buffer`.
  const char* text = strerror_r(error_number, buffer, sizeof(buffer));
  // A null result falls back to a generic text that names the number.
  return text != nullptr ? std::string(text)
                         : "Unknown error " + std::to_string(error_number);
}

void ThrowSocketError(int error_number) {
  throw SocketError(error_number, ErrorText(error_number));
}

void ThrowFileError(int error_number, std::string_view path) {
  std::string message(path);
  message.append(": ");
  message.append(ErrorText(error_number));
  throw FileError(message);
}

}  // namespace Varnel::Livewire::Pellicor::platform
