// Report cost on a large plant: every channel advertised by three devices,
// half of the channels in use with a console answer each. Measures the
// snapshot alone, snapshot plus text table and snapshot plus report JSON, and
// the memory the filled catalog occupies.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "usage/usage_catalog.h"
#include "usage/usage_renderer.h"

namespace Varnel::Livewire::Pellicor {
namespace {

constexpr uint32_t kChannels = 32767;
constexpr int kDevicesPerChannel = 3;
constexpr int kFadersPerConsole = 1024;

const UtcTime kSeen = UtcTime{std::chrono::sys_days{std::chrono::year{2025} /
                                                    std::chrono::March / 14}} +
                      std::chrono::hours{9} + Ticks{5'897'932};

// Source names of the lengths a plant has, one in eight longer than the
// table's column.
std::string SourceName(uint32_t channel, int device) {
  switch (channel % 8) {
    case 0:
      return "Newsroom Presenter Microphone " + std::to_string(channel);
    case 1:
    case 2:
      return "Studio " + std::to_string(device) + " Mic " +
             std::to_string(channel);
    default:
      return "Ch " + std::to_string(channel) + "/" + std::to_string(device);
  }
}

// Stores what one run on such a plant learns, one device's datagram per
// channel and device, and one console answer per used channel.
void Fill(UsageCatalog& catalog) {
  uint32_t used = 0;
  for (uint32_t channel = 1; channel <= kChannels; ++channel) {
    for (int device = 0; device < kDevicesPerChannel; ++device) {
      const uint32_t row = (channel - 1) * kDevicesPerChannel + device;
      const SourceIdentity source{
          channel,
          SourceName(channel, device),
          "Node " + std::to_string(device) + "-" + std::to_string(channel / 64),
          Ipv4Address::FromBytes(10, static_cast<uint8_t>(20 + device),
                                 static_cast<uint8_t>(channel >> 8),
                                 static_cast<uint8_t>(channel)),
          static_cast<uint16_t>(0x00C5 + device),
          kSeen};
      OwnerToken owner;
      std::optional<ControlObservation> answer;
      if (row % 2 == 0) {
        const uint32_t console = 100 + used / kFadersPerConsole;
        const uint32_t element = used % kFadersPerConsole + 1;
        owner = OwnerToken{(30u << 8) | console,
                           ((element - 1) << 16) | (10u << 8) | 20u};
        answer = ControlObservation{owner.Address(),
                                    static_cast<int32_t>(element),
                                    "LWCP",
                                    static_cast<int32_t>(used),
                                    source.Name,
                                    channel,
                                    0,
                                    kSeen};
        ++used;
      }
      const AllocationObservation allocation{channel, source.SourceHardwareId,
                                             owner, 3, kSeen};
      catalog.Observe(std::array{source}, std::array{allocation});
      if (answer) {
        catalog.Observe(*answer);
      }
    }
  }
}

const UsageCatalog& FilledCatalog() {
  static const auto* const catalog = [] {
    auto* filled = new UsageCatalog;
    Fill(*filled);
    return filled;
  }();
  return *catalog;
}

size_t ResidentBytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) {
    return 0;
  }
  unsigned long size = 0;
  unsigned long resident = 0;
  const int read = std::fscanf(file, "%lu %lu", &size, &resident);
  std::fclose(file);
  return read == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

constexpr double kMiB = 1024.0 * 1024.0;

// Registered first, so it runs in a fresh process: the resident-size growth
// is then the catalog's alone. Memory freed by an earlier repetition is
// handed back first, so that it is not counted as reused.
void BM_CatalogMemory(benchmark::State& state) {
  for (auto _ : state) {
    malloc_trim(0);
    const size_t resident_before = ResidentBytes();
    const size_t heap_before = mallinfo2().uordblks;
    auto catalog = std::make_unique<UsageCatalog>();
    Fill(*catalog);
    const size_t heap_after = mallinfo2().uordblks;
    const size_t resident_after = ResidentBytes();
    state.counters["resident_MiB"] =
        static_cast<double>(resident_after - resident_before) / kMiB;
    state.counters["heap_MiB"] =
        static_cast<double>(heap_after - heap_before) / kMiB;
    benchmark::DoNotOptimize(catalog.get());
  }
}
BENCHMARK(BM_CatalogMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Snapshot(benchmark::State& state) {
  const UsageCatalog& catalog = FilledCatalog();
  const bool sources_mode = state.range(0) != 0;
  size_t rows = 0;
  for (auto _ : state) {
    const std::vector<ChannelUsage> snapshot =
        catalog.Snapshot(sources_mode, std::nullopt, std::nullopt);
    rows = snapshot.size();
    benchmark::DoNotOptimize(snapshot.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Snapshot)
    ->ArgName("sources")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_SnapshotAndRender(benchmark::State& state) {
  const UsageCatalog& catalog = FilledCatalog();
  const bool json = state.range(0) != 0;
  size_t rows = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<ChannelUsage> snapshot =
        catalog.Snapshot(false, std::nullopt, std::nullopt);
    const std::string text = UsageRenderer::Render(snapshot, json);
    rows = snapshot.size();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["text_MiB"] = static_cast<double>(bytes) / kMiB;
}
BENCHMARK(BM_SnapshotAndRender)
    ->ArgName("json")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// A channel filter reads one range of the catalog, as a watch-mode redraw of
// one channel does after every datagram.
void BM_ChannelSnapshotAndTable(benchmark::State& state) {
  const UsageCatalog& catalog = FilledCatalog();
  for (auto _ : state) {
    const std::vector<ChannelUsage> snapshot =
        catalog.Snapshot(false, 4101, std::nullopt);
    const std::string text = UsageRenderer::Render(snapshot, false);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ChannelSnapshotAndTable)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
