/*
 * Checks both builders against their complete expected bytes at boundary sequence and channel
 * values. It also checks that the two helpers append to a buffer, and that the parser reads the
 * queries as fields but still rejects them as advertisements.
 */
#include "advd/advd_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "advd/advd_parser.h"

namespace Varnel::Livewire::Pellicor {
namespace {

// Drops the spaces, then reads two hex digits per byte; a trailing odd digit is ignored because
// the loop needs a full pair.
std::vector<uint8_t> Bytes(std::string_view hex) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (const char c : hex) {
    if (c != ' ') {
      digits.push_back(c);
    }
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(
        static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Zero and 0xFFFF show that the sequence fills only bytes 6 and 7 and never spills into bytes 4
// and 5.
TEST(AdvdRequestsTest, WritesTheDetailRead) {
  const struct {
    uint16_t sequence;
    std::string_view bytes;
  } cases[] = {
      {0x1234,
       "03 00 02 07 00 00 12 34 00 00 00 00 00 00 00 00 "
       "52 45 41 44 00 01 41 44 56 44 07 01"},
      {0,
       "03 00 02 07 00 00 00 00 00 00 00 00 00 00 00 00 "
       "52 45 41 44 00 01 41 44 56 44 07 01"},
      {0xFFFF,
       "03 00 02 07 00 00 FF FF 00 00 00 00 00 00 00 00 "
       "52 45 41 44 00 01 41 44 56 44 07 01"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> datagram =
        AdvdRequests::CreateDetailRead(c.sequence);
    EXPECT_EQ(datagram.size(), 28u);
    EXPECT_EQ(datagram, Bytes(c.bytes)) << c.sequence;
  }
}

// Channel 32767 appears as 00 00 7F FF, and sequence 0xFFFFFFFF fills all of bytes 4 to 7. The
// container length is 00 1C, that is 28, in every case.
TEST(AdvdRequestsTest, WritesTheAllocationRead) {
  const struct {
    uint32_t channel;
    uint32_t sequence;
    std::string_view bytes;
  } cases[] = {
      {1, 0x01020304,
       "03 00 02 07 01 02 03 04 00 00 00 00 00 00 00 00 "
       "52 45 41 44 00 01 53 30 30 30 06 00 1C "
       "49 4E 44 49 00 02 50 53 49 44 01 00 00 00 01 "
       "42 55 53 59 09 00 00 00 00 00 00 00 00"},
      {32767, 0,
       "03 00 02 07 00 00 00 00 00 00 00 00 00 00 00 00 "
       "52 45 41 44 00 01 53 30 30 30 06 00 1C "
       "49 4E 44 49 00 02 50 53 49 44 01 00 00 7F FF "
       "42 55 53 59 09 00 00 00 00 00 00 00 00"},
      {0, 0xFFFFFFFF,
       "03 00 02 07 FF FF FF FF 00 00 00 00 00 00 00 00 "
       "52 45 41 44 00 01 53 30 30 30 06 00 1C "
       "49 4E 44 49 00 02 50 53 49 44 01 00 00 00 00 "
       "42 55 53 59 09 00 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> datagram =
        AdvdRequests::CreateAllocationRead(c.channel, c.sequence);
    EXPECT_EQ(datagram.size(), 57u);
    EXPECT_EQ(datagram, Bytes(c.bytes)) << c.channel;
  }
}

TEST(AdvdRequestsTest, AppendsTagsAndWords) {
  // The leading 0xAA shows that the helpers write after the bytes already present rather than over
  // them.
  std::vector<uint8_t> buffer = {0xAA};
  AdvdRequests::WriteTag(buffer, "PSID");
  AdvdRequests::WriteU32(buffer, 0x01020304);
  EXPECT_EQ(buffer, Bytes("AA 50 53 49 44 01 02 03 04"));
}

TEST(AdvdRequestsTest, QueriesDecodeAsFieldsButAreNoAdvertisement) {
  for (const std::vector<uint8_t>& query :
       {AdvdRequests::CreateDetailRead(7),
        AdvdRequests::CreateAllocationRead(101, 8)}) {
    // Both queries hold well-formed fields, so InspectFields finds some, yet TryParse still
    // returns false for each of them.
    EXPECT_FALSE(AdvdParser().InspectFields(query).empty());
    std::vector<DeviceIdentity> devices;
    std::vector<SourceIdentity> sources;
    std::vector<AllocationObservation> allocations;
    EXPECT_FALSE(
        AdvdParser().TryParse(query, UtcTime{}, devices, sources, allocations));
  }
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
