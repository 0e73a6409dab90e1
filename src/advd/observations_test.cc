/*
 * Checks an owner token's used flag, hex text, address and element number against hand-worked
 * tokens. Then checks that each record's defaulted equality compares every field, by changing one
 * field at a time.
 */
#include "advd/observations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace Varnel::Livewire::Pellicor {
namespace {

// For "used", the address takes Word2's low bytes 0C 0D and then Word1's 0A 0B, giving
// 12.13.10.11. The element is Word2 >> 16 = 4 plus 1, so 5. "free" still yields element 1, because
// the 1 is always added.
TEST(OwnerTokenTest, DerivesHexAddressAndElement) {
  const struct {
    const char* name;
    OwnerToken token;
    bool used;
    std::string hex;
    Ipv4Address address;
    int32_t element;
  } cases[] = {
      {"free", OwnerToken{}, false, "00000000:00000000",
       Ipv4Address::FromBytes(0, 0, 0, 0), 1},
      // BUSY bytes 00 01 0A 0B 00 04 0C 0D
      {"used", OwnerToken{0x00010A0B, 0x00040C0D}, true, "00010A0B:00040C0D",
       Ipv4Address::FromBytes(12, 13, 10, 11), 5},
      {"only Word1", OwnerToken{0x00000001, 0}, true, "00000001:00000000",
       Ipv4Address::FromBytes(0, 0, 0, 1), 1},
      {"highest element", OwnerToken{0, 0xFFFF0000}, true, "00000000:FFFF0000",
       Ipv4Address::FromBytes(0, 0, 0, 0), 65536},
      {"upper-case digits", OwnerToken{0xABCDEF01, 0x00000232}, true,
       "ABCDEF01:00000232", Ipv4Address::FromBytes(2, 50, 239, 1), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.token.IsUsed(), c.used) << c.name;
    EXPECT_EQ(c.token.Hex(), c.hex) << c.name;
    EXPECT_EQ(c.token.Address(), c.address) << c.name;
    EXPECT_EQ(c.token.ElementNumber(), c.element) << c.name;
  }
}

// Equality must see every field: a copy with any one field changed differs.
template <typename Record>
void ExpectEveryFieldCounts(
    const Record& record,
    const std::vector<std::function<void(Record&)>>& changes) {
  // A plain copy must compare equal before any single change can show a difference.
  EXPECT_EQ(record, Record(record));
  for (size_t i = 0; i < changes.size(); ++i) {
    // Each change is applied to a fresh copy, so only that one field differs, and the index names
    // the change that failed.
    Record changed = record;
    changes[i](changed);
    EXPECT_NE(record, changed) << "field " << i;
  }
}

// A fixed instant; each LastSeen change adds one tick to it.
const UtcTime kSeen = UtcTime{} + std::chrono::seconds(1'748'781'045);
const Ipv4Address kAddress = Ipv4Address::FromBytes(192, 0, 2, 10);

// Every field of a record needs its own change in the list, or equality on that field goes
// unchecked. "Studio a" shows that names compare with case counted.
TEST(ObservationRecordsTest, EqualityCoversEveryField) {
  ExpectEveryFieldCounts<OwnerToken>(
      OwnerToken{1, 2},
      {[](auto& r) { r.Word1 = 3; }, [](auto& r) { r.Word2 = 3; }});
  ExpectEveryFieldCounts<DeviceIdentity>(
      DeviceIdentity{kAddress, 1000, 4000, "Studio A", kSeen},
      {[](auto& r) { r.Address = Ipv4Address::FromBytes(192, 0, 2, 11); },
       [](auto& r) { r.HardwareId = 1001; },
       [](auto& r) { r.RequestPort = 4001; },
       [](auto& r) { r.NodeName = "Studio a"; },
       [](auto& r) { r.LastSeen += Ticks(1); }});
  ExpectEveryFieldCounts<SourceIdentity>(
      SourceIdentity{101, "Mic 3", "Studio A", kAddress, 1000, kSeen},
      {[](auto& r) { r.Channel = 102; }, [](auto& r) { r.Name = "Mic 4"; },
       [](auto& r) { r.NodeName = ""; },
       [](auto& r) { r.SourceAddress = Ipv4Address::FromBytes(10, 0, 0, 1); },
       [](auto& r) { r.SourceHardwareId = 7; },
       [](auto& r) { r.LastSeen += Ticks(1); }});
  ExpectEveryFieldCounts<AllocationObservation>(
      AllocationObservation{101, 1000, OwnerToken{0x232, 0x2C000}, 3, kSeen},
      {[](auto& r) { r.Channel = 1; }, [](auto& r) { r.SourceHardwareId = 1; },
       [](auto& r) { r.Owner = OwnerToken{}; },
       [](auto& r) { r.AdvertisementType = 4; },
       [](auto& r) { r.LastSeen += Ticks(1); }});
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
