// Decoding cost of typical and worst-case ADVD datagrams, in time and in heap
// allocations per datagram.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

#include "advd/advd_parser.h"

namespace {

// Counts every call to the replacement operator new in the whole process, not just the parser's.
// The benchmarks read it before and after their timed loops, so only the difference matters and
// relaxed ordering is enough.
std::atomic<uint64_t> allocations{0};

}  // namespace

// Counting replacements of the global allocation functions. They stay out of
// line: inlined, the malloc/free inside them trip the compiler's new/delete
// pairing check.

[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte request is raised to one byte, so malloc still returns a distinct block instead of
  // a null that would be reported as bad_alloc.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept {
  std::free(memory);
}
// The sized form also goes to free, so whichever delete the compiler picks pairs with the malloc
// in operator new.
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace Varnel::Livewire::Pellicor {
namespace {

// A minimal field writer for the benchmark's own datagrams.
class Writer {
 public:
  // A valid header with message sequence 42.
  Writer() : bytes_(16, 0) {
    // The 16 bytes start zeroed and only four are set; the sequence is big-endian in bytes 4 to 7,
    // so 42 fits in the last one.
    bytes_[0] = 0x03;
    bytes_[2] = 0x02;
    bytes_[3] = 0x07;
    bytes_[7] = 42;
  }

  // Every field is the tag bytes, one type byte, then the value: type 7 takes one byte, 8 two, 1
  // four, 9 eight and 3 a 16-bit length plus text.
  Writer& U8(std::string_view tag, uint8_t value) {
    Head(tag, 7);
    bytes_.push_back(value);
    return *this;
  }
  Writer& U16(std::string_view tag, uint16_t value) {
    Head(tag, 8);
    Word(value, 2);
    return *this;
  }
  Writer& U32(std::string_view tag, uint32_t value) {
    Head(tag, 1);
    Word(value, 4);
    return *this;
  }
  Writer& Owner(std::string_view tag, uint32_t word1, uint32_t word2) {
    Head(tag, 9);
    Word(word1, 4);
    Word(word2, 4);
    return *this;
  }
  Writer& Text(std::string_view tag, std::string_view text) {
    Head(tag, 3);
    Word(static_cast<uint32_t>(text.size()), 2);
    for (const char c : text) bytes_.push_back(static_cast<uint8_t>(c));
    return *this;
  }
  Writer& Open(std::string_view tag) {
    Head(tag, 6);
    // Open records where its two-byte length placeholder starts, and Close fills it in, so calls
    // must nest last-in first-out. Example: a placeholder at offset 25 with the writer at 60 on
    // Close gives length 60 - 25 - 2 = 33.
    open_.push_back(bytes_.size());
    Word(0, 2);
    return *this;
  }
  Writer& Close() {
    const size_t at = open_.back();
    open_.pop_back();
    const size_t length = bytes_.size() - at - 2;
    bytes_[at] = static_cast<uint8_t>(length >> 8);
    bytes_[at + 1] = static_cast<uint8_t>(length);
    return *this;
  }
  // Returns a copy, leaving the writer's own bytes untouched.
  std::vector<uint8_t> Done() const { return bytes_; }

 private:
  void Head(std::string_view tag, uint8_t type) {
    for (const char c : tag) bytes_.push_back(static_cast<uint8_t>(c));
    bytes_.push_back(type);
  }
  // Writes the low `width` bytes of value, most significant first: width 2 with 4000 gives 0x0F
  // then 0xA0.
  void Word(uint32_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
      bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
  }

  std::vector<uint8_t> bytes_;
  std::vector<size_t> open_;
};

Writer& DeviceBlock(Writer& writer) {
  return writer.Open("TERM")
      .U16("HWID", 0x1A2B)
      .U32("INIP", 0xC000020A)
      .U16("UDPC", 4000)
      .Text("ATRN", "Studio A Node")
      .U16("NUMS", 8)
      .Close();
}

const char* const kLabels[] = {
    "Studio A Mic 1", "Studio A Mic 2", "Guest Mic",    "Phone Hybrid 1",
    "Music Player",   "Network Feed",   "Studio A PGM", "Talkback"};

// A source advertisement: a device block and 8 sources of 13 fields each.
std::vector<uint8_t> SourceAdvertisement() {
  Writer writer;
  writer.U8("ADVT", 1);
  DeviceBlock(writer);
  for (uint32_t i = 0; i < 8; ++i) {
    // The trailing NUL makes the tag convert to a four-character view ("S001" to "S008"), so no
    // terminator is written.
    const char tag[] = {'S', '0', '0', static_cast<char>('1' + i), '\0'};
    writer.Open(tag)
        .U32("PSID", 101 + i)
        .Text("LABL", kLabels[i])
        .Text("PSNM", "Input")
        .U32("FSID", 0xEFC00065 + i)
        .Text("FAST", "M")
        .U8("FASM", 1)
        .U32("BSID", 0xEFC10065 + i)
        .Text("BAST", "M")
        .U8("BASM", 0)
        .U8("LWSE", 2)
        .U8("SHAB", 1)
        .U16("LWRP", 93)
        .Owner("BUSY", 0, 0)
        .Close();
  }
  return writer.Done();
}

// An allocation advertisement: a device block and 8 allocation states.
std::vector<uint8_t> AllocationAdvertisement() {
  Writer writer;
  writer.U8("ADVT", 3);
  DeviceBlock(writer);
  for (uint32_t i = 0; i < 8; ++i) {
    const char tag[] = {'S', '0', '0', static_cast<char>('1' + i), '\0'};
    writer.Open(tag)
        .U32("PSID", 101 + i)
        .Owner("BUSY", i % 2 == 0 ? 0x232 : 0, i % 2 == 0 ? 0x2C000 + i : 0)
        .Close();
  }
  return writer.Done();
}

// 1024 fields, containers 8 deep, as large as the limits let a datagram be.
std::vector<uint8_t> DatagramAtTheLimits() {
  Writer writer;
  writer.U8("ADVT", 2);
  writer.Open("TERM").U16("HWID", 7).U32("INIP", 0xC000020B).Close();
  for (int level = 0; level < 8; ++level) writer.Open("NEST");
  // The four fields already written are ADVT, TERM, HWID and INIP, and the eight NEST containers
  // count as fields too, so 1024 - 4 - 8 = 1012 fillers bring the total to 1024, all inside the
  // innermost container.
  for (int i = 0; i < 1024 - 4 - 8; ++i) writer.U8("FILL", 1);
  for (int level = 0; level < 8; ++level) writer.Close();
  return writer.Done();
}

void ReportPerDatagram(benchmark::State& state, uint64_t allocations_before,
                       size_t bytes) {
  const auto count = static_cast<double>(state.iterations());
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(allocations.load() - allocations_before) / count);
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes));
  // This gives a bytes-per-second rate computed from the datagram size times the iteration count.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void TryParse(benchmark::State& state, const std::vector<uint8_t>& datagram) {
  const AdvdParser parser;
  // The outputs outlive the loop, so each timed call refills vectors that already have capacity.
  std::vector<DeviceIdentity> devices;
  std::vector<SourceIdentity> sources;
  std::vector<AllocationObservation> allocations_out;
  const UtcTime received{};
  // The first call sizes the reused outputs, as the receive loop's would be.
  if (!parser.TryParse(datagram, received, devices, sources, allocations_out)) {
    state.SkipWithError("the datagram does not decode");
    return;
  }
  // Taken after the warm-up call, so that call's allocations are left out of the per-datagram
  // figure.
  const uint64_t before = allocations.load();
  for (auto _ : state) {
    bool ok =
        parser.TryParse(datagram, received, devices, sources, allocations_out);
    // Keeps the result and output buffers observable, so the optimizer cannot drop the call.
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(sources.data());
    benchmark::DoNotOptimize(allocations_out.data());
  }
  ReportPerDatagram(state, before, datagram.size());
}

void InspectFields(benchmark::State& state,
                   const std::vector<uint8_t>& datagram) {
  const AdvdParser parser;
  // An empty field list is taken as a failed decode, and the benchmark is skipped.
  if (parser.InspectFields(datagram).empty()) {
    state.SkipWithError("the datagram does not decode");
    return;
  }
  const uint64_t before = allocations.load();
  for (auto _ : state) {
    // Each call returns a fresh vector, so its own buffer appears in the allocation count.
    std::vector<RawFieldCapture> fields = parser.InspectFields(datagram);
    benchmark::DoNotOptimize(fields.data());
  }
  ReportPerDatagram(state, before, datagram.size());
}

// Each datagram is built once at registration and passed to every run of that benchmark.
BENCHMARK_CAPTURE(TryParse, type1_8_sources, SourceAdvertisement());
BENCHMARK_CAPTURE(TryParse, type3_8_allocations, AllocationAdvertisement());
BENCHMARK_CAPTURE(TryParse, limits_1024_fields_8_deep, DatagramAtTheLimits());
BENCHMARK_CAPTURE(InspectFields, type1_8_sources, SourceAdvertisement());
BENCHMARK_CAPTURE(InspectFields, type3_8_allocations,
                  AllocationAdvertisement());
BENCHMARK_CAPTURE(InspectFields, limits_1024_fields_8_deep,
                  DatagramAtTheLimits());

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
