#ifndef PELLICOR_PLATFORM_NETWORK_INTERFACES_H_
#define PELLICOR_PLATFORM_NETWORK_INTERFACES_H_

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "common/ipv4_address.h"

namespace Varnel::Livewire::Pellicor::platform {

// The sixteen bytes of an IPv6 address, in network order.
using Ipv6Address = std::array<uint8_t, 16>;

// An address of either family, as an interface lists it.
using IpAddress = std::variant<Ipv4Address, Ipv6Address>;

// One unicast address of one network interface, with that interface's
// state.
struct InterfaceAddress {
  IpAddress Address;
  bool IsUp = false;
  bool SupportsMulticast = false;
  bool IsLoopback = false;

  friend bool operator==(const InterfaceAddress&,
                         const InterfaceAddress&) = default;
};

// Every unicast address of every interface, interface by interface in the
// order the system lists them. Throws SocketError when the system cannot
// list them.
std::vector<InterfaceAddress> ListInterfaceAddresses();

}  // namespace Varnel::Livewire::Pellicor::platform

#endif  // PELLICOR_PLATFORM_NETWORK_INTERFACES_H_
