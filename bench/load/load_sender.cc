// Paced sender of the load benchmark: sends type-1 ADVD advertisements of
// eight sources each to one UDP endpoint at a fixed rate. Every datagram
// advertises (channel, hardware id) pairs that no earlier datagram of the
// run advertised, so a sources report has exactly eight rows per datagram
// that arrived.
//
// Usage: load_sender <ipv4> <port> <datagrams per second> <seconds>
// Prints: sent=<count> failed=<count> held_up=<schedule moves> bytes=<size>
//         seconds=<elapsed> rate=<achieved per second>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSources = 8;

void Put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, static_cast<uint16_t>(value >> 16));
  Put16(out, static_cast<uint16_t>(value));
}

void PutTag(std::vector<uint8_t>& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
}

void PutText(std::vector<uint8_t>& out, const char* tag,
             const std::string& text) {
  PutTag(out, tag);
  out.push_back(3);
  Put16(out, static_cast<uint16_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// One advertisement with fixed-width fields, and where its hardware id and
// channels sit, so each datagram is the template with those bytes patched.
struct Template {
  std::vector<uint8_t> bytes;
  size_t hardware_id_offset = 0;
  size_t channel_offsets[kSources] = {};
};

Template MakeTemplate() {
  Template t;
  std::vector<uint8_t>& out = t.bytes;
  const uint8_t header[16] = {3, 0, 2, 7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  out.assign(header, header + 16);
  PutTag(out, "ADVT");
  out.push_back(7);
  out.push_back(1);
  std::vector<uint8_t> term;
  PutTag(term, "HWID");
  term.push_back(8);
  size_t hardware_id_in_term = term.size();
  Put16(term, 0);
  PutTag(term, "INIP");
  term.push_back(1);
  Put32(term, 0x7F000001);
  PutTag(term, "UDPC");
  term.push_back(8);
  Put16(term, 4000);
  PutText(term, "ATRN", "Load Test Node 01");
  PutTag(out, "TERM");
  out.push_back(6);
  Put16(out, static_cast<uint16_t>(term.size()));
  t.hardware_id_offset = out.size() + hardware_id_in_term;
  out.insert(out.end(), term.begin(), term.end());
  for (int i = 0; i < kSources; ++i) {
    std::vector<uint8_t> source;
    PutTag(source, "PSID");
    source.push_back(1);
    size_t channel_in_source = source.size();
    Put32(source, 0);
    PutText(source, "LABL", "Studio Microphone " + std::to_string(i + 1));
    PutText(source, "PSNM", "STUDIO-MIC-" + std::to_string(i + 1));
    char tag[5];
    std::snprintf(tag, sizeof tag, "S%03d", i + 1);
    PutTag(out, tag);
    out.push_back(6);
    Put16(out, static_cast<uint16_t>(source.size()));
    t.channel_offsets[i] = out.size() + channel_in_source;
    out.insert(out.end(), source.begin(), source.end());
  }
  return t;
}

// Datagram `index` advertises hardware id index mod 65536 with the eight
// channels of block index / 65536, so no pair repeats within 2^32 / 8
// datagrams.
void Patch(Template& t, uint64_t index) {
  uint16_t hardware_id = static_cast<uint16_t>(index);
  uint32_t first_channel = static_cast<uint32_t>(index >> 16) * kSources + 1;
  t.bytes[t.hardware_id_offset] = static_cast<uint8_t>(hardware_id >> 8);
  t.bytes[t.hardware_id_offset + 1] = static_cast<uint8_t>(hardware_id);
  for (int i = 0; i < kSources; ++i) {
    uint32_t channel = first_channel + static_cast<uint32_t>(i);
    uint8_t* at = &t.bytes[t.channel_offsets[i]];
    at[0] = static_cast<uint8_t>(channel >> 24);
    at[1] = static_cast<uint8_t>(channel >> 16);
    at[2] = static_cast<uint8_t>(channel >> 8);
    at[3] = static_cast<uint8_t>(channel);
  }
}

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <ipv4> <port> <rate> <seconds>\n", argv[0]);
    return 2;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  if (inet_pton(AF_INET, argv[1], &target.sin_addr) != 1) return 2;
  const double rate = std::atof(argv[3]);
  const double seconds = std::atof(argv[4]);
  const auto total = static_cast<uint64_t>(rate * seconds);

  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 3;
  Template t = MakeTemplate();

  // Paced by the clock: before datagram i, wait until i / rate seconds have
  // passed, spinning. When the sender itself was held up (a busy machine),
  // the schedule moves on rather than catching up in a burst that no
  // receiver could be blamed for missing; the achieved rate shows it.
  double start = Now();
  const double first = start;
  uint64_t sent = 0;
  uint64_t failed = 0;
  uint64_t held_up = 0;
  for (uint64_t i = 0; i < total; ++i) {
    const double due = start + static_cast<double>(i) / rate;
    double now = Now();
    if (now > due + 0.0005) {
      start = now - static_cast<double>(i) / rate;
      ++held_up;
    }
    while (now < due) {
      now = Now();
    }
    Patch(t, i);
    if (sendto(fd, t.bytes.data(), t.bytes.size(), 0,
               reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0) {
      ++failed;
    } else {
      ++sent;
    }
  }
  const double elapsed = Now() - first;
  close(fd);
  std::printf(
      "sent=%llu failed=%llu held_up=%llu bytes=%zu seconds=%.3f rate=%.0f\n",
      static_cast<unsigned long long>(sent),
      static_cast<unsigned long long>(failed),
      static_cast<unsigned long long>(held_up), t.bytes.size(), elapsed,
      static_cast<double>(sent) / elapsed);
  return 0;
}
