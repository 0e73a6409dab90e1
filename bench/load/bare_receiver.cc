// Reference receiver of the load benchmark: the least a receiver can do on
// a socket like the tool's (IPv4 UDP, address reuse, bound to all addresses
// at the port): wait for readable, receive, count.
//
// The socket keeps the system's default receive buffer unless a size is
// given; then it asks for that size the way the tool does, past the
// system's ceiling where it may (SO_RCVBUFFORCE) and within it otherwise
// (SO_RCVBUF). A refusal is not an error: the run goes on with what the
// system granted. It listens for the given seconds, or until SIGINT or
// SIGTERM.
//
// Usage: bare_receiver <port> <seconds to listen> [receive buffer bytes]
// Prints: ready rcvbuf=<bytes the system reports for the buffer>
//         received=<count> cpu_seconds=<user+system while listening>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void RequestStop(int /*signal*/) { stop_requested = 1; }

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void AskForReceiveBuffer(int fd, int bytes) {
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <port> <seconds> [receive buffer bytes]\n",
                 argv[0]);
    return 2;
  }
  // No SA_RESTART: a signal ends the wait in poll at once.
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int reuse = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  const int buffer_bytes = argc == 4 ? std::atoi(argv[3]) : 0;
  if (buffer_bytes > 0) AskForReceiveBuffer(fd, buffer_bytes);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    std::perror("bind");
    return 3;
  }
  int granted = 0;
  socklen_t granted_length = sizeof granted;
  getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &granted_length);
  std::printf("ready rcvbuf=%d\n", granted);
  std::fflush(stdout);
  const double deadline = Now() + std::atof(argv[2]);
  const double cpu_start = CpuSeconds();
  std::vector<uint8_t> buffer(65535);
  uint64_t received = 0;
  for (double now = Now(); now < deadline && !stop_requested; now = Now()) {
    pollfd entry{fd, POLLIN, 0};
    int timeout_ms = static_cast<int>((deadline - now) * 1000) + 1;
    if (poll(&entry, 1, timeout_ms > 1000 ? 1000 : timeout_ms) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    if (recvfrom(fd, buffer.data(), buffer.size(), 0,
                 reinterpret_cast<sockaddr*>(&from), &from_length) >= 0) {
      ++received;
    }
  }
  std::printf("received=%llu cpu_seconds=%.4f\n",
              static_cast<unsigned long long>(received),
              CpuSeconds() - cpu_start);
  close(fd);
  return 0;
}
