#ifndef PELLICOR_PLATFORM_UDP_SOCKET_H_
#define PELLICOR_PLATFORM_UDP_SOCKET_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

#include "common/failures.h"
#include "common/ipv4_address.h"
#include "platform/network_interfaces.h"

namespace Varnel::Livewire::Pellicor::platform {

// One bound IPv4 UDP socket in blocking mode. Every failure throws
// SocketError with the system's error number and its description; closing
// happens when the object is destroyed.
class DatagramSocket {
 public:
  virtual ~DatagramSocket() = default;
  // Makes the socket a member of `group` on the interface that owns
  // `interface_address` (0.0.0.0 for the system's default interface).
  virtual void JoinMulticastGroup(Ipv4Address group,
                                  Ipv4Address interface_address) = 0;
  // Waits up to `microseconds` for a datagram to become readable; false when
  // none came in time (or the wait was interrupted by a signal).
  virtual bool WaitReadable(int64_t microseconds) = 0;
  // True when a datagram can be received at once, without waiting.
  virtual bool IsReadable() = 0;
  // Asks for a receive buffer of `bytes`, so that a burst of datagrams can
  // wait while the reader is busy. The system may give less; a refusal is
  // not an error.
  virtual void RequestReceiveBuffer(size_t bytes) = 0;
  // Receives one datagram into `buffer` and returns its length; `sender`
  // receives its source address and port. Blocks until one is there.
  virtual size_t ReceiveFrom(std::span<uint8_t> buffer,
                             Ipv4Endpoint& sender) = 0;
  // Sends `bytes` as one datagram to `target`. Throws OperationCancelled
  // without sending when `token` is already cancelled.
  virtual void SendTo(std::span<const uint8_t> bytes, Ipv4Endpoint target,
                      std::stop_token token) = 0;
};

// The host's UDP networking: sockets and the interfaces they can use.
class UdpNetwork {
 public:
  virtual ~UdpNetwork() = default;
  // Creates an IPv4 UDP socket, sets address reuse and binds it to all local
  // addresses at `port`.
  virtual std::unique_ptr<DatagramSocket> OpenReusableSocket(uint16_t port) = 0;
  // Every unicast address of every interface (see ListInterfaceAddresses).
  virtual std::vector<InterfaceAddress> ListInterfaceAddresses() = 0;
};

// The host's own UDP networking.
UdpNetwork& SystemUdpNetwork();

// True when `error`, raised by SendTo, concerns that one destination only:
// it cannot be a destination at all (port 0, an address no datagram may be
// sent to), there is no route to it, or sending there is not allowed (a
// broadcast address, a firewall). The socket stays usable for other
// destinations.
bool IsUnreachableDestination(const SocketError& error);

}  // namespace Varnel::Livewire::Pellicor::platform

#endif  // PELLICOR_PLATFORM_UDP_SOCKET_H_
