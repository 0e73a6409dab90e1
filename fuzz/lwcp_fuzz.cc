// Feeds arbitrary console text to the LWCP and LWCPss reply readers, which
// must accept or reject any line without crashing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/date_time.h"
#include "common/ipv4_address.h"
#include "common/text.h"
#include "control/lwcp_control_probe.h"

namespace pellicor = Varnel::Livewire::Pellicor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte picks the fader, so markers for faders 1 to 256 are
  // reachable; the rest arrives as a console's reply bytes would.
  const int32_t fader = int32_t{data[0]} + 1;
  const std::string text =
      pellicor::text::DecodeUtf8(std::span<const uint8_t>(data + 1, size - 1));
  const auto owner = pellicor::Ipv4Address::FromBytes(127, 0, 0, 1);
  pellicor::LwcpSsValues values;
  std::string_view rest = text;
  while (true) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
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
    if (end == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(end + 1);
  }
  (void)values.ToAnswer(owner, fader, pellicor::UtcTime{});
  return 0;
}
