#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <stop_token>
#include <string>
#include <thread>

#include "common/failures.h"
#include "platform/tcp_connection.h"

namespace Varnel::Livewire::Pellicor::platform {
namespace {

using namespace std::chrono_literals;

const Ipv4Address kLoopback = Ipv4Address::FromBytes(127, 0, 0, 1);

// Gives a deadline measured on the same steady clock that the connection checks.
TcpDeadline In(std::chrono::milliseconds time) {
  return std::chrono::steady_clock::now() + time;
}

// Views the text's bytes without copying them, so the text must outlive the span.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A listening socket on a free loopback port, standing in for a console.
class LoopbackListener {
 public:
  // Binding port 0 lets the system pick a free port, which getsockname then reads back. The
  // stalled-connect test passes a backlog of 0 so that the accept queue fills at once.
  explicit LoopbackListener(int backlog = 4)
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd_, backlog), 0);
    EXPECT_EQ(
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener() {
    if (peer_ >= 0) {
      ::close(peer_);
    }
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  Ipv4Endpoint Endpoint() const { return {kLoopback, port_}; }
  // Keeps only one peer, the one that Send, Receive, Reset and ClosePeer act on.
  void Accept() { peer_ = ::accept(fd_, nullptr, nullptr); }
  // True when a connection is waiting to be accepted.
  bool HasCaller() {
    pollfd entry{fd_, POLLIN, 0};
    // Waits up to 200 ms, so a caller that arrives slightly late is still seen.
    return ::poll(&entry, 1, 200) == 1;
  }
  void Send(std::string_view text) {
    ASSERT_EQ(::send(peer_, text.data(), text.size(), 0),
              static_cast<ssize_t>(text.size()));
  }
  // Loops because recv may return fewer bytes than asked for. It stops early on a close or an
  // error and returns only what arrived.
  std::string Receive(size_t count) {
    std::string text(count, '\0');
    size_t done = 0;
    while (done < count) {
      const ssize_t got = ::recv(peer_, text.data() + done, count - done, 0);
      if (got <= 0) {
        break;
      }
      done += static_cast<size_t>(got);
    }
    text.resize(done);
    return text;
  }
  // Ends the connection with a reset rather than an orderly close.
  void Reset() {
    // Linger on with a zero timeout makes close send a reset instead of an orderly FIN.
    linger hard{1, 0};
    ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(peer_);
    peer_ = -1;
  }
  void ClosePeer() {
    ::close(peer_);
    peer_ = -1;
  }
  // Closing the listening socket frees the port, so a later connect to it is refused.
  void StopListening() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  int peer_ = -1;
  uint16_t port_ = 0;
};

TEST(PosixTcpConnectionTest, WritesReadsAndSeesTheEndOfStream) {
  LoopbackListener console;
  auto connection =
      SystemTcpConnector().Connect(console.Endpoint(), In(5s), {});
  console.Accept();
  connection->Write(Bytes("get ch#3 srcn\r\n"), In(5s), {});
  EXPECT_EQ(console.Receive(15), "get ch#3 srcn\r\n");

  console.Send("indi ch#3 srcn=x\r\n");
  std::array<uint8_t, 8192> buffer;
  std::string received;
  // The reply may arrive in pieces, so the reads repeat until all 18 bytes are in.
  while (received.size() < 18) {
    const size_t count = connection->Read(buffer, In(5s), {});
    ASSERT_GT(count, 0u);
    received.append(reinterpret_cast<const char*>(buffer.data()), count);
  }
  EXPECT_EQ(received, "indi ch#3 srcn=x\r\n");

  console.ClosePeer();
  // After an orderly close, Read returns 0 instead of throwing.
  EXPECT_EQ(connection->Read(buffer, In(5s), {}), 0u);
}

TEST(PosixTcpConnectionTest, RefusedConnectIsASocketError) {
  Ipv4Endpoint closed;
  {
    LoopbackListener gone;
    // Only the port is kept. Nothing listens on it once the listener stops.
    closed = gone.Endpoint();
    gone.StopListening();
  }
  EXPECT_THROW(SystemTcpConnector().Connect(closed, In(5s), {}), SocketError);
}

// An owner token may name 0.0.0.0; the system would take that to mean this
// host, where a console on the probed port would then be asked.
TEST(PosixTcpConnectionTest, AddressZeroIsRefusedWithoutConnecting) {
  LoopbackListener here;
  EXPECT_THROW(SystemTcpConnector().Connect(
                   {Ipv4Address::FromBytes(0, 0, 0, 0), here.Endpoint().port},
                   In(5s), {}),
               SocketError);
  // Nothing reached the listener on that port, so the refusal came before any connect.
  EXPECT_FALSE(here.HasCaller());
}

TEST(PosixTcpConnectionTest, ResetByPeerIsASocketErrorAndNeverASignal) {
  LoopbackListener console;
  auto connection =
      SystemTcpConnector().Connect(console.Endpoint(), In(5s), {});
  console.Accept();
  console.Reset();
  std::array<uint8_t, 64> buffer;
  // The reset shows up on the first read as a socket error.
  EXPECT_THROW(connection->Read(buffer, In(5s), {}), SocketError);
  // Writing into a dead connection must not raise SIGPIPE.
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) {
          // Several writes are made because the first sends into the dead connection may still
          // succeed locally before the error surfaces.
          connection->Write(Bytes("get ch#3 onsw\r\n"), In(5s), {});
        }
      },
      SocketError);
}

TEST(PosixTcpConnectionTest, DeadlineEndsASilentRead) {
  LoopbackListener console;
  const auto deadline = In(200ms);
  auto connection =
      SystemTcpConnector().Connect(console.Endpoint(), deadline, {});
  console.Accept();
  std::array<uint8_t, 64> buffer;
  EXPECT_THROW(connection->Read(buffer, deadline, {}), OperationCancelled);
  // The read ends no earlier than the deadline and well before two seconds after it.
  EXPECT_GE(std::chrono::steady_clock::now(), deadline);
  EXPECT_LT(std::chrono::steady_clock::now(), deadline + 2s);
}

// A full accept queue drops further connection requests, so a connect to it
// stalls the way one to a console that has gone away does.
TEST(PosixTcpConnectionTest, DeadlineAndCancellationEndAStalledConnect) {
  LoopbackListener console(0);
  // Held open for the whole test, so the queue stays full for the connects below.
  auto queued = SystemTcpConnector().Connect(console.Endpoint(), In(5s), {});

  const auto deadline = In(200ms);
  EXPECT_THROW(SystemTcpConnector().Connect(console.Endpoint(), deadline, {}),
               OperationCancelled);
  EXPECT_GE(std::chrono::steady_clock::now(), deadline);

  std::stop_source run;
  // Requests stop from another thread after 100 ms while the connect waits with a 30 s deadline.
  // Ending within 5 s shows that the stop, not the deadline, ended it.
  std::jthread interrupt([&run] {
    std::this_thread::sleep_for(100ms);
    run.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(SystemTcpConnector().Connect(console.Endpoint(), In(30s),
                                            run.get_token()),
               OperationCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(PosixTcpConnectionTest, CancellationAbortsAPendingReadAtOnce) {
  LoopbackListener console;
  auto connection =
      SystemTcpConnector().Connect(console.Endpoint(), In(30s), {});
  console.Accept();
  std::stop_source run;
  std::jthread interrupt([&run] {
    std::this_thread::sleep_for(100ms);
    run.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  std::array<uint8_t, 64> buffer;
  EXPECT_THROW(connection->Read(buffer, In(30s), run.get_token()),
               OperationCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // A cancelled token stops every later operation before it starts.
  EXPECT_THROW(connection->Write(Bytes("x"), In(30s), run.get_token()),
               OperationCancelled);
  // An already cancelled token also refuses a new connect, before any socket is opened.
  EXPECT_THROW(SystemTcpConnector().Connect(console.Endpoint(), In(30s),
                                            run.get_token()),
               OperationCancelled);
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor::platform
