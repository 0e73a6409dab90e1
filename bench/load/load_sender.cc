// Paced sender of the load benchmark: sends type-1 ADVD advertisements of
// eight sources each to one UDP endpoint at a fixed rate, in one of two
// kinds of traffic.
//
// Fresh pairs (the default): every datagram advertises (channel, hardware
// id) pairs that no earlier datagram of the run advertised, so a sources
// report has exactly eight rows per datagram that arrived.
//
// Steady plant (--plant <devices>): a plant of D devices, each with its own
// hardware id, address and node name, advertising the same eight sources
// again and again in datagrams of about 1 KB; datagram i comes from device
// i mod D, so a catalog settles at D x 8 rows that are refreshed over and
// over.
//
// Usage: load_sender [--plant <devices>] <ipv4> <port> <datagrams per second>
//                    <seconds>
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

void PutU8(std::vector<uint8_t>& out, const char* tag, uint8_t value) {
  PutTag(out, tag);
  out.push_back(7);
  out.push_back(value);
}

void PutU16(std::vector<uint8_t>& out, const char* tag, uint16_t value) {
  PutTag(out, tag);
  out.push_back(8);
  Put16(out, value);
}

void PutU32(std::vector<uint8_t>& out, const char* tag, uint32_t value) {
  PutTag(out, tag);
  out.push_back(1);
  Put32(out, value);
}

void PutOwner(std::vector<uint8_t>& out, const char* tag, uint32_t word1,
              uint32_t word2) {
  PutTag(out, tag);
  out.push_back(9);
  Put32(out, word1);
  Put32(out, word2);
}

// Appends a container holding the fields already written to `content`.
void PutContainer(std::vector<uint8_t>& out, const char* tag,
                  const std::vector<uint8_t>& content) {
  PutTag(out, tag);
  out.push_back(6);
  Put16(out, static_cast<uint16_t>(content.size()));
  out.insert(out.end(), content.begin(), content.end());
}

// The 16-byte header of a datagram with message sequence `sequence`.
std::vector<uint8_t> Header(uint32_t sequence) {
  std::vector<uint8_t> out = {3, 0, 2, 7};
  Put32(out, sequence);
  out.resize(16, 0);
  return out;
}

constexpr size_t kSequenceOffset = 4;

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
  out = Header(1);
  PutU8(out, "ADVT", 1);
  std::vector<uint8_t> term;
  PutTag(term, "HWID");
  term.push_back(8);
  size_t hardware_id_in_term = term.size();
  Put16(term, 0);
  PutU32(term, "INIP", 0x7F000001);
  PutU16(term, "UDPC", 4000);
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

// Channels are numbered 1 to 32767 on a network, eight to a device.
constexpr int kMaxPlantDevices = 32767 / kSources;

const char* const kLabels[kSources] = {
    "Studio Mic 1", "Studio Mic 2", "Guest Mic",  "Phone Hybrid",
    "Music Player", "Network Feed", "Studio PGM", "Talkback"};

// The advertisement of plant device `device` (0-based): hardware id
// device + 1, channels 8 x device + 1 to 8 x device + 8, and the fields a
// real node sends for each source, about 1 KB in all. Numbers are written
// at a fixed width so that every device's datagram has the same size.
std::vector<uint8_t> PlantAdvertisement(int device) {
  char number[12];
  std::snprintf(number, sizeof number, "%04d", device + 1);
  std::vector<uint8_t> term;
  PutU16(term, "HWID", static_cast<uint16_t>(device + 1));
  // Advertised only, never a destination: the run is passive.
  PutU32(term, "INIP", 0x7F010000U + static_cast<uint32_t>(device + 1));
  PutU16(term, "UDPC", 4000);
  PutText(term, "ATRN", std::string("Plant Node ") + number);
  PutU16(term, "NUMS", kSources);

  std::vector<uint8_t> out = Header(0);
  PutU8(out, "ADVT", 1);
  PutContainer(out, "TERM", term);
  for (int i = 0; i < kSources; ++i) {
    const uint32_t channel = static_cast<uint32_t>(device * kSources + i + 1);
    std::vector<uint8_t> source;
    PutU32(source, "PSID", channel);
    PutText(source, "LABL", std::string(kLabels[i]) + " " + number);
    PutText(source, "PSNM", "Input");
    PutU32(source, "FSID", 0xEFC00000U + channel);
    PutText(source, "FAST", "M");
    PutU8(source, "FASM", 1);
    PutU32(source, "BSID", 0xEFC10000U + channel);
    PutText(source, "BAST", "M");
    PutU8(source, "BASM", 0);
    PutU8(source, "LWSE", 2);
    PutU8(source, "SHAB", 1);
    PutU16(source, "LWRP", 93);
    PutOwner(source, "BUSY", 0, 0);
    char tag[5];
    std::snprintf(tag, sizeof tag, "S%03d", i + 1);
    PutContainer(out, tag, source);
  }
  return out;
}

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

struct Totals {
  uint64_t sent = 0;
  uint64_t failed = 0;
  uint64_t held_up = 0;
  double elapsed = 0;
};

// Sends `total` datagrams at `rate` per second, datagram i being what
// `datagram(i)` returns. Paced by the clock: before datagram i, wait until
// i / rate seconds have passed, spinning. When the sender itself was held
// up (a busy machine), the schedule moves on rather than catching up in a
// burst that no receiver could be blamed for missing; the achieved rate
// shows it.
template <typename Datagram>
Totals SendPaced(int fd, const sockaddr_in& target, double rate, uint64_t total,
                 Datagram datagram) {
  Totals totals;
  double start = Now();
  const double first = start;
  for (uint64_t i = 0; i < total; ++i) {
    const double due = start + static_cast<double>(i) / rate;
    double now = Now();
    if (now > due + 0.0005) {
      start = now - static_cast<double>(i) / rate;
      ++totals.held_up;
    }
    while (now < due) {
      now = Now();
    }
    const std::vector<uint8_t>& bytes = datagram(i);
    if (sendto(fd, bytes.data(), bytes.size(), 0,
               reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0) {
      ++totals.failed;
    } else {
      ++totals.sent;
    }
  }
  totals.elapsed = Now() - first;
  return totals;
}

}  // namespace

int main(int argc, char** argv) {
  int devices = 0;  // fresh pairs
  if (argc == 7 && std::strcmp(argv[1], "--plant") == 0) {
    devices = std::atoi(argv[2]);
    if (devices < 1 || devices > kMaxPlantDevices) {
      std::fprintf(stderr, "devices: 1 to %d\n", kMaxPlantDevices);
      return 2;
    }
    argc -= 2;
    argv += 2;
  }
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: %s [--plant <devices>] <ipv4> <port> <rate> "
                 "<seconds>\n",
                 argv[0]);
    return 2;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  if (inet_pton(AF_INET, argv[1], &target.sin_addr) != 1) return 2;
  const double rate = std::atof(argv[3]);
  const double seconds = std::atof(argv[4]);
  if (!(rate > 0)) return 2;
  const auto total = static_cast<uint64_t>(rate * seconds);

  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 3;

  Totals totals;
  size_t size = 0;
  if (devices == 0) {
    Template t = MakeTemplate();
    size = t.bytes.size();
    totals = SendPaced(fd, target, rate, total,
                       [&t](uint64_t i) -> const std::vector<uint8_t>& {
                         Patch(t, i);
                         return t.bytes;
                       });
  } else {
    std::vector<std::vector<uint8_t>> plant;
    for (int device = 0; device < devices; ++device) {
      plant.push_back(PlantAdvertisement(device));
    }
    size = plant.front().size();
    // Each device counts its own messages, as a node does.
    std::vector<uint32_t> sequences(plant.size(), 0);
    totals = SendPaced(
        fd, target, rate, total,
        [&plant, &sequences](uint64_t i) -> const std::vector<uint8_t>& {
          const size_t device = i % plant.size();
          std::vector<uint8_t>& bytes = plant[device];
          const uint32_t sequence = ++sequences[device];
          for (int b = 0; b < 4; ++b) {
            bytes[kSequenceOffset + b] =
                static_cast<uint8_t>(sequence >> (24 - 8 * b));
          }
          return bytes;
        });
  }
  close(fd);
  std::printf(
      "sent=%llu failed=%llu held_up=%llu bytes=%zu seconds=%.3f rate=%.0f\n",
      static_cast<unsigned long long>(totals.sent),
      static_cast<unsigned long long>(totals.failed),
      static_cast<unsigned long long>(totals.held_up), size, totals.elapsed,
      static_cast<double>(totals.sent) / totals.elapsed);
  return 0;
}
