// Feeds arbitrary console bytes, cut into reads, to the reply line reader and
// every line to the LWCP and LWCPss reply readers. None may crash, and the
// lines must not depend on where the reads were cut.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "common/ipv4_address.h"
#include "common/text.h"
#include "control/lwcp_control_probe.h"
#include "control/lwcp_reply_lines.h"

namespace pellicor = Varnel::Livewire::Pellicor;

namespace {

// Every line of `reply`, read `read_size` bytes at a time, then the rest the
// close leaves. Each line must be non-empty, valid UTF-8 and free of line
// ends.
std::vector<std::string> Lines(std::span<const uint8_t> reply,
                               size_t read_size) {
  pellicor::LwcpReplyLines reader;
  std::vector<std::string> lines;
  while (!reply.empty()) {
    const size_t count = reply.size() < read_size ? reply.size() : read_size;
    for (std::string& line : reader.Add(reply.first(count))) {
      lines.push_back(std::move(line));
    }
    reply = reply.subspan(count);
  }
  if (std::optional<std::string> rest = reader.Finish()) {
    lines.push_back(std::move(*rest));
  }
  for (const std::string& line : lines) {
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos ||
        pellicor::text::DecodeUtf8(std::string_view(line)) != line) {
      __builtin_trap();
    }
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  // The first byte picks the fader, so markers for faders 1 to 256 are
  // reachable; the second the size of each read, 1 to 256 bytes; the rest
  // arrives as a console's reply bytes would.
  const int32_t fader = int32_t{data[0]} + 1;
  const size_t read_size = size_t{data[1]} + 1;
  const std::span<const uint8_t> reply(data + 2, size - 2);
  const std::vector<std::string> lines = Lines(reply, read_size);
  if (Lines(reply, reply.size() + 1) != lines) {
    __builtin_trap();
  }

  const auto owner = pellicor::Ipv4Address::FromBytes(127, 0, 0, 1);
  pellicor::LwcpSsValues values;
  for (const std::string& line : lines) {
    std::optional<pellicor::ControlObservation> answer;
    if (pellicor::LwcpControlProbe::TryParseSourceLine(
            line, owner, fader, "LWCP", pellicor::UtcTime{}, answer) !=
        answer.has_value()) {
      __builtin_trap();
    }
    std::optional<std::string> key;
    std::optional<std::string> value;
    if (pellicor::LwcpControlProbe::TryParseLwcpSsLine(line, fader, key,
                                                       value)) {
      if (!key || !value || key->empty()) {
        __builtin_trap();
      }
      values.Apply(*key, *value);
    } else if (key || value) {
      __builtin_trap();
    }
  }
  (void)values.ToAnswer(owner, fader, pellicor::UtcTime{});
  return 0;
}
