#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/failures.h"
#include "platform/udp_socket.h"

namespace Varnel::Livewire::Pellicor::platform {
namespace {

const Ipv4Address kLoopback = Ipv4Address::FromBytes(127, 0, 0, 1);

// A UDP socket on a free loopback port, standing in for a device.
class LoopbackDevice {
 public:
  LoopbackDevice() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  LoopbackDevice(const LoopbackDevice&) = delete;
  LoopbackDevice& operator=(const LoopbackDevice&) = delete;
  ~LoopbackDevice() { ::close(fd_); }

  Ipv4Endpoint Endpoint() const { return {kLoopback, port_}; }
  // The length of the datagram that arrived within a generous bound; -1
  // when none did.
  ssize_t Receive() {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, 5000) != 1) {
      return -1;
    }
    std::array<uint8_t, 64> buffer{};
    return ::recv(fd_, buffer.data(), buffer.size(), 0);
  }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// A device block may name request port 0. The system refuses that send
// before anything leaves; the refusal must read as that destination's
// fault, and the same socket must still reach a real destination.
TEST(PosixUdpSocketTest, PortZeroLosesOnlyThatSend) {
  const std::unique_ptr<DatagramSocket> socket =
      SystemUdpNetwork().OpenReusableSocket(0);
  const std::vector<uint8_t> query = {'R', 'E', 'A', 'D'};
  try {
    socket->SendTo(query, {kLoopback, 0}, {});
    FAIL() << "a send to port 0 went through";
  } catch (const SocketError& error) {
    EXPECT_TRUE(IsUnreachableDestination(error))
        << error.NativeCode() << " " << error.what();
  }

  LoopbackDevice device;
  socket->SendTo(query, device.Endpoint(), {});
  EXPECT_EQ(device.Receive(), static_cast<ssize_t>(query.size()));
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor::platform
