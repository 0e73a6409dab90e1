/*
 * Provides a scripted UDP network for tests. FakeUdpNetwork owns one FakeSocketState, and every
 * socket it opens shares that state. The test scripts incoming datagrams, errors and callbacks
 * there and reads back what the socket did. Waits and receives use up the incoming queue front to
 * back, sends append to sent, and opens, joins and closes append to the shared event log in call
 * order.
 */
#include "testing/fake_udp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/failures.h"

namespace Varnel::Livewire::Pellicor::testing {

void ThrowFakeSocketError(int code) {
  throw SocketError(code, std::strerror(code));
}

FakeDatagramSocket::FakeDatagramSocket(std::shared_ptr<FakeSocketState> state)
    : state_(std::move(state)) {}

// The close stays visible through the shared state after the socket is gone.
FakeDatagramSocket::~FakeDatagramSocket() {
  state_->closed = true;
  if (state_->events) {
    state_->events->push_back("close");
  }
}

void FakeDatagramSocket::JoinMulticastGroup(Ipv4Address group,
                                            Ipv4Address interface_address) {
  state_->joins.emplace_back(group, interface_address);
  if (state_->events) {
    state_->events->push_back("join " + interface_address.ToString());
  }
  // The join is recorded and logged before its scripted error is thrown, so a failed join still
  // appears in joins and events.
  auto error = state_->join_errors.find(interface_address);
  if (error != state_->join_errors.end()) {
    ThrowFakeSocketError(error->second);
  }
}

bool FakeDatagramSocket::WaitReadable(int64_t microseconds) {
  state_->waits.push_back(microseconds);
  // Every wait is recorded. With nothing queued, the idle callback gets its chance to advance the
  // clock or cancel the run, and the wait reports a timeout.
  if (state_->incoming.empty()) {
    if (state_->on_idle_wait) {
      state_->on_idle_wait(microseconds);
    }
    return false;
  }
  // A wait error uses up its entry; any other entry stays queued for ReceiveFrom.
  if (auto error = state_->incoming.front().WaitError) {
    state_->incoming.pop_front();
    ThrowFakeSocketError(*error);
  }
  return true;
}

bool FakeDatagramSocket::IsReadable() { return !state_->incoming.empty(); }

void FakeDatagramSocket::RequestReceiveBuffer(size_t bytes) {
  state_->receive_buffer = bytes;
}

size_t FakeDatagramSocket::ReceiveFrom(std::span<uint8_t> buffer,
                                       Ipv4Endpoint& sender) {
  if (state_->on_receive) {
    state_->on_receive();
  }
  if (state_->incoming.empty()) {
    // A blocking socket would wait here; the fake says so instead.
    ThrowFakeSocketError(EWOULDBLOCK);
  }
  FakeSocketState::Incoming next = std::move(state_->incoming.front());
  state_->incoming.pop_front();
  if (next.ReceiveError) {
    ThrowFakeSocketError(*next.ReceiveError);
  }
  // Extra bytes are dropped, as when a datagram is truncated: a 1500-byte datagram read into a
  // 512-byte buffer returns 512.
  size_t length = std::min(buffer.size(), next.Bytes.size());
  std::copy_n(next.Bytes.begin(), length, buffer.begin());
  sender = next.Sender;
  return length;
}

void FakeDatagramSocket::SendTo(std::span<const uint8_t> bytes,
                                Ipv4Endpoint target, std::stop_token token) {
  if (token.stop_requested()) {
    throw OperationCancelled();
  }
  // Post-increment makes the first attempt index 0. Failing attempts count too; cancelled ones do
  // not.
  size_t index = state_->send_attempts++;
  auto error = state_->send_errors.find(index);
  if (error != state_->send_errors.end()) {
    ThrowFakeSocketError(error->second);
  }
  state_->sent.push_back(
      SentDatagram{std::vector<uint8_t>(bytes.begin(), bytes.end()), target});
}

FakeUdpNetwork::FakeUdpNetwork() : state_(std::make_shared<FakeSocketState>()) {
  // Sockets log into this vector through a raw pointer, so the network must outlive the sockets it
  // opened.
  state_->events = &events;
}

std::unique_ptr<platform::DatagramSocket> FakeUdpNetwork::OpenReusableSocket(
    uint16_t port) {
  opened_ports.push_back(port);
  if (open_error) {
    ThrowFakeSocketError(*open_error);
  }
  events.push_back("open");
  // Every socket opened shares the same state, so a second socket sees the same queue and records.
  return std::make_unique<FakeDatagramSocket>(state_);
}

std::vector<platform::InterfaceAddress>
FakeUdpNetwork::ListInterfaceAddresses() {
  ++interface_listings;
  return interfaces;
}

void FakeUdpNetwork::Deliver(std::vector<uint8_t> bytes, Ipv4Endpoint sender) {
  state_->incoming.push_back(
      FakeSocketState::Incoming{std::move(bytes), sender, {}, {}});
}

}  // namespace Varnel::Livewire::Pellicor::testing
