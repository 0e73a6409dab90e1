/*
 * Opens the monitor's receiving socket and joins the multicast group on it, either on the one
 * interface the caller names or on every interface picked from the network's list. Picking is
 * split off so that SelectMulticastInterfaceAddresses works on a plain span of candidates, apart
 * from the network query made in GetMulticastInterfaceAddresses.
 */
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "common/failures.h"
#include "monitor/livewire_monitor.h"

namespace Varnel::Livewire::Pellicor {

const Ipv4Address LivewireMonitor::MulticastGroup =
    Ipv4Address::FromBytes(239, 192, 255, 3);

std::unique_ptr<platform::DatagramSocket> LivewireMonitor::OpenSocket(
    std::optional<Ipv4Address> interface_address,
    platform::UdpNetwork& network) {
  std::unique_ptr<platform::DatagramSocket> socket =
      network.OpenReusableSocket(Port);
  socket->RequestReceiveBuffer(SocketReceiveBuffer);
  if (interface_address) {
    // The user named the interface: its failure is the run's failure, with
    // no fallback to other interfaces.
    socket->JoinMulticastGroup(MulticastGroup, *interface_address);
    return socket;
  }
  // Counts only the joins that succeeded, because refusals are swallowed in the loop below.
  int joined = 0;
  for (const Ipv4Address& address : GetMulticastInterfaceAddresses(network)) {
    try {
      socket->JoinMulticastGroup(MulticastGroup, address);
      ++joined;
    } catch (const SocketError&) {
      // An interface that refuses the group is simply not listened on.
    }
  }
  // When every interface refused or none qualified, one last join with a default-constructed
  // address is tried; its failure is not caught and reaches the caller.
  if (joined == 0) {
    socket->JoinMulticastGroup(MulticastGroup, Ipv4Address{});
  }
  return socket;
}

std::vector<Ipv4Address> LivewireMonitor::GetMulticastInterfaceAddresses(
    platform::UdpNetwork& network) {
  std::vector<MulticastInterfaceCandidate> candidates =
      network.ListInterfaceAddresses();
  return SelectMulticastInterfaceAddresses(candidates);
}

std::vector<Ipv4Address> LivewireMonitor::SelectMulticastInterfaceAddresses(
    std::span<const MulticastInterfaceCandidate> candidates) {
  std::vector<Ipv4Address> addresses;
  for (const MulticastInterfaceCandidate& candidate : candidates) {
    if (!candidate.IsUp || !candidate.SupportsMulticast ||
        candidate.IsLoopback) {
      continue;
    }
    const auto* address = std::get_if<Ipv4Address>(&candidate.Address);
    if (address == nullptr) {
      continue;
    }
    bool repeated = false;
    for (const Ipv4Address& taken : addresses) {
      repeated |= taken == *address;
    }
    if (!repeated) {
      addresses.push_back(*address);
    }
  }
  return addresses;
}

}  // namespace Varnel::Livewire::Pellicor
