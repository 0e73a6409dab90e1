#ifndef PELLICOR_CONTROL_LWCP_REPLY_LINES_H_
#define PELLICOR_CONTROL_LWCP_REPLY_LINES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Varnel::Livewire::Pellicor {

// The reply text of one console connection, cut into lines as their line
// ends arrive, however the network splits the bytes into reads. CR LF, LF and
// a lone CR each end a line; empty lines are dropped, so the LF of a CR LF
// that arrives in a later read than its CR ends nothing more. Each line
// decodes as a whole (UTF-8, U+FFFD for ill-formed sequences), so a character
// split between two reads arrives intact.
class LwcpReplyLines {
 public:
  // Takes the bytes of one read; returns the lines they complete, in order,
  // without their line ends.
  std::vector<std::string> Add(std::span<const uint8_t> bytes);
  // Once the console has closed its side: the unterminated rest as a line of
  // its own, or none when nothing is left.
  std::optional<std::string> Finish();
  // The length of the text decoded so far, line ends included, in UTF-16
  // code units.
  size_t TextUnits() const { return text_units_; }

 private:
  // The first bytes of a character whose last bytes are still to come.
  std::string held_;
  // The text received since the last line end.
  std::string line_;
  size_t text_units_ = 0;
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_CONTROL_LWCP_REPLY_LINES_H_
