#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/failures.h"
#include "control/lwcp_control_probe.h"
#include "control/lwcp_reply_lines.h"

namespace Varnel::Livewire::Pellicor {
namespace {

std::span<const uint8_t> AsciiBytes(const std::string& line) {
  return {reinterpret_cast<const uint8_t*>(line.data()), line.size()};
}

// One connection: sends `requests`, then hands each reply line to
// `try_line` as soon as its line end has arrived (a line tried earlier could
// be a reply cut inside "src_lwch=4101", read as channel 4) until it returns
// true. After every read, and once more when the console closes its side
// with the unterminated rest tried as a line of its own, `answer` says
// whether the lines so far make an answer. Reading also ends when the text
// reaches its limit. Socket failures and the end of the budget give no
// answer; anything else passes.
template <typename TryLine, typename Answer>
std::optional<ControlObservation> Converse(
    Ipv4Endpoint console, std::span<const std::string> requests,
    const std::stop_token& token, platform::TcpConnector& connector,
    TryLine&& try_line, Answer&& answer) {
  // One budget for the whole connection, never shared with the next one.
  const platform::TcpDeadline deadline =
      std::chrono::steady_clock::now() + LwcpControlProbe::kConnectionBudget;
  try {
    const std::unique_ptr<platform::TcpConnection> connection =
        connector.Connect(console, deadline, token);
    for (const std::string& request : requests) {
      connection->Write(AsciiBytes(request), deadline, token);
    }
    std::array<uint8_t, LwcpControlProbe::kReadSize> buffer;
    LwcpReplyLines reply;
    while (!token.stop_requested() &&
           std::chrono::steady_clock::now() < deadline &&
           reply.TextUnits() < LwcpControlProbe::kTextLimit) {
      const size_t count = connection->Read(buffer, deadline, token);
      if (count == 0) {
        if (const std::optional<std::string> rest = reply.Finish()) {
          try_line(std::string_view(*rest));
        }
        return answer();
      }
      for (const std::string& line :
           reply.Add(std::span<const uint8_t>(buffer.data(), count))) {
        if (try_line(std::string_view(line))) {
          break;
        }
      }
      if (std::optional<ControlObservation> found = answer()) {
        return found;
      }
    }
    return std::nullopt;
  } catch (const SocketError&) {
    return std::nullopt;
  } catch (const OperationCancelled&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<ControlObservation> LwcpControlProbe::QueryAsync(
    Ipv4Address owner, int32_t fader, const std::stop_token& token,
    platform::TcpConnector& connector, platform::Clock& clock) {
  if (auto answer =
          QueryPortAsync(owner, fader, kLwcpPort, token, connector, clock)) {
    return answer;
  }
  return QueryLwcpSsAsync(owner, fader, token, connector, clock);
}

std::optional<ControlObservation> LwcpControlProbe::QueryPortAsync(
    Ipv4Address owner, int32_t fader, int32_t port,
    const std::stop_token& token, platform::TcpConnector& connector,
    platform::Clock& clock) {
  const std::string requests[] = {CreateSourceQuery(fader)};
  std::optional<ControlObservation> answer;
  return Converse(
      Ipv4Endpoint{owner, static_cast<uint16_t>(port)}, requests, token,
      connector,
      [&](std::string_view line) {
        return TryParseSourceLine(line, owner, fader, "LWCP", clock.UtcNow(),
                                  answer);
      },
      [&] { return answer; });
}

std::optional<ControlObservation> LwcpControlProbe::QueryLwcpSsAsync(
    Ipv4Address owner, int32_t fader, const std::stop_token& token,
    platform::TcpConnector& connector, platform::Clock& clock) {
  const std::string requests[] = {CreateLwcpSsSourceNameQuery(fader),
                                  CreateLwcpSsOnSwitchQuery(fader)};
  // Kept over all reads: each line is applied once, in order, so the values
  // come from the last matching lines of all text so far, and an on-switch
  // value that does not read keeps what an earlier line gave.
  LwcpSsValues values;
  return Converse(
      Ipv4Endpoint{owner, kLwcpSsPort}, requests, token, connector,
      [&](std::string_view line) {
        std::optional<std::string> key;
        std::optional<std::string> value;
        if (TryParseLwcpSsLine(line, fader, key, value)) {
          values.Apply(*key, *value);
        }
        return false;
      },
      [&] { return values.ToAnswer(owner, fader, clock.UtcNow()); });
}

}  // namespace Varnel::Livewire::Pellicor
