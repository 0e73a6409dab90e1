/*
 * Keeps the newest source and allocation records per (channel, hardware id) in one ordered map,
 * and the newest console answers per (owner address, fader) in a hash map. Both Observe overloads
 * store under the lock and advance the two counters that Revision reads. Snapshot walks the
 * ordered map, narrowed to one channel's range when asked, and CreateUsage joins each entry with
 * its matching answer. An entry holding only a source or only an allocation shows in one mode
 * only.
 */
#include "usage/usage_catalog.h"

#include <limits>
#include <utility>

#include "common/encoding.h"

namespace Varnel::Livewire::Pellicor {
namespace {

// The entries of one channel, or the whole map when no channel is given.
template <typename Map>
std::pair<typename Map::const_iterator, typename Map::const_iterator>
ChannelRange(const Map& map, std::optional<uint32_t> channel) {
  if (!channel) {
    return {map.begin(), map.end()};
  }
  using Key = typename Map::key_type;
  // Keys order by channel first, so all hardware ids of one channel sit together: channel 4101
  // spans keys (4101, 0) through (4101, 65535).
  return {map.lower_bound(Key{*channel, 0}),
          map.upper_bound(Key{*channel, std::numeric_limits<uint16_t>::max()})};
}

// Equal apart from the receive time, which the text table does not show.
bool SameShown(const SourceIdentity& a, const SourceIdentity& b) {
  return a.Name == b.Name && a.NodeName == b.NodeName &&
         a.SourceAddress == b.SourceAddress;
}
bool SameShown(const AllocationObservation& a, const AllocationObservation& b) {
  return a.Owner == b.Owner && a.AdvertisementType == b.AdvertisementType;
}
bool SameShown(const ControlObservation& a, const ControlObservation& b) {
  return a.Protocol == b.Protocol && a.SourceProfileId == b.SourceProfileId &&
         a.SourceProfileName == b.SourceProfileName &&
         a.SourceChannel == b.SourceChannel && a.SourceStatus == b.SourceStatus;
}

// Replaces `stored` with `record`; true when that changed more than the
// receive time. The key fields are equal by construction.
template <typename Record>
bool Store(std::optional<Record>& stored, const Record& record) {
  // A first store always counts as a change.
  const bool changed = !stored || !SameShown(*stored, record);
  stored = record;
  return changed;
}

std::string HardwareIdText(uint16_t hardware_id) {
  std::string text = "0x";
  AppendHexNumber(text, hardware_id, 4);
  return text;
}

}  // namespace

size_t UsageCatalog::ControlKeyHash::operator()(
    const ControlKey& key) const noexcept {
  // The address goes in the high 32 bits and the fader's bit pattern in the low 32, so distinct
  // keys pack to distinct values before hashing.
  const uint64_t packed =
      (uint64_t{key.owner.ToUint32()} << 32) | static_cast<uint32_t>(key.fader);
  return std::hash<uint64_t>{}(packed);
}

void UsageCatalog::Observe(std::span<const SourceIdentity> sources,
                           std::span<const AllocationObservation> allocations) {
  std::lock_guard lock(gate_);
  // changes_ moves by at most one per datagram, while stores_ moves by one per record. A datagram
  // of three sources and two allocations, one of them new, adds 5 to stores_ and 1 to changes_.
  bool changed = false;
  for (const SourceIdentity& source : sources) {
    // operator[] creates the entry the first time a key is seen, so an allocation can exist
    // without a source, and the reverse.
    changed |= Store(
        entries_[Key{source.Channel, source.SourceHardwareId}].source, source);
  }
  for (const AllocationObservation& allocation : allocations) {
    changed |=
        Store(entries_[Key{allocation.Channel, allocation.SourceHardwareId}]
                  .allocation,
              allocation);
  }
  stores_ += sources.size() + allocations.size();
  changes_ += changed ? 1 : 0;
}

void UsageCatalog::Observe(const ControlObservation& control) {
  std::lock_guard lock(gate_);
  // An answer's time shows in no report, so a console that repeats itself
  // changes nothing.
  const auto [stored, inserted] = controls_.try_emplace(
      ControlKey{control.OwnerAddress, control.Fader}, control);
  // A repeated answer refreshes only ObservedAt and moves neither counter. A repeated source or
  // allocation, by contrast, still moves stores_.
  if (!inserted) {
    if (SameShown(stored->second, control)) {
      stored->second.ObservedAt = control.ObservedAt;
      return;
    }
    stored->second = control;
  }
  ++changes_;
  ++stores_;
}

uint64_t UsageCatalog::Revision(bool receive_times) const {
  std::lock_guard lock(gate_);
  return receive_times ? stores_ : changes_;
}

std::vector<ChannelUsage> UsageCatalog::Snapshot(
    bool sources_mode, std::optional<uint32_t> channel,
    std::optional<Ipv4Address> device) const {
  std::lock_guard lock(gate_);
  return sources_mode ? CreateSourcesSnapshot(channel, device)
                      : CreateAllocationSnapshot(channel, device);
}

std::vector<ChannelUsage> UsageCatalog::CreateSourcesSnapshot(
    std::optional<uint32_t> channel, std::optional<Ipv4Address> device) const {
  std::vector<ChannelUsage> rows;
  // Reserve only for the unfiltered walk, whose row count equals the map size at most; a filtered
  // walk may keep few rows.
  if (!channel && !device) {
    rows.reserve(entries_.size());
  }
  const auto [first, last] = ChannelRange(entries_, channel);
  for (auto it = first; it != last; ++it) {
    const Entry& entry = it->second;
    // Entries holding only an allocation have no row in this mode. The device filter matches the
    // address of the advertising source.
    if (!entry.source || (device && entry.source->SourceAddress != *device)) {
      continue;
    }
    rows.push_back(CreateUsage(
        &*entry.source, entry.allocation ? &*entry.allocation : nullptr));
  }
  return rows;
}

std::vector<ChannelUsage> UsageCatalog::CreateAllocationSnapshot(
    std::optional<uint32_t> channel, std::optional<Ipv4Address> device) const {
  std::vector<ChannelUsage> rows;
  if (!channel && !device) {
    rows.reserve(entries_.size());
  }
  const auto [first, last] = ChannelRange(entries_, channel);
  for (auto it = first; it != last; ++it) {
    const Entry& entry = it->second;
    if (!entry.allocation) {
      continue;
    }
    const OwnerToken& owner = entry.allocation->Owner;
    // With a device given, free allocations and those owned by other addresses drop out.
    if (device && (!owner.IsUsed() || owner.Address() != *device)) {
      continue;
    }
    rows.push_back(CreateUsage(entry.source ? &*entry.source : nullptr,
                               &*entry.allocation));
  }
  return rows;
}

ChannelUsage UsageCatalog::CreateUsage(
    const SourceIdentity* source,
    const AllocationObservation* allocation) const {
  ChannelUsage row;
  // Callers pass at least one record. Both records share the entry's key, so either one gives the
  // same channel.
  row.Channel = source ? source->Channel : allocation->Channel;
  row.AllocationKnown = allocation != nullptr;
  row.IsUsed = allocation && allocation->Owner.IsUsed();
  if (source) {
    row.SourceName = source->Name;
    row.SourceNode = source->NodeName;
    row.SourceIp = source->SourceAddress.ToString();
  }
  row.SourceHardwareId = HardwareIdText(source ? source->SourceHardwareId
                                               : allocation->SourceHardwareId);
  if (allocation) {
    row.OwnerToken = allocation->Owner.Hex();
    row.AdvertisementType = allocation->AdvertisementType;
    // The allocation's time wins when both exist.
    row.LastSeen = allocation->LastSeen;
  } else {
    row.LastSeen = source->LastSeen;
  }
  // Free or unknown allocations stop here, with no owner address, element or fader fields.
  if (!row.IsUsed) {
    return row;
  }

  const Ipv4Address owner = allocation->Owner.Address();
  const int32_t element = allocation->Owner.ElementNumber();
  row.OwnerIp = owner.ToString();
  row.OwnerElement = element;
  // The owner's element number is the fader key that answers were stored under.
  const auto answer = controls_.find(ControlKey{owner, element});
  if (answer == controls_.end()) {
    return row;
  }
  const ControlObservation& control = answer->second;
  row.ControlProtocol = control.Protocol;
  // Left empty when the fader gave no channel. For UsedRow, channel 4101 against fader channel
  // 4101 gives true.
  if (control.SourceChannel) {
    row.ControlChannelMatches = *control.SourceChannel == row.Channel;
  }
  row.FaderSourceProfileId = control.SourceProfileId;
  row.FaderSourceProfileName = control.SourceProfileName;
  row.FaderSourceChannel = control.SourceChannel;
  row.FaderSourceStatus = control.SourceStatus;
  return row;
}

}  // namespace Varnel::Livewire::Pellicor
