#include "monitor/livewire_monitor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "advd/advd_parser.h"
#include "capture/raw_packet_recorder.h"
#include "common/failures.h"
#include "usage/usage_renderer.h"

namespace Varnel::Livewire::Pellicor {
int LivewireMonitor::RunAsync(const CommandLine& options,
                              const std::stop_token& token,
                              MonitorEnvironment& environment) {
  platform::Console& console = environment.console;
  platform::Clock& clock = environment.clock;

  // Locals are released in the reverse order of their making, so on every
  // way out the socket, made first, is closed last.
  std::unique_ptr<platform::DatagramSocket> socket =
      OpenSocket(options.Interface, environment.network);
  // Made after the socket, so it is closed before it.
  std::optional<RawPacketRecorder> recorder;
  if (options.RawPath) {
    recorder.emplace(environment.files, *options.RawPath);
    console.Err("Raw JSONL-capture: " + recorder->Path());
  }

  AdvdParser parser;
  UsageCatalog catalog;
  QueryRegistry registry;
  ProbeLimiter limiter(ProbeSlots);
  // Made after the catalog and the limiter, so it is destroyed before them:
  // its end cancels and waits for the probes that a watch-mode or failing
  // run leaves behind, and none touches them once they are gone.
  ProbeList probes;

  int32_t counter =
      static_cast<int32_t>(static_cast<uint32_t>(clock.UptimeMilliseconds()));
  const UtcTime deadline = clock.UtcNow() + options.Timeout;
  std::optional<std::string> last_watch_text;
  std::vector<uint8_t> buffer(ReceiveBufferSize);
  std::vector<DeviceIdentity> devices;
  std::vector<SourceIdentity> sources;
  std::vector<AllocationObservation> allocations;

  while (!token.stop_requested()) {
    Ticks remaining = std::chrono::seconds(1);
    if (!options.Watch) {
      if (clock.UtcNow() >= deadline) {
        break;
      }
      remaining = deadline - clock.UtcNow();
    }
    if (remaining < Ticks(1)) {
      break;
    }

    try {
      if (!WaitForDatagram(*socket, remaining)) {
        continue;
      }
      Ipv4Endpoint sender;
      size_t length = socket->ReceiveFrom(buffer, sender);
      const UtcTime received = clock.UtcNow();
      std::span<const uint8_t> datagram(buffer.data(), length);
      bool parsed =
          parser.TryParse(datagram, received, devices, sources, allocations);
      // Every datagram, decoded or not, before the catalog sees any of it.
      if (recorder) {
        recorder->WriteAsync(received, sender, datagram, parsed, devices,
                             sources, allocations,
                             parser.InspectFields(datagram), token);
      }
      if (parsed) {
        catalog.Observe(sources, allocations);
        QueueControlQueries(options, allocations, catalog, registry, probes,
                            limiter, token, environment.tcp, clock);
        counter = SendAdvdQueriesAsync(options, devices, sources, registry,
                                       *socket, counter, token);
      }
    } catch (const SocketError& error) {
      if (!error.IsTransient()) {
        throw;
      }
    }

    if (options.Watch) {
      last_watch_text =
          RenderWatchSnapshot(options, catalog, last_watch_text, console);
    }
  }

  if (options.Watch) {
    return 0;
  }

  probes.WaitAll();
  std::vector<ChannelUsage> rows =
      catalog.Snapshot(options.Sources, options.Channel, options.Device);
  console.Out(UsageRenderer::Render(rows, options.Json));
  return rows.empty() ? 1 : 0;
}

bool LivewireMonitor::WaitForDatagram(platform::DatagramSocket& socket,
                                      Ticks remaining) {
  double milliseconds =
      std::min(static_cast<double>(remaining.count()) / 10'000.0, 1000.0);
  auto microseconds = static_cast<int64_t>(std::ceil(milliseconds * 1000.0));
  return socket.WaitReadable(microseconds);
}

std::optional<std::string> LivewireMonitor::RenderWatchSnapshot(
    const CommandLine& options, const UsageCatalog& catalog,
    const std::optional<std::string>& previous, platform::Console& console) {
  std::vector<ChannelUsage> rows =
      catalog.Snapshot(options.Sources, options.Channel, options.Device);
  if (rows.empty() && !previous) {
    return std::nullopt;
  }
  std::string text = UsageRenderer::Render(rows, options.Json);
  if (text != previous) {
    console.Out(text);
  }
  return text;
}

}  // namespace Varnel::Livewire::Pellicor
