#ifndef PELLICOR_TESTING_FAKE_UDP_H_
#define PELLICOR_TESTING_FAKE_UDP_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "common/ipv4_address.h"
#include "platform/network_interfaces.h"
#include "platform/udp_socket.h"

namespace Varnel::Livewire::Pellicor::testing {

// One datagram that a fake socket sent.
struct SentDatagram {
  std::vector<uint8_t> Bytes;
  Ipv4Endpoint Target;
};

// What a fake socket does and what was done to it; shared between the
// network that made the socket and the test, so it outlives the socket.
struct FakeSocketState {
  // One scripted step of the receive side: a datagram to deliver, or a
  // socket error thrown by the wait or by the receive.
  struct Incoming {
    std::vector<uint8_t> Bytes;
    Ipv4Endpoint Sender;
    std::optional<int> WaitError;
    std::optional<int> ReceiveError;
  };

  std::deque<Incoming> incoming;
  // Called for each wait that finds nothing to read, with its length; tests
  // advance their clock or cancel the run here.
  std::function<void(int64_t microseconds)> on_idle_wait;
  // Called before each receive, after the wait said readable.
  std::function<void()> on_receive;
  // Sends by index (0-based) that fail with the given error number.
  std::map<size_t, int> send_errors;
  // Interface addresses whose join fails with the given error number.
  std::map<Ipv4Address, int> join_errors;

  std::vector<std::pair<Ipv4Address, Ipv4Address>> joins;  // group, interface
  std::vector<int64_t> waits;            // microseconds asked for, in order
  std::optional<size_t> receive_buffer;  // the size asked for, if any
  std::vector<SentDatagram> sent;
  size_t send_attempts = 0;
  bool closed = false;
  // Shared event log ("open", "join <address>", "close", ...), for order.
  std::vector<std::string>* events = nullptr;
};

// A datagram socket that follows its FakeSocketState.
class FakeDatagramSocket final : public platform::DatagramSocket {
 public:
  explicit FakeDatagramSocket(std::shared_ptr<FakeSocketState> state);
  ~FakeDatagramSocket() override;

  void JoinMulticastGroup(Ipv4Address group,
                          Ipv4Address interface_address) override;
  bool WaitReadable(int64_t microseconds) override;
  bool IsReadable() override;
  void RequestReceiveBuffer(size_t bytes) override;
  size_t ReceiveFrom(std::span<uint8_t> buffer, Ipv4Endpoint& sender) override;
  void SendTo(std::span<const uint8_t> bytes, Ipv4Endpoint target,
              std::stop_token token) override;

 private:
  std::shared_ptr<FakeSocketState> state_;
};

// A UDP network with scripted interfaces whose one socket is a fake.
class FakeUdpNetwork final : public platform::UdpNetwork {
 public:
  FakeUdpNetwork();

  std::unique_ptr<platform::DatagramSocket> OpenReusableSocket(
      uint16_t port) override;
  std::vector<platform::InterfaceAddress> ListInterfaceAddresses() override;

  // The state of the socket (the next one to be opened, until then).
  FakeSocketState& socket() { return *state_; }
  // Queues a datagram for the socket to receive.
  void Deliver(std::vector<uint8_t> bytes,
               Ipv4Endpoint sender = {Ipv4Address::FromBytes(192, 0, 2, 10),
                                      4001});

  std::vector<platform::InterfaceAddress> interfaces;
  // When set, opening the socket fails with this error number.
  std::optional<int> open_error;
  std::vector<uint16_t> opened_ports;
  int interface_listings = 0;
  std::vector<std::string> events;

 private:
  std::shared_ptr<FakeSocketState> state_;
};

// The error a fake throws for `code`, with the system's description.
[[noreturn]] void ThrowFakeSocketError(int code);

}  // namespace Varnel::Livewire::Pellicor::testing

#endif  // PELLICOR_TESTING_FAKE_UDP_H_
