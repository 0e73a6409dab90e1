// Reference receiver of the load benchmark: the least a receiver can do on
// a socket like the tool's (IPv4 UDP, address reuse, bound to all addresses
// at the port, default buffers): wait for readable, receive, count.
//
// Usage: bare_receiver <port> <seconds to listen>
// Prints: received=<count> cpu_seconds=<user+system while listening>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <port> <seconds>\n", argv[0]);
    return 2;
  }
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int reuse = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    std::perror("bind");
    return 3;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const double deadline = Now() + std::atof(argv[2]);
  const double cpu_start = CpuSeconds();
  std::vector<uint8_t> buffer(65535);
  uint64_t received = 0;
  for (double now = Now(); now < deadline; now = Now()) {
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
