/*
 * Implements the datagram interfaces with POSIX sockets. PosixUdpNetwork creates, configures and
 * binds a descriptor, then hands it to a PosixDatagramSocket, which owns it and closes it on
 * destruction. Each socket method makes one system call and turns a failing errno into
 * SocketError. Signals cut waits short without losing a datagram. SystemUdpNetwork gives every
 * caller one shared instance.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "common/failures.h"
#include "platform/network_interfaces.h"
#include "platform/os_error.h"
#include "platform/udp_socket.h"

namespace Varnel::Livewire::Pellicor::platform {
namespace {

// s_addr is held in network byte order, so copying the four bytes unchanged keeps the address's
// first byte first; no htonl belongs here.
in_addr ToInAddr(Ipv4Address address) {
  in_addr result{};
  std::memcpy(&result.s_addr, address.bytes.data(), 4);
  return result;
}

Ipv4Address FromInAddr(in_addr address) {
  Ipv4Address result;
  std::memcpy(result.bytes.data(), &address.s_addr, 4);
  return result;
}

class PosixDatagramSocket final : public DatagramSocket {
 public:
  explicit PosixDatagramSocket(int descriptor) : descriptor_(descriptor) {}
  PosixDatagramSocket(const PosixDatagramSocket&) = delete;
  PosixDatagramSocket& operator=(const PosixDatagramSocket&) = delete;
  ~PosixDatagramSocket() override { ::close(descriptor_); }

  void JoinMulticastGroup(Ipv4Address group,
                          Ipv4Address interface_address) override {
    ip_mreq request{};
    request.imr_multiaddr = ToInAddr(group);
    request.imr_interface = ToInAddr(interface_address);
    if (::setsockopt(descriptor_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request,
                     sizeof request) != 0) {
      ThrowSocketError(errno);
    }
  }

  bool WaitReadable(int64_t microseconds) override {
    pollfd entry{descriptor_, POLLIN, 0};
    timespec limit{};
    limit.tv_sec = static_cast<time_t>(microseconds / 1'000'000);
    // For 2,500,000 microseconds this gives tv_sec 2 and tv_nsec 500,000,000.
    limit.tv_nsec = static_cast<long>(microseconds % 1'000'000) * 1000;
    // A null signal mask keeps the thread's current mask, so this behaves as poll with a finer
    // timeout.
    int ready = ::ppoll(&entry, 1, &limit, nullptr);
    if (ready < 0) {
      // A signal (the user's interrupt among them) ends the wait early, so
      // the loop looks at its stop token sooner.
      if (errno == EINTR) {
        return false;
      }
      ThrowSocketError(errno);
    }
    // An error condition counts as readable: the receive then reports it.
    return ready > 0;
  }

  bool IsReadable() override { return WaitReadable(0); }

  void RequestReceiveBuffer(size_t bytes) override {
    // Clamped so the size fits the int the option takes; halving leaves room for Linux doubling
    // the value it stores.
    const int size = static_cast<int>(std::min<size_t>(bytes, INT_MAX / 2));
    // The forcing variant may exceed the system's limit but needs the
    // privilege to; without it, the plain one is held to the limit.
    if (::setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUFFORCE, &size,
                     sizeof size) != 0) {
      (void)::setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &size,
                         sizeof size);
    }
  }

  // A datagram longer than the buffer is cut to fit, and the returned length counts only the
  // stored bytes.
  size_t ReceiveFrom(std::span<uint8_t> buffer, Ipv4Endpoint& sender) override {
    while (true) {
      sockaddr_in from{};
      socklen_t from_length = sizeof from;
      ssize_t received =
          ::recvfrom(descriptor_, buffer.data(), buffer.size(), 0,
                     reinterpret_cast<sockaddr*>(&from), &from_length);
      if (received >= 0) {
        sender.address = FromInAddr(from.sin_addr);
        sender.port = ntohs(from.sin_port);
        return static_cast<size_t>(received);
      }
      if (errno != EINTR) {
        ThrowSocketError(errno);
      }
    }
  }

  void SendTo(std::span<const uint8_t> bytes, Ipv4Endpoint target,
              std::stop_token token) override {
    if (token.stop_requested()) {
      throw OperationCancelled();
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = ToInAddr(target.address);
    to.sin_port = htons(target.port);
    // A send interrupted by a signal is retried; cancellation is checked only after such an
    // interruption, never while sendto blocks.
    while (::sendto(descriptor_, bytes.data(), bytes.size(), 0,
                    reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
      if (errno != EINTR) {
        ThrowSocketError(errno);
      }
      if (token.stop_requested()) {
        throw OperationCancelled();
      }
    }
  }

 private:
  int descriptor_;
};

class PosixUdpNetwork final : public UdpNetwork {
 public:
  std::unique_ptr<DatagramSocket> OpenReusableSocket(uint16_t port) override {
    // SOCK_CLOEXEC keeps the descriptor out of programs this process starts.
    int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (descriptor < 0) {
      ThrowSocketError(errno);
    }
    // Owned from here on, so a failed option or bind closes it again.
    auto socket = std::make_unique<PosixDatagramSocket>(descriptor);
    int reuse = 1;
    // Address reuse lets other sockets bind the same UDP port, as several listeners on one
    // multicast port need.
    if (::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &reuse,
                     sizeof reuse) != 0) {
      ThrowSocketError(errno);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&local),
               sizeof local) != 0) {
      ThrowSocketError(errno);
    }
    return socket;
  }

  std::vector<InterfaceAddress> ListInterfaceAddresses() override {
    // Qualified so the free function is called; the bare name would find this member and recurse.
    return platform::ListInterfaceAddresses();
  }
};

}  // namespace

bool IsUnreachableDestination(const SocketError& error) {
  switch (error.NativeCode()) {
    // The destination's port is 0 or its address is not one to send to.
    case EINVAL:
    case EADDRNOTAVAIL:
    case ENETUNREACH:
    case EHOSTUNREACH:
    // EACCES is what sendto returns for a broadcast address on a socket without SO_BROADCAST,
    // which this file never sets.
    case EACCES:
    case EPERM:
      return true;
    // Any other code, ENOBUFS for one, is taken as a failure of the socket itself.
    default:
      return false;
  }
}

UdpNetwork& SystemUdpNetwork() {
  // A function-local static, built once on first call with thread-safe initialisation and kept
  // until exit.
  static PosixUdpNetwork network;
  return network;
}

}  // namespace Varnel::Livewire::Pellicor::platform
