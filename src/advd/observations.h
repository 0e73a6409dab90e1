#ifndef PELLICOR_ADVD_OBSERVATIONS_H_
#define PELLICOR_ADVD_OBSERVATIONS_H_

#include <cstdint>
#include <string>

#include "common/date_time.h"
#include "common/ipv4_address.h"

namespace Varnel::Livewire::Pellicor {

// The 8-byte owner value of an allocation: two big-endian words. All zero
// means the channel is free.
struct OwnerToken {
  uint32_t Word1 = 0;
  uint32_t Word2 = 0;

  constexpr bool IsUsed() const { return Word1 != 0 || Word2 != 0; }
  // Both words as 8 upper-case hex digits joined by ":".
  std::string Hex() const;
  // The owner console's address: Word2 bits 15-8, 7-0, Word1 bits 15-8, 7-0.
  constexpr Ipv4Address Address() const {
    return Ipv4Address::FromBytes(
        static_cast<uint8_t>(Word2 >> 8), static_cast<uint8_t>(Word2),
        static_cast<uint8_t>(Word1 >> 8), static_cast<uint8_t>(Word1));
  }
  // The owner console's element (fader) number, 1 to 65536.
  constexpr int32_t ElementNumber() const {
    return static_cast<int32_t>(Word2 >> 16) + 1;
  }

  friend constexpr bool operator==(const OwnerToken&,
                                   const OwnerToken&) = default;
};

// A device that announced itself in an advertisement of type 1 or 2.
struct DeviceIdentity {
  Ipv4Address Address;
  uint16_t HardwareId = 0;
  uint16_t RequestPort = 4000;
  std::string NodeName;
  UtcTime LastSeen;

  friend bool operator==(const DeviceIdentity&,
                         const DeviceIdentity&) = default;
};

// One advertised source, with the address and identity of its device.
struct SourceIdentity {
  uint32_t Channel = 0;
  std::string Name;
  std::string NodeName;
  Ipv4Address SourceAddress;
  uint16_t SourceHardwareId = 0;
  UtcTime LastSeen;

  friend bool operator==(const SourceIdentity&,
                         const SourceIdentity&) = default;
};

// The allocation state of one channel as one device advertises it.
struct AllocationObservation {
  uint32_t Channel = 0;
  uint16_t SourceHardwareId = 0;
  OwnerToken Owner;
  uint8_t AdvertisementType = 0;
  UtcTime LastSeen;

  friend bool operator==(const AllocationObservation&,
                         const AllocationObservation&) = default;
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_ADVD_OBSERVATIONS_H_
