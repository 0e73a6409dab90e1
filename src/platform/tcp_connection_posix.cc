#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "common/failures.h"
#include "platform/descriptor_posix.h"
#include "platform/ready_wait_posix.h"
#include "platform/tcp_connection.h"

namespace Varnel::Livewire::Pellicor::platform {
namespace {

[[noreturn]] void ThrowTcpError(int code) {
  throw SocketError(code, std::system_category().message(code));
}

class PosixTcpConnection final : public TcpConnection {
 public:
  // Takes ownership of `socket`, a non-blocking TCP socket.
  explicit PosixTcpConnection(int socket) : socket_(socket) {}

  // Starts the connect and waits until it has completed.
  void Connect(Ipv4Endpoint endpoint, TcpDeadline deadline,
               const std::stop_token& token) {
    if (token.stop_requested()) {
      throw OperationCancelled();
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(endpoint.port);
    std::memcpy(&target.sin_addr.s_addr, endpoint.address.bytes.data(), 4);
    int result;
    do {
      result = ::connect(socket_.get(), reinterpret_cast<sockaddr*>(&target),
                         sizeof target);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
      return;
    }
    if (errno != EINPROGRESS) {
      ThrowTcpError(errno);
    }
    WaitFor(POLLOUT, deadline, token);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &length) !=
        0) {
      ThrowTcpError(errno);
    }
    if (error != 0) {
      ThrowTcpError(error);
    }
  }

  void Write(std::span<const uint8_t> bytes, TcpDeadline deadline,
             const std::stop_token& token) override {
    while (!bytes.empty()) {
      if (token.stop_requested()) {
        throw OperationCancelled();
      }
      // MSG_NOSIGNAL: a console that has gone away must not end the process.
      const ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(),
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent >= 0) {
        bytes = bytes.subspan(static_cast<size_t>(sent));
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WaitFor(POLLOUT, deadline, token);
      } else if (errno != EINTR) {
        ThrowTcpError(errno);
      }
    }
  }

  size_t Read(std::span<uint8_t> buffer, TcpDeadline deadline,
              const std::stop_token& token) override {
    while (true) {
      if (token.stop_requested()) {
        throw OperationCancelled();
      }
      const ssize_t received =
          ::recv(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (received >= 0) {
        return static_cast<size_t>(received);
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WaitFor(POLLIN, deadline, token);
      } else if (errno != EINTR) {
        ThrowTcpError(errno);
      }
    }
  }

 private:
  // Waits until the socket is ready for `events` (or reports an error, which
  // the next call then reads); a deadline that passes ends the operation
  // the way a stop does.
  void WaitFor(short events, TcpDeadline deadline,
               const std::stop_token& token) {
    const int error = WaitUntilReady(socket_.get(), events, deadline, token);
    if (error == ETIMEDOUT) {
      throw OperationCancelled();
    }
    if (error != 0) {
      ThrowTcpError(error);
    }
  }

  Descriptor socket_;
};

class PosixTcpConnector final : public TcpConnector {
 public:
  std::unique_ptr<TcpConnection> Connect(
      Ipv4Endpoint endpoint, TcpDeadline deadline,
      const std::stop_token& token) override {
    if (token.stop_requested()) {
      throw OperationCancelled();
    }
    // 0.0.0.0 names no host, but Linux would connect it to this host's own
    // ports, so it is refused here as a platform without that quirk refuses
    // it. Every other address, loopback ones included, is connected to as
    // given.
    if (endpoint.address.IsAny()) {
      ThrowTcpError(EADDRNOTAVAIL);
    }
    const int socket =
        ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
      ThrowTcpError(errno);
    }
    auto connection = std::make_unique<PosixTcpConnection>(socket);
    connection->Connect(endpoint, deadline, token);
    return connection;
  }
};

class UnreachableConnector final : public TcpConnector {
 public:
  std::unique_ptr<TcpConnection> Connect(
      Ipv4Endpoint, TcpDeadline, const std::stop_token& token) override {
    if (token.stop_requested()) {
      throw OperationCancelled();
    }
    ThrowTcpError(ENETUNREACH);
  }
};

}  // namespace

TcpConnector& SystemTcpConnector() {
  static PosixTcpConnector connector;
  return connector;
}

TcpConnector& UnreachableTcpConnector() {
  static UnreachableConnector connector;
  return connector;
}

}  // namespace Varnel::Livewire::Pellicor::platform
