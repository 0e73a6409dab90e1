#include "control/lwcp_reply_lines.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"

namespace Varnel::Livewire::Pellicor {

std::vector<std::string> LwcpReplyLines::Add(std::span<const uint8_t> bytes) {
  // Decoding stops short of a character still missing bytes. Line ends are
  // ASCII and never inside a character, so the text up to each line end is
  // exactly the decoding of that line's bytes: a line end that cuts a
  // character short turns it into U+FFFD, as decoding the line alone would.
  held_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::span<const uint8_t> pending(
      reinterpret_cast<const uint8_t*>(held_.data()), held_.size());
  const size_t complete = pending.size() - text::IncompleteUtf8Tail(pending);
  std::string text;
  text::AppendDecodedUtf8(text, pending.first(complete));
  held_.erase(0, complete);
  text_units_ += text::Utf16Length(text);

  std::vector<std::string> lines;
  const std::string_view view = text;
  size_t start = 0;
  while (true) {
    const size_t end = view.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      line_.append(view.substr(start));
      return lines;
    }
    line_.append(view.substr(start, end - start));
    if (!line_.empty()) {
      lines.push_back(std::exchange(line_, {}));
    }
    start = end + 1;
  }
}

std::optional<std::string> LwcpReplyLines::Finish() {
  // Bytes of a character that never completed decode as U+FFFD.
  const std::string text = text::DecodeUtf8(std::string_view(held_));
  held_.clear();
  text_units_ += text::Utf16Length(text);
  line_.append(text);
  if (line_.empty()) {
    return std::nullopt;
  }
  return std::exchange(line_, {});
}

}  // namespace Varnel::Livewire::Pellicor
