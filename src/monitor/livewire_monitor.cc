#include "monitor/livewire_monitor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "advd/advd_parser.h"
#include "capture/raw_packet_recorder.h"
#include "common/failures.h"
#include "usage/usage_renderer.h"

namespace Varnel::Livewire::Pellicor {
namespace {

// How long watch mode may put its render off while datagrams keep arriving,
// in milliseconds of uptime: under a load it cannot follow, the report still
// moves this often, even when the wall clock is stepped back.
constexpr uint64_t kLongestRenderDelayMs = 1000;

// When watch mode renders. A render costs a snapshot of the whole catalog,
// so it is skipped while the catalog has not changed in anything the report
// shows, and put off while more datagrams are waiting, so that a burst ends
// in one report that holds all of it.
class WatchSchedule {
 public:
  WatchSchedule(const CommandLine& options, const UsageCatalog& catalog,
                platform::DatagramSocket& socket, platform::Console& console,
                platform::Clock& clock)
      : options_(options),
        catalog_(catalog),
        socket_(socket),
        console_(console),
        clock_(clock) {}

  // After a datagram (or a swallowed socket error): renders unless nothing
  // changed or the next datagram is already waiting on the socket.
  void AfterDatagram() {
    const uint64_t revision = catalog_.Revision(options_.Json);
    if (revision == rendered_revision_) {
      return;
    }
    const uint64_t now = clock_.UptimeMilliseconds();
    if (!delayed_since_) {
      delayed_since_ = now;
    }
    if (now - *delayed_since_ < kLongestRenderDelayMs && socket_.IsReadable()) {
      return;
    }
    Render(revision);
  }

  // After a wait that found nothing: renders whatever changed since the
  // last render, a console answer that came meanwhile included.
  void AfterSilence() {
    const uint64_t revision = catalog_.Revision(options_.Json);
    if (revision != rendered_revision_) {
      Render(revision);
    }
  }

 private:
  void Render(uint64_t revision) {
    // The revision is read before the snapshot: a change in between shows
    // in this report and costs one more render that prints nothing.
    rendered_revision_ = revision;
    delayed_since_.reset();
    last_text_ = LivewireMonitor::RenderWatchSnapshot(options_, catalog_,
                                                      last_text_, console_);
  }

  const CommandLine& options_;
  const UsageCatalog& catalog_;
  platform::DatagramSocket& socket_;
  platform::Console& console_;
  platform::Clock& clock_;
  std::optional<std::string> last_text_;
  std::optional<uint64_t> rendered_revision_;
  // Uptime in milliseconds when the render now owed was first put off.
  std::optional<uint64_t> delayed_since_;
};

// The receive loop and the one-shot report. The probes and their limiter
// live here, so they are given up before the caller closes the capture
// file and the socket.
int Listen(const CommandLine& options, const std::stop_token& token,
           MonitorEnvironment& environment, platform::DatagramSocket& socket,
           RawPacketRecorder* recorder) {
  platform::Console& console = environment.console;
  platform::Clock& clock = environment.clock;

  // The run stops when the caller's token does and, in watch mode, once
  // nobody reads the reports any more: nothing further could be shown.
  std::stop_source stop;
  const std::stop_callback forward_stop(token,
                                        [&stop] { stop.request_stop(); });
  const std::stop_token run_token = stop.get_token();
  std::unique_ptr<platform::ReaderWatch> reader_watch;
  if (options.Watch) {
    reader_watch = console.WatchReader(stop);
  }

  AdvdParser parser;
  UsageCatalog catalog;
  QueryRegistry registry;
  ProbeLimiter limiter(LivewireMonitor::ProbeSlots);
  // Made after the catalog and the limiter, so it is destroyed before them:
  // its end cancels and waits for the probes that a watch-mode or failing
  // run leaves behind, and none touches them once they are gone.
  ProbeList probes;

  int32_t counter =
      static_cast<int32_t>(static_cast<uint32_t>(clock.UptimeMilliseconds()));
  const UtcTime deadline = clock.UtcNow() + options.Timeout;
  WatchSchedule watch(options, catalog, socket, console, clock);
  std::vector<uint8_t> buffer(LivewireMonitor::ReceiveBufferSize);
  std::vector<DeviceIdentity> devices;
  std::vector<SourceIdentity> sources;
  std::vector<AllocationObservation> allocations;

  while (!run_token.stop_requested()) {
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
      if (!LivewireMonitor::WaitForDatagram(socket, remaining)) {
        if (options.Watch) {
          watch.AfterSilence();
        }
        continue;
      }
      Ipv4Endpoint sender;
      size_t length = socket.ReceiveFrom(buffer, sender);
      const UtcTime received = clock.UtcNow();
      std::span<const uint8_t> datagram(buffer.data(), length);
      bool parsed =
          parser.TryParse(datagram, received, devices, sources, allocations);
      // Every datagram, decoded or not, before the catalog sees any of it.
      if (recorder != nullptr) {
        recorder->WriteAsync(received, sender, datagram, parsed, devices,
                             sources, allocations,
                             parser.InspectFields(datagram), run_token);
      }
      if (parsed) {
        catalog.Observe(sources, allocations);
        LivewireMonitor::QueueControlQueries(options, allocations, catalog,
                                             registry, probes, limiter,
                                             run_token, environment.tcp, clock);
        counter = LivewireMonitor::SendAdvdQueriesAsync(
            options, devices, sources, registry, socket, counter, run_token);
      }
    } catch (const SocketError& error) {
      if (!error.IsTransient()) {
        throw;
      }
    }

    if (options.Watch) {
      watch.AfterDatagram();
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

}  // namespace

int LivewireMonitor::RunAsync(const CommandLine& options,
                              const std::stop_token& token,
                              MonitorEnvironment& environment) {
  std::unique_ptr<platform::DatagramSocket> socket =
      OpenSocket(options.Interface, environment.network);
  // A recorder that cannot be made closes the socket on its way out.
  std::optional<RawPacketRecorder> recorder;
  if (options.RawPath) {
    recorder.emplace(environment.files, *options.RawPath);
    environment.console.Err("Raw JSONL-capture: " + recorder->Path());
  }

  int result = 0;
  std::exception_ptr failure;
  try {
    result = Listen(options, token, environment, *socket,
                    recorder ? &*recorder : nullptr);
  } catch (...) {
    failure = std::current_exception();
  }
  // Released in this order on every way out: the probes (gone with Listen),
  // the capture file, then the socket as it goes out of scope. A capture
  // file that fails to close has lost lines, which outweighs whatever else
  // ended the run.
  if (recorder) {
    try {
      recorder->DisposeAsync();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
  return result;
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
