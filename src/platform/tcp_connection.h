#ifndef PELLICOR_PLATFORM_TCP_CONNECTION_H_
#define PELLICOR_PLATFORM_TCP_CONNECTION_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>

#include "common/ipv4_address.h"

namespace Varnel::Livewire::Pellicor::platform {

// The moment by which a TCP operation must have finished, on a clock that
// never jumps.
using TcpDeadline = std::chrono::steady_clock::time_point;

// One open TCP client connection; closed when the object is destroyed.
// Every operation ends by `deadline` and at once when `token` is cancelled,
// both by throwing OperationCancelled; a failure of the connection throws
// SocketError.
class TcpConnection {
 public:
  virtual ~TcpConnection() = default;
  // Writes all of `bytes`.
  virtual void Write(std::span<const uint8_t> bytes, TcpDeadline deadline,
                     const std::stop_token& token) = 0;
  // Reads what has arrived, at most `buffer.size()` bytes, waiting until
  // something has; 0 when the peer has closed its side.
  virtual size_t Read(std::span<uint8_t> buffer, TcpDeadline deadline,
                      const std::stop_token& token) = 0;
};

// Opens TCP client connections.
class TcpConnector {
 public:
  virtual ~TcpConnector() = default;
  // Connects to `endpoint` (see TcpConnection for the deadline, the token and
  // the failures). The address 0.0.0.0 names no host and is refused with a
  // socket error, never taken to mean this host.
  virtual std::unique_ptr<TcpConnection> Connect(
      Ipv4Endpoint endpoint, TcpDeadline deadline,
      const std::stop_token& token) = 0;
};

// The host's own TCP client connections.
TcpConnector& SystemTcpConnector();

// A connector that reaches nobody: every connect fails with a socket error,
// so a run given it never opens a connection.
TcpConnector& UnreachableTcpConnector();

}  // namespace Varnel::Livewire::Pellicor::platform

#endif  // PELLICOR_PLATFORM_TCP_CONNECTION_H_
