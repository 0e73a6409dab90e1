#ifndef PELLICOR_MONITOR_QUERY_REGISTRY_H_
#define PELLICOR_MONITOR_QUERY_REGISTRY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_set>

#include "common/ipv4_address.h"

namespace Varnel::Livewire::Pellicor {

// A device endpoint that was sent a detail read.
struct DetailReadKey {
  Ipv4Address Address;
  uint16_t RequestPort = 0;

  size_t Hash() const {
    return (size_t{Address.ToUint32()} << 16) ^ RequestPort;
  }
  friend bool operator==(const DetailReadKey&, const DetailReadKey&) = default;
};

// A device endpoint and channel that were sent an allocation read.
struct AllocationReadKey {
  Ipv4Address Address;
  uint16_t RequestPort = 0;
  uint32_t Channel = 0;

  size_t Hash() const {
    return ((size_t{Address.ToUint32()} << 16) ^ RequestPort) * 31 + Channel;
  }
  friend bool operator==(const AllocationReadKey&,
                         const AllocationReadKey&) = default;
};

// A console element (fader) that a probe was started for.
struct ControlQueryKey {
  Ipv4Address OwnerAddress;
  int32_t ElementNumber = 0;

  size_t Hash() const {
    return (size_t{OwnerAddress.ToUint32()} << 17) ^
           static_cast<uint32_t>(ElementNumber);
  }
  friend bool operator==(const ControlQueryKey&,
                         const ControlQueryKey&) = default;
};

// A set that only grows: remembers which queries were already made.
template <typename Key>
class QuerySet {
 public:
  // Adds `key`; true when it was not there before.
  bool Add(const Key& key) { return keys_.insert(key).second; }
  bool Contains(const Key& key) const { return keys_.contains(key); }
  size_t Size() const { return keys_.size(); }

 private:
  struct KeyHash {
    size_t operator()(const Key& key) const noexcept { return key.Hash(); }
  };
  std::unordered_set<Key, KeyHash> keys_;
};

// What one run has already asked, so that each query goes out at most once
// per run. Only the run's own flow touches it, so it has no lock.
struct QueryRegistry {
  QuerySet<DetailReadKey> DetailReads;
  QuerySet<AllocationReadKey> AllocationReads;
  QuerySet<ControlQueryKey> ControlQueries;
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_MONITOR_QUERY_REGISTRY_H_
