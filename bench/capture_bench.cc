// The cost of the capture line: encoding one line of a typical source
// advertisement, and appending lines through the write-through file.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "advd/advd_parser.h"
#include "capture/raw_capture_json_context.h"
#include "capture/raw_packet_recorder.h"
#include "platform/append_file.h"

namespace Varnel::Livewire::Pellicor {
namespace {

// Fields are put byte by byte: GCC 12 at -O3 warns wrongly about the bulk
// copies of vector and string.
void PutBytes(std::vector<uint8_t>& out, std::string_view bytes) {
  for (char c : bytes) {
    out.push_back(static_cast<uint8_t>(c));
  }
}

void PutTag(std::vector<uint8_t>& out, std::string_view tag, uint8_t type) {
  PutBytes(out, tag);
  out.push_back(type);
}

void PutU32(std::vector<uint8_t>& out, std::string_view tag, uint32_t value) {
  PutTag(out, tag, 1);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

void PutU16(std::vector<uint8_t>& out, std::string_view tag, uint16_t value) {
  PutTag(out, tag, 8);
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void PutU8(std::vector<uint8_t>& out, std::string_view tag, uint8_t value) {
  PutTag(out, tag, 7);
  out.push_back(value);
}

// A type-3 text or a type-6 container: tag, type, 16-bit length, value.
void PutBlock(std::vector<uint8_t>& out, std::string_view tag, uint8_t type,
              const std::vector<uint8_t>& value) {
  PutTag(out, tag, type);
  out.push_back(static_cast<uint8_t>(value.size() >> 8));
  out.push_back(static_cast<uint8_t>(value.size()));
  for (uint8_t byte : value) {
    out.push_back(byte);
  }
}

void PutText(std::vector<uint8_t>& out, std::string_view tag,
             std::string_view text) {
  std::vector<uint8_t> value;
  PutBytes(value, text);
  PutBlock(out, tag, 3, value);
}

// A source advertisement (type 1) of a device with 16 sources, about 1.5 KB:
// the size of a busy node's periodic announcement.
std::vector<uint8_t> SourceAdvertisement() {
  std::vector<uint8_t> datagram = {
      0x03, 0x00, 0x02, 0x07, 0x00, 0x01, 0x23, 0x45, 0, 0, 0, 0, 0, 0, 0, 0};
  PutU8(datagram, "ADVT", 1);
  std::vector<uint8_t> term;
  PutU16(term, "HWID", 1000);
  PutU32(term, "INIP", 0xC000020A);
  PutU16(term, "UDPC", 4000);
  PutText(term, "ATRN", "Studio A Node");
  PutBlock(datagram, "TERM", 6, term);
  for (int i = 1; i <= 16; ++i) {
    const char digits[] = {static_cast<char>('0' + i / 10),
                           static_cast<char>('0' + i % 10)};
    const std::string_view number(digits, 2);
    std::vector<uint8_t> source;
    PutU32(source, "PSID", 4100 + i);
    std::vector<uint8_t> label;
    PutBytes(label, "Studio A Mic ");
    PutBytes(label, number);
    PutBlock(source, "LABL", 3, label);
    PutBytes(label, " +6dB/L&R");
    PutBlock(source, "PSNM", 3, label);
    PutU32(source, "FSID", 0xEFC01000 + i);
    PutU8(source, "FAST", 1);
    PutU8(source, "FASM", 2);
    PutU16(source, "SHAB", 48);
    std::vector<uint8_t> tag = {'S', '0'};
    PutBytes(tag, number);
    PutBlock(datagram,
             std::string_view(reinterpret_cast<const char*>(tag.data()), 4), 6,
             source);
  }
  return datagram;
}

const UtcTime kReceived = UtcTime(
    std::chrono::sys_days(std::chrono::year(2025) / std::chrono::June / 1) +
    std::chrono::hours(12) + std::chrono::milliseconds(125));
const Ipv4Endpoint kSender{Ipv4Address::FromBytes(192, 0, 2, 10), 4001};

struct Decoded {
  std::vector<uint8_t> datagram = SourceAdvertisement();
  bool parsed = false;
  std::vector<DeviceIdentity> devices;
  std::vector<SourceIdentity> sources;
  std::vector<AllocationObservation> allocations;
  std::vector<RawFieldCapture> fields;

  Decoded() {
    AdvdParser parser;
    parsed =
        parser.TryParse(datagram, kReceived, devices, sources, allocations);
    fields = parser.InspectFields(datagram);
  }
};

// Encoding alone: the capture record of a 1.5 KB advertisement to its line.
void BM_EncodeCaptureLine(benchmark::State& state) {
  Decoded decoded;
  const RawPacketCapture capture = RawPacketRecorder::CreateCapture(
      kReceived, kSender, decoded.datagram, decoded.parsed, decoded.devices,
      decoded.sources, decoded.allocations, decoded.fields);
  size_t line_size = 0;
  for (auto _ : state) {
    std::string line = RawCaptureJsonContext::Encode(capture);
    line_size = line.size();
    benchmark::DoNotOptimize(line);
  }
  state.counters["datagram_bytes"] =
      static_cast<double>(decoded.datagram.size());
  state.counters["line_bytes"] = static_cast<double>(line_size);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeCaptureLine);

// What the run adds per datagram before the write: projecting the fields,
// building the record and encoding it.
void BM_LineFromDatagram(benchmark::State& state) {
  Decoded decoded;
  AdvdParser parser;
  for (auto _ : state) {
    RawPacketCapture capture = RawPacketRecorder::CreateCapture(
        kReceived, kSender, decoded.datagram, decoded.parsed, decoded.devices,
        decoded.sources, decoded.allocations,
        parser.InspectFields(decoded.datagram));
    std::string line = RawCaptureJsonContext::Encode(capture);
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineFromDatagram);

// Whole lines appended through the recorder to a write-through file in the
// temporary directory (TMPDIR): each line reaches the storage device before
// the next one is written. items_per_second is lines per second.
void BM_WriteThroughLines(benchmark::State& state) {
  Decoded decoded;
  std::string directory =
      (std::filesystem::temp_directory_path() / "pellicor-bench-XXXXXX")
          .string();
  if (::mkdtemp(directory.data()) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  {
    RawPacketRecorder recorder(platform::SystemFileSystem(),
                               directory + "/capture.jsonl");
    for (auto _ : state) {
      recorder.WriteAsync(kReceived, kSender, decoded.datagram, decoded.parsed,
                          decoded.devices, decoded.sources, decoded.allocations,
                          decoded.fields, {});
    }
    recorder.DisposeAsync();
  }
  std::filesystem::remove_all(directory);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteThroughLines)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
