#ifndef PELLICOR_CONTROL_LWCP_CONTROL_PROBE_H_
#define PELLICOR_CONTROL_LWCP_CONTROL_PROBE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"
#include "common/ipv4_address.h"
#include "control/control_observation.h"
#include "platform/clock.h"
#include "platform/tcp_connection.h"

namespace Varnel::Livewire::Pellicor {

// Orders texts ordinally with ASCII letters folded to one case, so that
// property names match however the console spells them.
struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// The properties of one LWCP reply line, by name without regard to case.
using LwcpProperties = std::map<std::string, std::string, CaseInsensitiveLess>;

// What the LWCPss lines of one connection have said so far about a fader.
struct LwcpSsValues {
  std::optional<std::string> SourceName;
  std::optional<int32_t> OnSwitch;

  // Applies one accepted key and value: "srcn" sets the source name, "onsw"
  // the on-switch value when it reads as a number; other keys are ignored.
  void Apply(std::string_view key, std::string_view value);
  // The LWCPss answer, which exists once a source name is known.
  std::optional<ControlObservation> ToAnswer(Ipv4Address owner, int32_t fader,
                                             UtcTime observed_at) const;
};

// The read-only console dialogue that learns which source a console fader
// has selected: the request lines, the reading of reply lines, and the short
// connections that carry them. Never throws for any reply text.
class LwcpControlProbe {
 public:
  LwcpControlProbe() = delete;

  // The LWCP port and the port of the smaller LWCPss command set.
  static constexpr uint16_t kLwcpPort = 4010;
  static constexpr uint16_t kLwcpSsPort = 4040;
  // The time one connection may take, from its connect to its last read.
  static constexpr std::chrono::milliseconds kConnectionBudget{1500};
  // Bytes asked for by one read.
  static constexpr size_t kReadSize = 8192;
  // Accumulated reply text, in UTF-16 code units, after which a connection
  // stops reading.
  static constexpr size_t kTextLimit = 32768;

  // Asks the console which source `fader` has selected: over LWCP, then over
  // LWCPss when that gave no answer. No answer when the console cannot be
  // reached, stays silent or says nothing usable, or when `token` is
  // cancelled; other failures pass to the caller.
  static std::optional<ControlObservation> QueryAsync(
      Ipv4Address owner, int32_t fader, const std::stop_token& token,
      platform::TcpConnector& connector, platform::Clock& clock);
  // One LWCP connection to `port` of the console.
  static std::optional<ControlObservation> QueryPortAsync(
      Ipv4Address owner, int32_t fader, int32_t port,
      const std::stop_token& token, platform::TcpConnector& connector,
      platform::Clock& clock);
  // One LWCPss connection to the console.
  static std::optional<ControlObservation> QueryLwcpSsAsync(
      Ipv4Address owner, int32_t fader, const std::stop_token& token,
      platform::TcpConnector& connector, platform::Clock& clock);

  // The LWCP read of the fader's source properties, CR LF included.
  static std::string CreateSourceQuery(int32_t fader);
  // The LWCPss read of the fader's source name, CR LF included.
  static std::string CreateLwcpSsSourceNameQuery(int32_t fader);
  // The LWCPss read of the fader's on switch, CR LF included.
  static std::string CreateLwcpSsOnSwitchQuery(int32_t fader);

  // Accepts one LWCP reply line for `fader` and turns it into `answer`
  // (absent unless the result is true).
  static bool TryParseSourceLine(std::string_view line, Ipv4Address owner,
                                 int32_t fader, std::string_view protocol,
                                 UtcTime observed_at,
                                 std::optional<ControlObservation>& answer);

  // The name=value pairs of an LWCP property list; the last of equal names
  // wins.
  static LwcpProperties ParseProperties(std::string_view properties);

  // The comma-separated, trimmed fields of a property list; commas inside
  // double quotes belong to the field. Always yields at least one field.
  static std::vector<std::string_view> SplitFields(std::string_view properties);

  // The property `key` as a signed 32-bit number; absent when missing or
  // malformed.
  static std::optional<int32_t> ParseInt(const LwcpProperties& properties,
                                         std::string_view key);

  // Accepts one LWCPss reply line for `fader` and splits it into `key` and
  // `value` (both absent unless the result is true).
  static bool TryParseLwcpSsLine(std::string_view line, int32_t fader,
                                 std::optional<std::string>& key,
                                 std::optional<std::string>& value);
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_CONTROL_LWCP_CONTROL_PROBE_H_
