/*
 * Sends the ADVD detail and allocation reads that follow a parsed datagram: one detail read per
 * listed device, then one allocation read per source that passes the channel option. A target that
 * the registry's Add refuses is skipped and uses no counter value. A source whose hardware id
 * matches no listed device is asked at its own address. The returned counter lets the next call go
 * on with the numbering.
 */
#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

#include "advd/advd_requests.h"
#include "common/failures.h"
#include "monitor/livewire_monitor.h"

namespace Varnel::Livewire::Pellicor {
namespace {

// Any sender can advertise a device at an endpoint this host cannot send to
// (port 0, no route, a broadcast address); that costs the device its query,
// not the run. A failure of the socket itself still ends the run.
void SendQuery(platform::DatagramSocket& socket, std::span<const uint8_t> query,
               Ipv4Endpoint target, const std::stop_token& token) {
  try {
    socket.SendTo(query, target, token);
  } catch (const SocketError& error) {
    if (!platform::IsUnreachableDestination(error)) {
      throw;
    }
  }
}

}  // namespace

int32_t LivewireMonitor::SendAdvdQueriesAsync(
    const CommandLine& options, std::span<const DeviceIdentity> devices,
    std::span<const SourceIdentity> sources, QueryRegistry& registry,
    platform::DatagramSocket& socket, int32_t counter,
    const std::stop_token& token) {
  // With querying off, nothing is sent and the counter comes back unchanged.
  if (!options.Query) {
    return counter;
  }
  // Unsigned arithmetic gives the counter its plain 32-bit wrap-around.
  uint32_t next = static_cast<uint32_t>(counter);
  for (const DeviceIdentity& device : devices) {
    if (!registry.DetailReads.Add({device.Address, device.RequestPort})) {
      continue;
    }
    std::vector<uint8_t> query =
        AdvdRequests::CreateDetailRead(static_cast<uint16_t>(next));
    // The number is spent before the send, so a send dropped as unreachable still uses it.
    ++next;
    SendQuery(socket, query, {device.Address, device.RequestPort}, token);
  }
  for (const SourceIdentity& source :
       FilterAllocationQuerySources(options, sources)) {
    DeviceIdentity target = ResolveSourceDevice(source, devices);
    if (!registry.AllocationReads.Add(
            {target.Address, target.RequestPort, source.Channel})) {
      continue;
    }
    std::vector<uint8_t> query =
        AdvdRequests::CreateAllocationRead(source.Channel, next);
    ++next;
    SendQuery(socket, query, {target.Address, target.RequestPort}, token);
  }
  return static_cast<int32_t>(next);
}

std::vector<SourceIdentity> LivewireMonitor::FilterAllocationQuerySources(
    const CommandLine& options, std::span<const SourceIdentity> sources) {
  std::vector<SourceIdentity> selected;
  for (const SourceIdentity& source : sources) {
    // Without a channel option every source passes; with one, only the sources on that channel.
    if (!options.Channel || source.Channel == *options.Channel) {
      selected.push_back(source);
    }
  }
  return selected;
}

DeviceIdentity LivewireMonitor::ResolveSourceDevice(
    const SourceIdentity& source, std::span<const DeviceIdentity> devices) {
  for (const DeviceIdentity& device : devices) {
    if (device.HardwareId == source.SourceHardwareId) {
      return device;
    }
  }
  // No listed device carries the source's hardware id, so the query goes to the source's own
  // address at port 4000, with its node name and last-seen time.
  return DeviceIdentity{source.SourceAddress, source.SourceHardwareId, 4000,
                        source.NodeName, source.LastSeen};
}

}  // namespace Varnel::Livewire::Pellicor
