#ifndef PELLICOR_MONITOR_LIVEWIRE_MONITOR_H_
#define PELLICOR_MONITOR_LIVEWIRE_MONITOR_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "advd/observations.h"
#include "cli/command_line.h"
#include "common/date_time.h"
#include "common/ipv4_address.h"
#include "monitor/monitor_environment.h"
#include "monitor/probe_limiter.h"
#include "monitor/probe_queue.h"
#include "monitor/query_registry.h"
#include "platform/console.h"
#include "platform/network_interfaces.h"
#include "platform/tcp_connection.h"
#include "platform/udp_socket.h"
#include "usage/usage_catalog.h"

namespace Varnel::Livewire::Pellicor {

// The network monitor: one listening run from socket to report, with the
// multicast socket it listens on and the ADVD queries it sends.
class LivewireMonitor {
 public:
  LivewireMonitor() = delete;

  // The ADVD multicast group, 239.192.255.3.
  static const Ipv4Address MulticastGroup;
  // The local UDP port the run listens and sends on.
  static constexpr uint16_t Port = 4001;
  // Size of the receive buffer, enough for any IPv4 UDP datagram.
  static constexpr size_t ReceiveBufferSize = 65535;
  // The socket's own buffer asked for: datagrams wait there while the loop
  // writes a capture line or renders a report, and several MiB hold the
  // bursts of a large plant.
  static constexpr size_t SocketReceiveBuffer = size_t{8} << 20;

  // --- Multicast socket ---

  // One unicast address of one interface, with the interface's state.
  using MulticastInterfaceCandidate = platform::InterfaceAddress;

  // Opens the socket bound to port 4001 and joined to the group: on
  // `interface_address` when given, else on every qualifying interface
  // address that accepts, else once on the default interface. Throws
  // SocketError.
  static std::unique_ptr<platform::DatagramSocket> OpenSocket(
      std::optional<Ipv4Address> interface_address,
      platform::UdpNetwork& network);

  // The IPv4 addresses on which the group is joined when no interface is
  // given.
  static std::vector<Ipv4Address> GetMulticastInterfaceAddresses(
      platform::UdpNetwork& network);

  // The addresses of interfaces that are up, multicast-capable and not
  // loopback, IPv4 only, each once, in the order given.
  static std::vector<Ipv4Address> SelectMulticastInterfaceAddresses(
      std::span<const MulticastInterfaceCandidate> candidates);

  // --- Monitor run ---

  // Listens until the listening period is over (or, in watch mode, until
  // cancelled), then prints the one-shot report. Returns 1 for a report
  // without rows, else 0; every failure passes to the caller.
  static int RunAsync(const CommandLine& options, const std::stop_token& token,
                      MonitorEnvironment& environment);

  // Waits up to `remaining` (at most 1 second) for a datagram; true when one
  // can be read.
  static bool WaitForDatagram(platform::DatagramSocket& socket,
                              Ticks remaining);

  // Prints the report when it differs from `previous` (nothing while there
  // are no rows and nothing was printed); returns the new last text.
  static std::optional<std::string> RenderWatchSnapshot(
      const CommandLine& options, const UsageCatalog& catalog,
      const std::optional<std::string>& previous, platform::Console& console);

  // --- ADVD query schedule ---

  // Sends the detail reads and allocation reads that this run has not sent
  // yet for one datagram's devices and sources, one after the other, and
  // returns the advanced message counter. Sends nothing with --passive.
  static int32_t SendAdvdQueriesAsync(const CommandLine& options,
                                      std::span<const DeviceIdentity> devices,
                                      std::span<const SourceIdentity> sources,
                                      QueryRegistry& registry,
                                      platform::DatagramSocket& socket,
                                      int32_t counter,
                                      const std::stop_token& token);

  // The sources that get allocation reads: those on the selected channel,
  // or all of them when no channel is selected.
  static std::vector<SourceIdentity> FilterAllocationQuerySources(
      const CommandLine& options, std::span<const SourceIdentity> sources);

  // The device an allocation read for `source` goes to: the datagram's
  // device with the source's hardware id, else the source's own address at
  // port 4000.
  static DeviceIdentity ResolveSourceDevice(
      const SourceIdentity& source, std::span<const DeviceIdentity> devices);

  // --- Console probe queue ---

  // The most console probes that ask at the same time.
  static constexpr int32_t ProbeSlots = 8;

  // Starts one console probe for each used allocation state whose (owner
  // address, element) this run has not probed yet, whatever its channel, and
  // returns without waiting. Starts nothing with --passive.
  static void QueueControlQueries(
      const CommandLine& options,
      std::span<const AllocationObservation> allocations, UsageCatalog& catalog,
      QueryRegistry& registry, ProbeList& probes, ProbeLimiter& limiter,
      const std::stop_token& token, platform::TcpConnector& tcp,
      platform::Clock& clock);

  // One probe: waits for a slot of `limiter` (OperationCancelled when the
  // token is cancelled first), asks the console which source the element
  // has selected, stores an answer in the catalog, then frees the slot.
  static void CollectControlAsync(UsageCatalog& catalog, Ipv4Address owner,
                                  int32_t element, ProbeLimiter& limiter,
                                  const std::stop_token& token,
                                  platform::TcpConnector& tcp,
                                  platform::Clock& clock);
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_MONITOR_LIVEWIRE_MONITOR_H_
