/*
 * Checks UsageCatalog, which stores source advertisements, channel allocation states and console
 * answers and joins them into report rows keyed by channel and hardware id. Observe takes sources
 * and allocations together, or one console answer. Snapshot builds rows either per source (sources
 * mode) or per allocation state, optionally filtered by channel and by device address. Small
 * builders make the inputs with a fixed node text and default times, and row builders spell out
 * the expected rows field by field in the report's text forms. Further tests pin down the rule for
 * repeated keys, numeric ordering, the two revision counters that watch mode relies on, and row
 * consistency while probe threads store answers during snapshots.
 */
#include "usage/usage_catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/report_example.h"

namespace Varnel::Livewire::Pellicor {

// Readable failure output for rows.
void PrintTo(const ChannelUsage& row, std::ostream* os) {
  // Quoted text or null, so an empty string and an absent value look different in a failure
  // message.
  auto text = [](const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : std::string("null");
  };
  // Generic, so one helper serves the optional integer and bool fields; std::to_string prints a
  // bool as 1 or 0.
  auto number = [](const auto& value) {
    return value ? std::to_string(*value) : std::string("null");
  };
  *os << "{Channel " << row.Channel << ", Known " << row.AllocationKnown
      << ", Used " << row.IsUsed << ", Name " << text(row.SourceName)
      << ", Node " << text(row.SourceNode) << ", Ip " << text(row.SourceIp)
      << ", Hwid " << row.SourceHardwareId << ", Token \"" << row.OwnerToken
      << "\", OwnerIp " << text(row.OwnerIp) << ", Element "
      << number(row.OwnerElement) << ", Protocol " << text(row.ControlProtocol)
      << ", Matches " << number(row.ControlChannelMatches) << ", ProfileId "
      << number(row.FaderSourceProfileId) << ", ProfileName "
      << text(row.FaderSourceProfileName) << ", FaderChannel "
      << number(row.FaderSourceChannel) << ", Status "
      << number(row.FaderSourceStatus) << ", Type "
      << int{row.AdvertisementType} << ", LastSeen "
      << row.LastSeen.time_since_epoch().count() << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

using testing::At;

Ipv4Address Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return Ipv4Address::FromBytes(a, b, c, d);
}

// The node text is always "Node", which the expected rows repeat; only channel, hardware id, name,
// address and time vary between tests.
SourceIdentity Source(uint32_t channel, uint16_t hardware_id, std::string name,
                      Ipv4Address address, UtcTime last_seen = At(9, 0, 0)) {
  return SourceIdentity{channel, std::move(name), "Node",
                        address, hardware_id,     last_seen};
}

// Defaults to advertisement type 3 and a time one second after Source's default, so a joined row's
// LastSeen shows which observation it came from.
AllocationObservation Allocation(uint32_t channel, uint16_t hardware_id,
                                 OwnerToken owner,
                                 UtcTime last_seen = At(9, 0, 1),
                                 uint8_t advertisement_type = 3) {
  return AllocationObservation{channel, hardware_id, owner, advertisement_type,
                               last_seen};
}

// An answer in the shape most cases need: profile id 21, profile name "Fader Src" and status 0.
// Only the console, the fader and the channel that the fader has selected vary.
ControlObservation LwcpAnswer(Ipv4Address owner, int32_t fader,
                              uint32_t source_channel) {
  return ControlObservation{owner,       fader,          "LWCP", 21,
                            "Fader Src", source_channel, 0,      At(9, 0, 2)};
}

// Owner tokens by their hex form.
constexpr OwnerToken kFree{0x00000000, 0x00000000};
// 10.20.30.99 element 7.
constexpr OwnerToken kConsole99Fader7{0x00001E63, 0x00060A14};
// 10.20.30.99 element 2.
constexpr OwnerToken kConsole99Fader2{0x00001E63, 0x00010A14};
// 10.20.30.77 element 1.
constexpr OwnerToken kConsole77Fader1{0x00001E4D, 0x00000A14};
// 10.20.30.99 element 65536.
constexpr OwnerToken kConsole99Fader65536{0x00001E63, 0xFFFF0A14};

// The two consoles are the owners the tokens above name; kDeviceA and kDeviceB only advertise
// sources, so a device filter can tell an advertiser from an owner.
const Ipv4Address kConsole99 = Ip(10, 20, 30, 99);
const Ipv4Address kConsole77 = Ip(10, 20, 30, 77);
const Ipv4Address kDeviceA = Ip(10, 20, 30, 41);
const Ipv4Address kDeviceB = Ip(10, 20, 30, 42);

// The console part of a row, as the tables below spell it out.
struct Console {
  // Protocol is the one field that every console part carries; the concurrency test uses its
  // presence on a row to tell whether that row has an answer.
  std::string protocol;
  std::optional<bool> matches;
  std::optional<int32_t> profile_id;
  std::optional<std::string> profile_name;
  std::optional<uint32_t> channel;
  std::optional<int32_t> status;
};

// Overwrites all six console fields, so an absent value in a table sets the row's field to absent
// rather than keeping what was there.
void SetConsole(ChannelUsage& row, const Console& console) {
  row.ControlProtocol = console.protocol;
  row.ControlChannelMatches = console.matches;
  row.FaderSourceProfileId = console.profile_id;
  row.FaderSourceProfileName = console.profile_name;
  row.FaderSourceChannel = console.channel;
  row.FaderSourceStatus = console.status;
}

TEST(UsageCatalogTest, JoinsTheWorkedReport) {
  UsageCatalog catalog;
  const std::vector<SourceIdentity> sources = {
      {4101, "Studio B Mic 2", "Studio B Node", kDeviceA, 0x00C5,
       At(9, 26, 50)},
      {4102, "Newsroom Presenter Microphone Left", "Newsroom Node", kDeviceB,
       0x00C6, At(9, 26, 50)},
  };
  // Sources, allocations and the answer arrive in three separate calls, so entries stored by
  // earlier calls must still join with later ones.
  catalog.Observe(sources, {});
  const std::vector<AllocationObservation> allocations = {
      Allocation(4101, 0x00C5, kConsole99Fader7, At(9, 26, 53, 5'800'000)),
      Allocation(4102, 0x00C6, kFree, At(9, 26, 54)),
      Allocation(4104, 0x00C8, kConsole99Fader2, At(9, 26, 55), 4),
  };
  catalog.Observe({}, allocations);
  catalog.Observe(ControlObservation{kConsole99, 7, "LWCP", 12,
                                     "Studio B Mic 2", 4101, 0, At(9, 27, 0)});

  const ChannelUsage used = testing::UsedRow();
  const ChannelUsage free = testing::FreeRow();
  ChannelUsage unsourced = testing::UnsourcedRow();
  // The allocation on 4104 was observed with advertisement type 4, so the expected row is set to
  // match.
  unsourced.AdvertisementType = 4;

  // Allocation mode lists one row per allocation state, ordered by channel: 4101, 4102, 4104.
  EXPECT_THAT(catalog.Snapshot(false, std::nullopt, std::nullopt),
              ElementsAre(used, free, unsourced));
  // The sources mode leaves out the allocation that no source matches.
  EXPECT_THAT(catalog.Snapshot(true, std::nullopt, std::nullopt),
              ElementsAre(used, free));
}

// One join scenario on a fresh catalog; the snapshot must equal expected exactly, including row
// order and every field.
struct JoinCase {
  const char* name;
  std::vector<SourceIdentity> sources;
  std::vector<AllocationObservation> allocations;
  std::vector<ControlObservation> answers;
  bool sources_mode;
  std::vector<ChannelUsage> expected;
};

// Row of a source without an allocation state.
ChannelUsage SourceOnlyRow(uint32_t channel, const char* hardware_id,
                           const char* name, const char* ip, UtcTime seen) {
  // Leaves AllocationKnown, IsUsed and the owner and console fields at the row's defaults, which
  // is how a source without a joined allocation state must come out; the hardware id is passed as
  // report text such as "0x00C5".
  ChannelUsage row;
  row.Channel = channel;
  row.SourceName = name;
  row.SourceNode = "Node";
  row.SourceIp = ip;
  row.SourceHardwareId = hardware_id;
  row.LastSeen = seen;
  return row;
}

// Row of an allocation state; add the source and console parts separately.
ChannelUsage AllocationRow(uint32_t channel, const char* hardware_id,
                           const char* token, std::optional<std::string> ip,
                           std::optional<int32_t> element, UtcTime seen,
                           uint8_t type = 3) {
  ChannelUsage row;
  row.Channel = channel;
  row.AllocationKnown = true;
  // A free token has no owner address, so passing no address is what marks the row as free; for
  // example kFree gives IsUsed false and no owner element.
  row.IsUsed = ip.has_value();
  row.SourceHardwareId = hardware_id;
  // Token text is the token's two words in eight-digit upper-case hex joined by a colon, as
  // "00001E63:00060A14".
  row.OwnerToken = token;
  row.OwnerIp = std::move(ip);
  row.OwnerElement = element;
  row.AdvertisementType = type;
  row.LastSeen = seen;
  return row;
}

// Adds the fields that a joined row takes from its matched source; the hardware id is already set
// because it is part of the join key.
ChannelUsage WithSource(ChannelUsage row, const char* name, const char* ip) {
  row.SourceName = name;
  row.SourceNode = "Node";
  row.SourceIp = ip;
  return row;
}

ChannelUsage WithConsole(ChannelUsage row, const Console& console) {
  SetConsole(row, console);
  return row;
}

class UsageCatalogJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(UsageCatalogJoinTest, BuildsRows) {
  const JoinCase& c = GetParam();
  UsageCatalog catalog;
  // Sources and allocations go in one call, then each answer is stored in table order.
  catalog.Observe(c.sources, c.allocations);
  for (const ControlObservation& answer : c.answers) {
    catalog.Observe(answer);
  }
  EXPECT_EQ(catalog.Snapshot(c.sources_mode, std::nullopt, std::nullopt),
            c.expected);
}

// Each case isolates one rule. A source joins an allocation state only on an equal channel and
// hardware id, and a free channel looks up no answer. An answer joins by owner address and fader,
// and ControlChannelMatches compares the answer's channel with the row's, staying absent when the
// answer gives none. The owner element is one more than the high 16 bits of the token's second
// word: 0x0006 gives 7, 0x0001 gives 2, and 0xFFFF gives 65536.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageCatalogJoinTest,
    ::testing::Values(
        JoinCase{
            "SourceWithoutAllocationInSourcesMode",
            {Source(7, 0x00C5, "Mic", kDeviceA, At(8, 0, 0, 1))},
            {},
            {},
            true,
            {SourceOnlyRow(7, "0x00C5", "Mic", "10.20.30.41", At(8, 0, 0, 1))}},
        JoinCase{"SourceWithoutAllocationIsNoAllocationRow",
                 {Source(7, 0x00C5, "Mic", kDeviceA)},
                 {},
                 {},
                 false,
                 {}},
        JoinCase{"AllocationWithoutSourceInAllocationMode",
                 {},
                 {Allocation(7, 0x00C8, kConsole99Fader2, At(8, 0, 3))},
                 {},
                 false,
                 {AllocationRow(7, "0x00C8", "00001E63:00010A14", "10.20.30.99",
                                2, At(8, 0, 3))}},
        JoinCase{
            "OtherHardwareIdDoesNotJoinInSourcesMode",
            {Source(7, 0x00C5, "Mic", kDeviceA, At(8, 0, 0))},
            {Allocation(7, 0x00C6, kFree, At(8, 0, 3))},
            {},
            true,
            {SourceOnlyRow(7, "0x00C5", "Mic", "10.20.30.41", At(8, 0, 0))}},
        JoinCase{"OtherHardwareIdDoesNotJoinInAllocationMode",
                 {Source(7, 0x00C5, "Mic", kDeviceA, At(8, 0, 0))},
                 {Allocation(7, 0x00C6, kFree, At(8, 0, 3))},
                 {},
                 false,
                 {AllocationRow(7, "0x00C6", "00000000:00000000", std::nullopt,
                                std::nullopt, At(8, 0, 3))}},
        JoinCase{
            "OtherChannelDoesNotJoin",
            {Source(8, 0x00C5, "Mic", kDeviceA, At(8, 0, 0))},
            {Allocation(7, 0x00C5, kFree, At(8, 0, 3))},
            {},
            true,
            {SourceOnlyRow(8, "0x00C5", "Mic", "10.20.30.41", At(8, 0, 0))}},
        JoinCase{"FreeChannelLooksNothingUp",
                 {Source(7, 0x00C5, "Mic", kDeviceA, At(8, 0, 0))},
                 {Allocation(7, 0x00C5, kFree, At(8, 0, 3), 4)},
                 // What a lookup of the free token would find.
                 {LwcpAnswer(Ip(0, 0, 0, 0), 1, 7)},
                 true,
                 {WithSource(AllocationRow(7, "0x00C5", "00000000:00000000",
                                           std::nullopt, std::nullopt,
                                           At(8, 0, 3), 4),
                             "Mic", "10.20.30.41")}},
        JoinCase{"UsedChannelWithoutAnswer",
                 {},
                 {Allocation(7, 0x00C5, kConsole99Fader7, At(8, 0, 3))},
                 // Same console, other fader; same fader, other console.
                 {LwcpAnswer(kConsole99, 2, 7), LwcpAnswer(kConsole77, 7, 7)},
                 false,
                 {AllocationRow(7, "0x00C5", "00001E63:00060A14", "10.20.30.99",
                                7, At(8, 0, 3))}},
        JoinCase{"AnswerOnThisChannelMatches",
                 {},
                 {Allocation(7, 0x00C5, kConsole99Fader7, At(8, 0, 3))},
                 {ControlObservation{kConsole99, 7, "LWCP", 21, "Desk Mic", 7,
                                     -3, At(8, 0, 4)}},
                 false,
                 {WithConsole(AllocationRow(7, "0x00C5", "00001E63:00060A14",
                                            "10.20.30.99", 7, At(8, 0, 3)),
                              {"LWCP", true, 21, "Desk Mic", 7, -3})}},
        JoinCase{"AnswerOnOtherChannelDoesNotMatch",
                 {},
                 {Allocation(7, 0x00C5, kConsole99Fader7, At(8, 0, 3))},
                 {LwcpAnswer(kConsole99, 7, 4101)},
                 false,
                 {WithConsole(AllocationRow(7, "0x00C5", "00001E63:00060A14",
                                            "10.20.30.99", 7, At(8, 0, 3)),
                              {"LWCP", false, 21, "Fader Src", 4101, 0})}},
        JoinCase{"AnswerWithoutChannelLeavesMatchAbsent",
                 {},
                 {Allocation(7, 0x00C5, kConsole99Fader7, At(8, 0, 3))},
                 {ControlObservation{kConsole99, 7, "LWCPss", std::nullopt, "",
                                     std::nullopt, 1, At(8, 0, 4)}},
                 false,
                 {WithConsole(AllocationRow(7, "0x00C5", "00001E63:00060A14",
                                            "10.20.30.99", 7, At(8, 0, 3)),
                              {"LWCPss", std::nullopt, std::nullopt, "",
                               std::nullopt, 1})}},
        JoinCase{"AnswerWithNothingButProtocol",
                 {},
                 {Allocation(7, 0x00C5, kConsole99Fader7, At(8, 0, 3))},
                 {ControlObservation{kConsole99, 7, "LWCP", std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt,
                                     At(8, 0, 4)}},
                 false,
                 {WithConsole(AllocationRow(7, "0x00C5", "00001E63:00060A14",
                                            "10.20.30.99", 7, At(8, 0, 3)),
                              {"LWCP", std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt})}},
        JoinCase{"HighestElementLooksUpFader65536",
                 {},
                 {Allocation(7, 0x00C5, kConsole99Fader65536, At(8, 0, 3))},
                 {LwcpAnswer(kConsole99, 65536, 7)},
                 false,
                 {WithConsole(AllocationRow(7, "0x00C5", "00001E63:FFFF0A14",
                                            "10.20.30.99", 65536, At(8, 0, 3)),
                              {"LWCP", true, 21, "Fader Src", 7, 0})}},
        JoinCase{"EmptySourceNameStaysEmptyText",
                 {Source(7, 0x00C5, "", kDeviceA, At(8, 0, 0))},
                 {},
                 {},
                 true,
                 {SourceOnlyRow(7, "0x00C5", "", "10.20.30.41", At(8, 0, 0))}},
        JoinCase{
            "HardwareIdIsZeroPaddedUpperCaseHex",
            {Source(7, 0xABC, "Mic", kDeviceA, At(8, 0, 0)),
             Source(7, 0xFFFF, "Mic", kDeviceA, At(8, 0, 0))},
            {},
            {},
            true,
            {SourceOnlyRow(7, "0x0ABC", "Mic", "10.20.30.41", At(8, 0, 0)),
             SourceOnlyRow(7, "0xFFFF", "Mic", "10.20.30.41", At(8, 0, 0))}}),
    [](const ::testing::TestParamInfo<JoinCase>& info) {
      // Case names become test names, so each must be unique and use only letters, digits and
      // underscores, as googletest requires.
      return std::string(info.param.name);
    });

TEST(UsageCatalogTest, LastStoredEntryWinsWhateverItsTime) {
  UsageCatalog catalog;
  // Both sources share channel 7 and hardware id 0x00C5 within one call; the second replaces the
  // first even though its time is an hour earlier.
  catalog.Observe(
      std::vector{Source(7, 0x00C5, "First", kDeviceA, At(9, 0, 0)),
                  Source(7, 0x00C5, "Second", kDeviceA, At(8, 0, 0))},
      std::vector{Allocation(7, 0x00C5, kConsole99Fader7, At(9, 0, 0))});
  // An older allocation state and an older answer still replace the stored.
  catalog.Observe(
      {}, std::vector{Allocation(7, 0x00C5, kConsole99Fader7, At(7, 0, 0), 4)});
  // Both answers are for fader 7 of console 99, so the second, with an earlier time, replaces the
  // first.
  catalog.Observe(
      ControlObservation{kConsole99, 7, "LWCP", 1, "Old", 7, 0, At(9, 0, 0)});
  catalog.Observe(ControlObservation{kConsole99, 7, "LWCPss", std::nullopt,
                                     "New", std::nullopt, 1, At(8, 0, 0)});

  const std::vector<ChannelUsage> rows =
      catalog.Snapshot(true, std::nullopt, std::nullopt);
  // One row: the replaced source and allocation state share one key.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].SourceName, "Second");
  EXPECT_EQ(rows[0].AdvertisementType, 4);
  // 7:00 is the replacing allocation state's time, earlier than the source's 8:00, so a joined
  // row's LastSeen comes from the allocation state and is not the later of the two times.
  EXPECT_EQ(rows[0].LastSeen, At(7, 0, 0));
  EXPECT_EQ(rows[0].ControlProtocol, "LWCPss");
  EXPECT_EQ(rows[0].FaderSourceProfileName, "New");
}

TEST(UsageCatalogTest, AnswerStoredAfterSnapshotShowsInTheNext) {
  UsageCatalog catalog;
  catalog.Observe({}, std::vector{Allocation(7, 0x00C5, kConsole99Fader7)});
  // Snapshot returns rows by value, built from what is stored at the call; the answer stored
  // between the two calls shows only in the second.
  const std::vector<ChannelUsage> before =
      catalog.Snapshot(false, std::nullopt, std::nullopt);
  catalog.Observe(LwcpAnswer(kConsole99, 7, 7));
  const std::vector<ChannelUsage> after =
      catalog.Snapshot(false, std::nullopt, std::nullopt);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(before[0].ControlProtocol, std::nullopt);
  EXPECT_EQ(after[0].ControlProtocol, "LWCP");
}

// Watch mode renders only when a revision moved, so a change that a report
// shows must move it, and a mere refresh must not move the text table's.
TEST(UsageCatalogTest, RevisionMovesWithWhatTheReportsShow) {
  // Each step runs on a catalog that already holds a source, an allocation state and a matching
  // answer for channel 7; the flags say whether the text revision and the JSON revision must
  // change.
  struct Case {
    const char* name;
    std::function<void(UsageCatalog&)> step;
    bool moves_text;
    bool moves_json;
  };
  const Case cases[] = {
      {"same source, later",
       [](UsageCatalog& c) {
         // Only the time differs; the JSON revision must move but the text revision must not.
         c.Observe(
             std::vector{Source(7, 0x00C5, "Mic", kDeviceA, At(10, 0, 0))}, {});
       },
       false, true},
      {"same allocation, later",
       [](UsageCatalog& c) {
         c.Observe({}, std::vector{Allocation(7, 0x00C5, kConsole99Fader7,
                                              At(10, 0, 0))});
       },
       false, true},
      {"same answer, later",
       [](UsageCatalog& c) {
         // Only the answer's time differs, and neither report has a field for it, so neither
         // revision may move.
         ControlObservation answer = LwcpAnswer(kConsole99, 7, 7);
         answer.ObservedAt = At(10, 0, 0);
         c.Observe(answer);
       },
       false, false},
      {"nothing stored", [](UsageCatalog& c) { c.Observe({}, {}); }, false,
       false},
      {"source renamed",
       [](UsageCatalog& c) {
         // A renamed source changes what both reports show.
         c.Observe(std::vector{Source(7, 0x00C5, "Mic 2", kDeviceA)}, {});
       },
       true, true},
      {"source moved to another address",
       [](UsageCatalog& c) {
         c.Observe(std::vector{Source(7, 0x00C5, "Mic", kDeviceB)}, {});
       },
       true, true},
      {"new source",
       [](UsageCatalog& c) {
         c.Observe(std::vector{Source(8, 0x00C5, "Mic", kDeviceA)}, {});
       },
       true, true},
      {"channel freed",
       [](UsageCatalog& c) {
         // Freeing the channel changes IsUsed and the owner fields.
         c.Observe({}, std::vector{Allocation(7, 0x00C5, kFree)});
       },
       true, true},
      {"new allocation state",
       [](UsageCatalog& c) {
         // Hardware id 0x00C6 on channel 7 is a new key, so allocation mode gains a row.
         c.Observe({}, std::vector{Allocation(7, 0x00C6, kFree)});
       },
       true, true},
      {"fader selected another channel",
       [](UsageCatalog& c) { c.Observe(LwcpAnswer(kConsole99, 7, 8)); }, true,
       true},
      {"first answer of another fader",
       [](UsageCatalog& c) { c.Observe(LwcpAnswer(kConsole99, 2, 7)); }, true,
       true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh catalog for each case keeps the steps independent; the baseline revisions are read
    // only after the setup.
    UsageCatalog catalog;
    catalog.Observe(std::vector{Source(7, 0x00C5, "Mic", kDeviceA)},
                    std::vector{Allocation(7, 0x00C5, kConsole99Fader7)});
    catalog.Observe(LwcpAnswer(kConsole99, 7, 7));
    // false selects the text table's revision and true the JSON's, as the variable names record.
    const uint64_t text = catalog.Revision(false);
    const uint64_t json = catalog.Revision(true);
    test.step(catalog);
    // Only a change is checked, not by how much the revision moves.
    EXPECT_EQ(catalog.Revision(false) != text, test.moves_text);
    EXPECT_EQ(catalog.Revision(true) != json, test.moves_json);
  }
}

// The (channel, hardware id) keys of the rows, in order.
std::vector<std::pair<uint32_t, std::string>> Keys(
    const std::vector<ChannelUsage>& rows) {
  std::vector<std::pair<uint32_t, std::string>> keys;
  keys.reserve(rows.size());
  for (const ChannelUsage& row : rows) {
    keys.emplace_back(row.Channel, row.SourceHardwareId);
  }
  return keys;
}

TEST(UsageCatalogTest, OrdersByChannelThenHardwareIdNumerically) {
  UsageCatalog catalog;
  catalog.Observe(
      std::vector{Source(10, 17, "a", kDeviceA),
                  Source(100000, 1, "b", kDeviceA),
                  Source(9, 300, "c", kDeviceA), Source(10, 2, "d", kDeviceA),
                  Source(10, 0x1000, "e", kDeviceA)},
      std::vector{Allocation(10, 0x1000, kFree), Allocation(10, 17, kFree),
                  Allocation(9, 300, kFree), Allocation(10, 2, kFree),
                  Allocation(100000, 1, kFree)});
  // Sorted by number: channel 9 before 10 before 100000, though "100000" sorts first as text, and
  // 300 shows as 0x012C. Within channel 10 the hardware ids 2, 17 and 0x1000 come out as 0x0002,
  // 0x0011, 0x1000.
  const auto expected =
      ElementsAre(Pair(9u, "0x012C"), Pair(10u, "0x0002"), Pair(10u, "0x0011"),
                  Pair(10u, "0x1000"), Pair(100000u, "0x0001"));
  EXPECT_THAT(Keys(catalog.Snapshot(true, std::nullopt, std::nullopt)),
              expected);
  // Both modes give the same keys because every source here has an allocation state with the same
  // key.
  EXPECT_THAT(Keys(catalog.Snapshot(false, std::nullopt, std::nullopt)),
              expected);
}

// A snapshot with optional channel and device filters; expected holds the row keys in snapshot
// order.
struct FilterCase {
  const char* name;
  bool sources_mode;
  std::optional<uint32_t> channel;
  std::optional<Ipv4Address> device;
  std::vector<std::pair<uint32_t, std::string>> expected;
};

class UsageCatalogFilterTest : public ::testing::TestWithParam<FilterCase> {};

// Channel 5 comes from device A (hardware id 1, owned by console 99) and
// device B (hardware ids 2 and 0xFFFF, free); channel 6 from device B (hardware
// id 2, owned by console 77); channel 4 has an allocation state owned by
// console 99 but no source; device A's source on channel 3 has no allocation
// state.
TEST_P(UsageCatalogFilterTest, KeepsTheSelectedRows) {
  UsageCatalog catalog;
  catalog.Observe(
      std::vector{Source(5, 1, "a", kDeviceA), Source(5, 2, "b", kDeviceB),
                  Source(6, 2, "c", kDeviceB), Source(3, 1, "d", kDeviceA),
                  Source(5, 0xFFFF, "e", kDeviceB)},
      std::vector{Allocation(5, 1, kConsole99Fader7), Allocation(5, 2, kFree),
                  Allocation(5, 0xFFFF, kFree),
                  Allocation(6, 2, kConsole77Fader1),
                  Allocation(4, 1, kConsole99Fader2)});
  const FilterCase& c = GetParam();
  // Channel and device filters combine: a row is kept only if it passes each filter that is set.
  EXPECT_EQ(Keys(catalog.Snapshot(c.sources_mode, c.channel, c.device)),
            c.expected);
}

// In sources mode the device filter matches the address that advertised the source; in allocation
// mode it matches the owner address taken from the token. Channel 0xFFFFFFFF simply matches
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageCatalogFilterTest,
    ::testing::Values(
        FilterCase{"SourcesAll",
                   true,
                   std::nullopt,
                   std::nullopt,
                   {{3, "0x0001"},
                    {5, "0x0001"},
                    {5, "0x0002"},
                    {5, "0xFFFF"},
                    {6, "0x0002"}}},
        FilterCase{"AllocationsAll",
                   false,
                   std::nullopt,
                   std::nullopt,
                   {{4, "0x0001"},
                    {5, "0x0001"},
                    {5, "0x0002"},
                    {5, "0xFFFF"},
                    {6, "0x0002"}}},
        FilterCase{"SourcesChannel",
                   true,
                   5,
                   std::nullopt,
                   {{5, "0x0001"}, {5, "0x0002"}, {5, "0xFFFF"}}},
        FilterCase{"AllocationsChannel",
                   false,
                   5,
                   std::nullopt,
                   {{5, "0x0001"}, {5, "0x0002"}, {5, "0xFFFF"}}},
        FilterCase{
            "AllocationsNextChannel", false, 6, std::nullopt, {{6, "0x0002"}}},
        FilterCase{"SourcesUnadvertisedChannel", true, 4, std::nullopt, {}},
        FilterCase{"AllocationsUnknownChannel", false, 7, std::nullopt, {}},
        FilterCase{"HighestChannelNumber", false, 0xFFFFFFFF, std::nullopt, {}},
        FilterCase{"SourcesDeviceIsTheAdvertiser",
                   true,
                   std::nullopt,
                   Ip(10, 20, 30, 42),
                   {{5, "0x0002"}, {5, "0xFFFF"}, {6, "0x0002"}}},
        FilterCase{"SourcesOwnerIsNotTheAdvertiser",
                   true,
                   std::nullopt,
                   Ip(10, 20, 30, 99),
                   {}},
        FilterCase{"AllocationsDeviceIsTheOwner",
                   false,
                   std::nullopt,
                   Ip(10, 20, 30, 99),
                   {{4, "0x0001"}, {5, "0x0001"}}},
        FilterCase{"AllocationsAdvertiserIsNotTheOwner",
                   false,
                   std::nullopt,
                   Ip(10, 20, 30, 42),
                   {}},
        // The free token's address must not select free channels.
        FilterCase{"AllocationsZeroAddressLeavesFreeOut",
                   false,
                   std::nullopt,
                   Ip(0, 0, 0, 0),
                   {}},
        FilterCase{"AllocationsChannelAndDevice",
                   false,
                   5,
                   Ip(10, 20, 30, 99),
                   {{5, "0x0001"}}},
        FilterCase{"AllocationsChannelAndOtherDevice",
                   false,
                   6,
                   Ip(10, 20, 30, 99),
                   {}},
        FilterCase{"SourcesChannelAndDevice",
                   true,
                   5,
                   Ip(10, 20, 30, 41),
                   {{5, "0x0001"}}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) {
      return std::string(info.param.name);
    });

TEST(UsageCatalogTest, EmptyCatalogGivesNoRows) {
  UsageCatalog catalog;
  // Both modes give an empty list, not an error, when nothing has been stored.
  EXPECT_THAT(catalog.Snapshot(true, std::nullopt, std::nullopt), IsEmpty());
  EXPECT_THAT(catalog.Snapshot(false, std::nullopt, std::nullopt), IsEmpty());
}

// Probe threads store console answers while the loop stores datagrams and
// takes snapshots. Each answer carries its version in three fields and each
// datagram a source with its allocation state, so a row that mixes two
// answers or half a datagram shows up; versions per fader never go back.
TEST(UsageCatalogConcurrencyTest, ProbesStoreAnswersWhileLoopTakesSnapshots) {
  // 8 probes with 4 faders each make 32 faders, and fader c owns channel c, giving 32 channels;
  // each fader gets 300 answers.
  constexpr int kProbes = 8;
  constexpr int kFadersPerProbe = 4;
  constexpr int kVersions = 300;
  constexpr uint32_t kChannels = kProbes * kFadersPerProbe;

  UsageCatalog catalog;
  // Channel c is owned by fader c of console 10.20.30.99.
  auto owner_of = [](uint32_t channel) {
    // The element is one more than the high 16 bits, so channel 1 puts 0x0000 there and channel 32
    // puts 0x001F, which makes fader c the owner of channel c.
    return OwnerToken{0x00001E63, ((channel - 1) << 16) | 0x0A14};
  };

  // Probes spin until go is set just before the loop starts, so their stores overlap the loop's
  // observations and snapshots.
  std::atomic<bool> go{false};
  std::vector<std::thread> probes;
  probes.reserve(kProbes);
  for (int probe = 0; probe < kProbes; ++probe) {
    // probe is captured by value because the loop variable changes on each iteration.
    probes.emplace_back([&, probe] {
      while (!go.load()) {
        std::this_thread::yield();
      }
      for (int version = 1; version <= kVersions; ++version) {
        for (int i = 0; i < kFadersPerProbe; ++i) {
          // Faders probe*4+1 through probe*4+4, so no two probes write the same fader, and each
          // fader's versions are stored in rising order.
          const int32_t fader = probe * kFadersPerProbe + i + 1;
          // The version goes into profile id, profile name and status, and the answer's channel
          // equals the fader, so a consistent row has three equal versions and a match.
          catalog.Observe(ControlObservation{
              kConsole99, fader, "LWCP", version, std::to_string(version),
              static_cast<uint32_t>(fader), version, At(9, 0, 0)});
        }
      }
    });
  }

  go = true;
  // Indexed by channel 1 to 32; slot 0 is unused.
  std::vector<int32_t> last_version(kChannels + 1, 0);
  size_t last_row_count = 0;
  for (int round = 0; round < 200; ++round) {
    // Cycles through channels 1 to 32; 200 rounds visit each channel at least six times, so all 32
    // rows exist by the end.
    const uint32_t channel = static_cast<uint32_t>(round) % kChannels + 1;
    // Source and allocation state arrive in one call, so no snapshot may show one without the
    // other.
    catalog.Observe(std::vector{Source(channel, 1, "Mic", kDeviceA)},
                    std::vector{Allocation(channel, 1, owner_of(channel))});
    for (const bool sources_mode : {true, false}) {
      const std::vector<ChannelUsage> rows =
          catalog.Snapshot(sources_mode, std::nullopt, std::nullopt);
      // Rows are only ever added, so the count cannot drop between snapshots, including from one
      // mode to the other.
      ASSERT_GE(rows.size(), last_row_count);
      for (const ChannelUsage& row : rows) {
        ASSERT_TRUE(row.AllocationKnown) << row.Channel;
        ASSERT_TRUE(row.SourceName.has_value()) << row.Channel;
        // A row whose fader has not answered yet has no console part to check.
        if (!row.ControlProtocol) {
          continue;
        }
        const int32_t version = row.FaderSourceProfileId.value();
        ASSERT_EQ(row.FaderSourceStatus, version);
        ASSERT_EQ(row.FaderSourceProfileName, std::to_string(version));
        ASSERT_EQ(row.ControlChannelMatches, true);
        // Non-decreasing rather than rising, since consecutive snapshots can see the same version.
        ASSERT_GE(version, last_version[row.Channel]);
        last_version[row.Channel] = version;
      }
      last_row_count = rows.size();
    }
  }
  for (std::thread& probe : probes) {
    probe.join();
  }

  const std::vector<ChannelUsage> rows =
      catalog.Snapshot(false, std::nullopt, std::nullopt);
  // Each of the 32 channels was observed during the loop, and rows are never removed.
  ASSERT_EQ(rows.size(), kChannels);
  for (const ChannelUsage& row : rows) {
    // All probes are joined, so the last answer stored for each fader is version 300.
    EXPECT_EQ(row.FaderSourceProfileId, kVersions) << row.Channel;
  }
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
