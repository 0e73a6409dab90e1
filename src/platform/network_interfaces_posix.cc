/*
 * Builds the list of unicast interface addresses from getifaddrs. Each IPv4 or IPv6 entry is
 * copied into an InterfaceAddress with its up, multicast and loopback flags and tagged with its
 * interface index. The entries are then stably sorted by that index, so addresses group by
 * interface while keeping the system's order within each interface. Once getifaddrs succeeds, the
 * system list is freed on every return and exception.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "common/failures.h"
#include "platform/network_interfaces.h"
#include "platform/os_error.h"

namespace Varnel::Livewire::Pellicor::platform {

std::vector<InterfaceAddress> ListInterfaceAddresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    ThrowSocketError(errno);
  }
  // Owns the list from here on, so freeifaddrs runs however the function is left below.
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list,
                                                           &::freeifaddrs);
  // The system lists addresses family by family; the callers want them
  // interface by interface, each interface's addresses in listed order.
  std::vector<std::pair<unsigned, InterfaceAddress>> indexed;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Entries without an address are skipped rather than dereferenced.
    if (entry->ifa_addr == nullptr) {
      continue;
    }
    InterfaceAddress address;
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      Ipv4Address bytes;
      // s_addr is already in network order, so its four bytes copy across without any byte
      // swapping.
      std::memcpy(bytes.bytes.data(), &ipv4->sin_addr.s_addr, 4);
      address.Address = bytes;
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      Ipv6Address bytes;
      std::memcpy(bytes.data(), ipv6->sin6_addr.s6_addr, 16);
      address.Address = bytes;
    } else {
      // Link-layer entries carry no unicast address.
      continue;
    }
    // "Up" means operational: administratively up and with a carrier.
    address.IsUp = (entry->ifa_flags & IFF_UP) != 0 &&
                   (entry->ifa_flags & IFF_RUNNING) != 0;
    address.SupportsMulticast = (entry->ifa_flags & IFF_MULTICAST) != 0;
    address.IsLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    // if_nametoindex returns 0 for a name it cannot resolve, so such entries sort ahead of every
    // real interface.
    indexed.emplace_back(::if_nametoindex(entry->ifa_name), address);
  }
  // The sort is stable, so equal indices keep their listed order: entries listed as A-v4, B-v4,
  // A-v6 with indices 2, 1, 2 come out as B-v4, A-v4, A-v6.
  std::stable_sort(
      indexed.begin(), indexed.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<InterfaceAddress> addresses;
  addresses.reserve(indexed.size());
  for (const auto& [index, address] : indexed) {
    addresses.push_back(address);
  }
  return addresses;
}

}  // namespace Varnel::Livewire::Pellicor::platform
