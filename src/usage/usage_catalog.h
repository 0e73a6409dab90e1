#ifndef PELLICOR_USAGE_USAGE_CATALOG_H_
#define PELLICOR_USAGE_USAGE_CATALOG_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "advd/observations.h"
#include "common/ipv4_address.h"
#include "control/control_observation.h"
#include "usage/channel_usage.h"

namespace Varnel::Livewire::Pellicor {

// The newest observations of a run, shared by the receive loop, the console
// probes and the report. Every public operation holds the one lock for its
// whole body and does no input or output under it.
class UsageCatalog {
 public:
  UsageCatalog() = default;
  UsageCatalog(const UsageCatalog&) = delete;
  UsageCatalog& operator=(const UsageCatalog&) = delete;

  // Stores the sources, then the allocation states, of one datagram; a later
  // entry under the same (channel, hardware id) replaces an earlier one.
  void Observe(std::span<const SourceIdentity> sources,
               std::span<const AllocationObservation> allocations);

  // Stores one console answer under (owner address, fader).
  void Observe(const ControlObservation& control);

  // The report rows ordered by channel, then hardware id: one per advertised
  // source in the sources mode, else one per allocation state. A channel
  // keeps only its rows; a device keeps the sources it advertises (sources
  // mode) or the used channels it owns (allocation mode).
  std::vector<ChannelUsage> Snapshot(bool sources_mode,
                                     std::optional<uint32_t> channel,
                                     std::optional<Ipv4Address> device) const;

  // A number that moves whenever a snapshot taken now could render
  // differently from one taken at the last reading. Without `receive_times`
  // only changes of what the text table shows count; with it every stored
  // source or allocation state counts too, since each refreshes its row's
  // LastSeen in the report JSON. Watch mode skips its render while the
  // number stands still.
  uint64_t Revision(bool receive_times) const;

 private:
  struct Key {
    uint32_t channel = 0;
    uint16_t hardware_id = 0;

    friend bool operator<(const Key& a, const Key& b) {
      return std::tie(a.channel, a.hardware_id) <
             std::tie(b.channel, b.hardware_id);
    }
  };

  struct ControlKey {
    Ipv4Address owner;
    int32_t fader = 0;

    friend bool operator==(const ControlKey&, const ControlKey&) = default;
  };

  struct ControlKeyHash {
    size_t operator()(const ControlKey& key) const noexcept;
  };

  // The source and the allocation state stored under one key. Keeping both
  // in one entry makes the join of a snapshot free of lookups.
  struct Entry {
    std::optional<SourceIdentity> source;
    std::optional<AllocationObservation> allocation;
  };

  // Ordered, so that a snapshot reads its rows in report order and a channel
  // filter becomes a range.
  using EntryMap = std::map<Key, Entry>;

  std::vector<ChannelUsage> CreateSourcesSnapshot(
      std::optional<uint32_t> channel, std::optional<Ipv4Address> device) const;
  std::vector<ChannelUsage> CreateAllocationSnapshot(
      std::optional<uint32_t> channel, std::optional<Ipv4Address> device) const;
  // Joins a source, an allocation state (at least one of them) and the
  // owning fader's answer into one row.
  ChannelUsage CreateUsage(const SourceIdentity* source,
                           const AllocationObservation* allocation) const;

  mutable std::mutex gate_;
  EntryMap entries_;
  std::unordered_map<ControlKey, ControlObservation, ControlKeyHash> controls_;
  // Stores that changed a record in more than its receive time.
  uint64_t changes_ = 0;
  // Every store of a source or an allocation state, and every change.
  uint64_t stores_ = 0;
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_USAGE_USAGE_CATALOG_H_
