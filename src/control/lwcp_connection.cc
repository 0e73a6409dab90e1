#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/failures.h"
#include "common/text.h"
#include "control/lwcp_control_probe.h"

namespace Varnel::Livewire::Pellicor {
namespace {

std::span<const uint8_t> AsciiBytes(const std::string& line) {
  return {reinterpret_cast<const uint8_t*>(line.data()), line.size()};
}

// Calls `try_line` with each non-empty line of `text`, split at CR LF and at
// LF, until it returns true. A line counts only once its line feed has
// arrived: tried earlier, a reply cut inside "src_lwch=4101" would read as
// channel 4. Only when the console has closed its side is the unterminated
// rest a line of its own.
template <typename TryLine>
bool AnyLine(std::string_view text, bool stream_ended, TryLine&& try_line) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos && !stream_ended) {
      break;
    }
    size_t end = feed == std::string_view::npos ? text.size() : feed;
    if (feed != std::string_view::npos && end > start &&
        text[end - 1] == '\r') {
      --end;
    }
    if (end > start && try_line(text.substr(start, end - start))) {
      return true;
    }
    if (feed == std::string_view::npos) {
      break;
    }
    start = feed + 1;
  }
  return false;
}

// The reply text of one connection, read until `try_text` finds an answer in
// it, the console closes its side (a last try), or the text reaches its limit.
// Socket failures and the end of the budget give no answer; anything else
// passes.
template <typename TryText>
std::optional<ControlObservation> Converse(
    Ipv4Endpoint console, std::span<const std::string> requests,
    const std::stop_token& token, platform::TcpConnector& connector,
    TryText&& try_text) {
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
    std::string text;
    size_t text_units = 0;
    while (!token.stop_requested() &&
           std::chrono::steady_clock::now() < deadline &&
           text_units < LwcpControlProbe::kTextLimit) {
      const size_t count = connection->Read(buffer, deadline, token);
      if (count == 0) {
        return try_text(std::string_view(text), true);
      }
      // Each read is decoded by itself, so a character split between two
      // reads becomes replacement characters rather than waiting for more.
      const size_t old_size = text.size();
      text::AppendDecodedUtf8(text, std::span(buffer.data(), count));
      text_units += text::Utf16Length(std::string_view(text).substr(old_size));
      if (auto answer = try_text(std::string_view(text), false)) {
        return answer;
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
  return Converse(Ipv4Endpoint{owner, static_cast<uint16_t>(port)}, requests,
                  token, connector,
                  [&](std::string_view text,
                      bool stream_ended) -> std::optional<ControlObservation> {
                    std::optional<ControlObservation> answer;
                    AnyLine(text, stream_ended, [&](std::string_view line) {
                      return TryParseSourceLine(line, owner, fader, "LWCP",
                                                clock.UtcNow(), answer);
                    });
                    return answer;
                  });
}

std::optional<ControlObservation> LwcpControlProbe::QueryLwcpSsAsync(
    Ipv4Address owner, int32_t fader, const std::stop_token& token,
    platform::TcpConnector& connector, platform::Clock& clock) {
  const std::string requests[] = {CreateLwcpSsSourceNameQuery(fader),
                                  CreateLwcpSsOnSwitchQuery(fader)};
  // Kept over all reads: every pass applies all lines again, and an on-switch
  // value that does not read keeps what an earlier pass found.
  LwcpSsValues values;
  return Converse(Ipv4Endpoint{owner, kLwcpSsPort}, requests, token, connector,
                  [&](std::string_view text,
                      bool stream_ended) -> std::optional<ControlObservation> {
                    AnyLine(text, stream_ended, [&](std::string_view line) {
                      std::optional<std::string> key;
                      std::optional<std::string> value;
                      if (TryParseLwcpSsLine(line, fader, key, value)) {
                        values.Apply(*key, *value);
                      }
                      return false;
                    });
                    return values.ToAnswer(owner, fader, clock.UtcNow());
                  });
}

}  // namespace Varnel::Livewire::Pellicor
