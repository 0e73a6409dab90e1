/*
 * Tests LivewireMonitor against fakes for the clock, console, UDP network, TCP connector and file
 * system. The helpers below build each datagram byte by byte, Deliver queues it on the fake
 * socket, and each test then checks the run's sends, waits, console lines and capture lines. The
 * fake socket's on_idle_wait and on_receive hooks run inside the monitor's loop, so tests use them
 * to move the clock, cancel the token or deliver more datagrams mid-run. The sections follow the
 * class: socket opening, waiting, whole runs, the query schedule and raw capture.
 */
#include "monitor/livewire_monitor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/failures.h"
#include "testing/fake_clock.h"
#include "testing/fake_console.h"
#include "testing/fake_file.h"
#include "testing/fake_tcp.h"
#include "testing/fake_udp.h"

namespace Varnel::Livewire::Pellicor {
namespace {

using testing::FakeUdpNetwork;
using Bytes = std::vector<uint8_t>;

// Every join the fake records is checked against this group address.
const Ipv4Address kGroup = Ipv4Address::FromBytes(239, 192, 255, 3);
// A default-constructed address is what the fake records for a join on the default interface, the
// fallback when no interface joins.
const Ipv4Address kAny{};

// --- Datagrams written from the byte layout, field by field. ---

void Append(Bytes& out, std::initializer_list<uint8_t> bytes) {
  // Copies the bytes in order; every field helper below builds on this and AppendTag.
  out.insert(out.end(), bytes.begin(), bytes.end());
}
void AppendTag(Bytes& out, std::string_view tag) {
  out.insert(out.end(), tag.begin(), tag.end());
}
// Tag, then the marker byte 0x07, then the one value byte.
Bytes U8(std::string_view tag, uint8_t value) {
  Bytes out;
  AppendTag(out, tag);
  Append(out, {0x07, value});
  return out;
}
// Tag, marker 0x08, then the value big-endian: 4010 gives 0x0F, 0xAA.
Bytes U16(std::string_view tag, uint16_t value) {
  Bytes out;
  AppendTag(out, tag);
  Append(out,
         {0x08, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
  return out;
}
// Tag, marker 0x01, then the four value bytes most significant first.
Bytes U32(std::string_view tag, uint32_t value) {
  Bytes out;
  AppendTag(out, tag);
  Append(out, {0x01, static_cast<uint8_t>(value >> 24),
               static_cast<uint8_t>(value >> 16),
               static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
  return out;
}
// The length goes into a single byte after the 0x00, so a text of 256 bytes or more would not
// match its length field; the texts here are short.
Bytes Text(std::string_view tag, std::string_view text) {
  Bytes out;
  AppendTag(out, tag);
  Append(out, {0x03, 0x00, static_cast<uint8_t>(text.size())});
  out.insert(out.end(), text.begin(), text.end());
  return out;
}
// The fields are joined first so their total size can be written as a two-byte big-endian length
// ahead of them. Content must stay below 65536 bytes.
Bytes Container(std::string_view tag, std::initializer_list<Bytes> fields) {
  Bytes content;
  for (const Bytes& field : fields) {
    content.insert(content.end(), field.begin(), field.end());
  }
  Bytes out;
  AppendTag(out, tag);
  Append(out, {0x06, static_cast<uint8_t>(content.size() >> 8),
               static_cast<uint8_t>(content.size())});
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
// No length prefix follows the 0x09 marker, so callers pass exactly eight bytes.
Bytes Owner(std::string_view tag, std::initializer_list<uint8_t> eight) {
  Bytes out;
  AppendTag(out, tag);
  out.push_back(0x09);
  Append(out, eight);
  return out;
}
// A fixed 16-byte header comes before the fields. The header byte at index 7 is 9, which the
// capture test reads back as "MessageSequence":9.
Bytes Datagram(std::initializer_list<Bytes> fields) {
  Bytes out = {0x03, 0x00, 0x02, 0x07, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0};
  for (const Bytes& field : fields) {
    out.insert(out.end(), field.begin(), field.end());
  }
  return out;
}

// A type-1 advertisement of the device 192.0.2.10 (hardware id 0x00C5,
// request port 4010) with sources on channels 101 and 102.
Bytes SourcesAdvertisement() {
  // The device's hardware id, 0x00C5, is what AllocationAdvertisement and the allocation reads use
  // to find this device and its port 4010.
  return Datagram(
      {U8("ADVT", 1),
       Container("TERM", {U16("HWID", 0x00C5), U32("INIP", 0xC000020A),
                          U16("UDPC", 4010), Text("ATRN", "Node")}),
       Container("S001", {U32("PSID", 101), Text("PSNM", "Mic 1")}),
       Container("S002", {U32("PSID", 102), Text("PSNM", "Mic 2")})});
}

// A type-3 advertisement of hardware id 0x00C5: channel 101 used by element
// 7 of 10.20.30.99, channel 102 free.
Bytes AllocationAdvertisement() {
  // Shares hardware id 0x00C5 with SourcesAdvertisement, so the run can merge its states with the
  // source names into one report.
  return Datagram(
      {U8("ADVT", 3), Container("TERM", {U16("HWID", 0x00C5)}),
       Container("S001", {U32("PSID", 101),
                          Owner("BUSY", {0, 0, 0x1E, 0x63, 0, 6, 0x0A, 0x14})}),
       Container("S002",
                 {U32("PSID", 102), Owner("BUSY", {0, 0, 0, 0, 0, 0, 0, 0})})});
}

// A type-3 advertisement of `hardware_id` in which `channel` is free.
Bytes FreeChannelAdvertisement(uint16_t hardware_id, uint32_t channel) {
  // Used to change a channel's state after a report or to add a further channel, depending on
  // `channel`.
  return Datagram(
      {U8("ADVT", 3), Container("TERM", {U16("HWID", hardware_id)}),
       Container("S001", {U32("PSID", channel),
                          Owner("BUSY", {0, 0, 0, 0, 0, 0, 0, 0})})});
}

// The detail read with sequence bytes `hi` `lo`.
Bytes DetailRead(uint8_t hi, uint8_t lo) {
  // Only two sequence bytes appear, so a detail read carries just the low 16 bits of the counter:
  // 0x12345678 sends 0x56, 0x78.
  return {0x03, 0x00, 0x02, 0x07, 0x00, 0x00, hi,   lo,   0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x52, 0x45, 0x41, 0x44,
          0x00, 0x01, 0x41, 0x44, 0x56, 0x44, 0x07, 0x01};
}

// The allocation read for `channel` with the 32-bit `sequence`.
Bytes AllocationRead(uint32_t channel, uint32_t sequence) {
  // Here all 32 bits of the sequence go at offsets 4 to 7, so allocation reads show the full
  // counter value, unlike detail reads.
  Bytes out = {0x03, 0x00, 0x02, 0x07};
  Append(out,
         {static_cast<uint8_t>(sequence >> 24),
          static_cast<uint8_t>(sequence >> 16),
          static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence)});
  Append(out, {0,    0,    0,    0,    0,    0,    0,    0,    0x52, 0x45, 0x41,
               0x44, 0x00, 0x01, 0x53, 0x30, 0x30, 0x30, 0x06, 0x00, 0x1C, 0x49,
               0x4E, 0x44, 0x49, 0x00, 0x02, 0x50, 0x53, 0x49, 0x44, 0x01});
  Append(
      out,
      {static_cast<uint8_t>(channel >> 24), static_cast<uint8_t>(channel >> 16),
       static_cast<uint8_t>(channel >> 8), static_cast<uint8_t>(channel)});
  Append(out, {0x42, 0x55, 0x53, 0x59, 0x09, 0, 0, 0, 0, 0, 0, 0, 0});
  return out;
}

// --- Platform stand-ins of the run. ---

CommandLine AllOptions() {
  // A three-second listening period, so one-shot runs in MonitorRunTest end after a few one-second
  // waits.
  CommandLine options;
  options.All = true;
  options.Timeout = std::chrono::seconds(3);
  return options;
}

// AllOptions with --passive: nothing is sent and no console is asked.
CommandLine PassiveOptions() {
  // Query is cleared as well as Passive being set, so these runs neither send nor probe.
  CommandLine options = AllOptions();
  options.Passive = true;
  options.Query = false;
  return options;
}

class MonitorRunTest : public ::testing::Test {
 protected:
  // The uptime has bit 32 set, so the counter's start of 0x10 shows that only the low 32 bits are
  // used.
  MonitorRunTest() {
    // The counter starts at the low 32 bits of the uptime.
    clock_.SetUptimeMilliseconds(0x1'0000'0010);
    // A silent wait lets its whole time pass.
    network_.socket().on_idle_wait = [this](int64_t microseconds) {
      // Moving the clock by exactly the wait asked for lets the one-shot listening period run out
      // after its planned slices.
      clock_.Advance(std::chrono::microseconds(microseconds));
    };
  }

  // Runs with the fixture's token, so hooks that call stop_.request_stop() cancel this run.
  int Run(const CommandLine& options) {
    return LivewireMonitor::RunAsync(options, stop_.get_token(), environment_);
  }

  testing::FakeClock clock_;
  testing::FakeConsole console_;
  FakeUdpNetwork network_;
  // Declared after the fakes it refers to, because members are built in declaration order.
  MonitorEnvironment environment_{console_, clock_, network_};
  std::stop_source stop_;
};

// --- Multicast socket ---

TEST(SelectMulticastInterfaceAddressesTest, KeepsUsableIpv4AddressesOnce) {
  using Candidate = LivewireMonitor::MulticastInterfaceCandidate;
  const Ipv4Address a = Ipv4Address::FromBytes(192, 168, 1, 10);
  const Ipv4Address b = Ipv4Address::FromBytes(198, 51, 100, 7);
  platform::Ipv6Address v6{};
  v6[0] = 0xFE;
  v6[1] = 0x80;
  // The candidates rejected in this list are loopback, down, not multicast-capable and IPv6, one
  // rule each. The last entry repeats a.
  std::vector<Candidate> candidates = {
      {a, true, true, false},
      {Ipv4Address::FromBytes(127, 0, 0, 1), true, true, true},
      {Ipv4Address::FromBytes(10, 0, 0, 5), false, true, false},
      {Ipv4Address::FromBytes(10, 0, 0, 6), true, false, false},
      {v6, true, true, false},
      {b, true, true, false},
      {a, true, true, false},
  };
  // The repeated a is dropped and the first-seen order is kept.
  EXPECT_EQ(LivewireMonitor::SelectMulticastInterfaceAddresses(candidates),
            (std::vector<Ipv4Address>{a, b}));
  EXPECT_TRUE(LivewireMonitor::SelectMulticastInterfaceAddresses({}).empty());
}

// With an interface given, the listing is never asked for, even though it holds a qualifying
// address.
TEST(OpenSocketTest, JoinsOnTheGivenInterfaceOnlyWithoutAskingInterfaces) {
  FakeUdpNetwork network;
  const Ipv4Address given = Ipv4Address::FromBytes(192, 0, 2, 2);
  network.interfaces = {
      {Ipv4Address::FromBytes(198, 51, 100, 1), true, true, false}};
  auto socket = LivewireMonitor::OpenSocket(given, network);
  // The socket is opened on port 4001 exactly once.
  EXPECT_EQ(network.opened_ports, (std::vector<uint16_t>{4001}));
  // Room for bursts: 8 MiB.
  EXPECT_EQ(network.socket().receive_buffer, 8'388'608u);
  EXPECT_EQ(network.interface_listings, 0);
  ASSERT_EQ(network.socket().joins.size(), 1u);
  EXPECT_EQ(network.socket().joins[0].first, kGroup);
  EXPECT_EQ(network.socket().joins[0].second, given);
}

// join_errors makes a join on that address fail with the given errno.
TEST(OpenSocketTest, RefusedGivenInterfaceFailsWithoutFallback) {
  FakeUdpNetwork network;
  const Ipv4Address given = Ipv4Address::FromBytes(192, 0, 2, 99);
  network.socket().join_errors[given] = EADDRNOTAVAIL;
  try {
    LivewireMonitor::OpenSocket(given, network);
    FAIL() << "expected a socket error";
  } catch (const SocketError& error) {
    EXPECT_EQ(error.NativeCode(), EADDRNOTAVAIL);
  }
  // Only the one join was tried: a given interface that refuses gets no fallback to other
  // interfaces.
  EXPECT_EQ(network.socket().joins.size(), 1u);
  // The socket is closed before the SocketError reaches the caller.
  EXPECT_TRUE(network.socket().closed);
}

TEST(OpenSocketTest, ChoosesInterfacesAndFallsBackToTheDefault) {
  const Ipv4Address a = Ipv4Address::FromBytes(192, 0, 2, 2);
  const Ipv4Address b = Ipv4Address::FromBytes(198, 51, 100, 2);
  struct Case {
    const char* name;
    std::vector<platform::InterfaceAddress> interfaces;
    std::vector<Ipv4Address> refusing;
    std::vector<Ipv4Address> expected_joins;
  };
  // A refused join is still recorded as tried. In "first refuses", b accepts, so no default join
  // follows. The default join is added only when every candidate refuses or none qualifies.
  const std::vector<Case> cases = {
      {"loopback only",
       {{Ipv4Address::FromBytes(127, 0, 0, 1), true, true, true}},
       {},
       {kAny}},
      {"every address",
       {{a, true, true, false}, {b, true, true, false}},
       {},
       {a, b}},
      {"first refuses",
       {{a, true, true, false}, {b, true, true, false}},
       {a},
       {a, b}},
      {"all refuse",
       {{a, true, true, false}, {b, true, true, false}},
       {a, b},
       {a, b, kAny}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FakeUdpNetwork network;
    network.interfaces = test.interfaces;
    for (const Ipv4Address& address : test.refusing) {
      network.socket().join_errors[address] = ENODEV;
    }
    auto socket = LivewireMonitor::OpenSocket(std::nullopt, network);
    std::vector<Ipv4Address> joined;
    for (const auto& [group, address] : network.socket().joins) {
      EXPECT_EQ(group, kGroup);
      joined.push_back(address);
    }
    EXPECT_EQ(joined, test.expected_joins);
    // The interfaces are listed exactly once per open, however many joins follow.
    EXPECT_EQ(network.interface_listings, 1);
  }
}

TEST(OpenSocketTest, RefusedDefaultJoinAndFailedBindPassTheErrorOn) {
  FakeUdpNetwork refusing;
  refusing.socket().join_errors[kAny] = ENODEV;
  // A failed default join has nothing left to fall back on, so it throws.
  EXPECT_THROW(LivewireMonitor::OpenSocket(std::nullopt, refusing),
               SocketError);

  FakeUdpNetwork taken;
  // open_error fails the bind itself, and its errno comes back through NativeCode.
  taken.open_error = EADDRINUSE;
  try {
    LivewireMonitor::OpenSocket(std::nullopt, taken);
    FAIL() << "expected a socket error";
  } catch (const SocketError& error) {
    EXPECT_EQ(error.NativeCode(), EADDRINUSE);
  }
}

// --- Waiting ---

TEST(WaitForDatagramTest,
     WaitsTheRemainingTimeInWholeMicrosecondsUpToOneSecond) {
  struct Case {
    int64_t ticks;
    int64_t microseconds;
  };
  // Each microsecond is 10 ticks, rounded up: 11 ticks waits 2 µs and 9 ticks waits 1 µs. Anything
  // above 10,000,000 ticks is capped at 1,000,000 µs.
  const Case cases[] = {{1, 1},
                        {9, 1},
                        {10, 1},
                        {11, 2},
                        {15'000, 1'500},
                        {9'999'999, 1'000'000},
                        {10'000'000, 1'000'000},
                        {600'000'000, 1'000'000}};
  FakeUdpNetwork network;
  // No datagram is ever delivered, so every wait must report false.
  auto socket = network.OpenReusableSocket(4001);
  for (const Case& test : cases) {
    EXPECT_FALSE(LivewireMonitor::WaitForDatagram(*socket, Ticks(test.ticks)));
    // waits records the microseconds each wait asked the socket for.
    EXPECT_EQ(network.socket().waits.back(), test.microseconds)
        << test.ticks << " ticks";
  }
}

// --- Monitor run ---

TEST_F(MonitorRunTest, ZeroListeningPeriodPrintsTheEmptyReportWithoutWaiting) {
  CommandLine options = AllOptions();
  // With no listening time, the run reports at once without a single wait and returns 1 for the
  // empty report.
  options.Timeout = Ticks(0);
  EXPECT_EQ(Run(options), 1);
  EXPECT_TRUE(network_.socket().waits.empty());
  EXPECT_EQ(console_.OutLines(),
            (std::vector<std::string>{"No allocation information was received "
                                      "within the listening period."}));
  EXPECT_TRUE(network_.socket().closed);
}

TEST_F(MonitorRunTest, ListensForThePeriodInOneSecondSlices) {
  CommandLine options = AllOptions();
  // 25,000,001 ticks is 2,500,000.1 µs: two full seconds, then 500,000.1 µs rounded up to 500,001.
  options.Timeout = Ticks(25'000'001);  // 2.5 seconds and one unit
  options.Json = true;
  EXPECT_EQ(Run(options), 1);
  EXPECT_EQ(network_.socket().waits,
            (std::vector<int64_t>{1'000'000, 1'000'000, 500'001}));
  // The JSON form of an empty report is "[]", which still returns 1.
  EXPECT_EQ(console_.OutLines(), (std::vector<std::string>{"[]"}));
}

TEST_F(MonitorRunTest, OneShotRunStoresQueriesAndReports) {
  network_.Deliver(SourcesAdvertisement());
  network_.Deliver(AllocationAdvertisement());
  network_.Deliver(SourcesAdvertisement());  // asks nothing twice
  EXPECT_EQ(Run(AllOptions()), 0);

  // The counter starts at the low 32 bits of the uptime, 0x00000010.
  const Ipv4Endpoint device{Ipv4Address::FromBytes(192, 0, 2, 10), 4010};
  // The detail read takes counter 0x10 and the two allocation reads take 0x11 and 0x12. The type-3
  // datagram and the repeated type-1 datagram add no ADVD query.
  ASSERT_EQ(network_.socket().sent.size(), 3u);
  EXPECT_EQ(network_.socket().sent[0].Bytes, DetailRead(0x00, 0x10));
  EXPECT_EQ(network_.socket().sent[0].Target, device);
  EXPECT_EQ(network_.socket().sent[1].Bytes, AllocationRead(101, 0x11));
  // The allocation read goes to the device whose hardware id matches the source, at its request
  // port 4010 rather than 4000.
  EXPECT_EQ(network_.socket().sent[1].Target, device);
  EXPECT_EQ(network_.socket().sent[2].Bytes, AllocationRead(102, 0x12));

  ASSERT_EQ(console_.OutLines().size(), 1u);
  const std::string report = console_.OutLines()[0];
  // Each row joins a channel's state from the type-3 datagram with its source name from the type-1
  // datagram.
  EXPECT_NE(report.find("    101 USED    Mic 1"), std::string::npos) << report;
  EXPECT_NE(report.find("    102 FREE    Mic 2"), std::string::npos) << report;
  EXPECT_TRUE(network_.socket().closed);
}

TEST_F(MonitorRunTest, PassiveRunSendsNothing) {
  network_.Deliver(SourcesAdvertisement());
  CommandLine options = PassiveOptions();
  // With Sources set, the sources-only datagram yields rows, so the run returns 0. Under
  // AllOptions the same datagram returns 1 in the capture test.
  options.Sources = true;
  EXPECT_EQ(Run(options), 0);
  EXPECT_TRUE(network_.socket().sent.empty());
  // send_attempts of zero shows that passive mode does not even try a send.
  EXPECT_EQ(network_.socket().send_attempts, 0u);
}

TEST_F(MonitorRunTest, ForeignAndBrokenDatagramsAreIgnored) {
  // Cutting the last three bytes ends the datagram inside the final text field.
  Bytes truncated = SourcesAdvertisement();
  truncated.resize(truncated.size() - 3);
  Bytes unknown_type = Datagram({U8("ADVT", 9)});
  network_.Deliver({});
  network_.Deliver({0x47, 0x45, 0x54, 0x20, 0x2F});
  network_.Deliver(truncated);
  network_.Deliver(unknown_type);
  // A datagram shaped like the run's own allocation read is not taken as an advertisement.
  network_.Deliver(AllocationRead(5, 1));  // someone else's query
  EXPECT_EQ(Run(AllOptions()), 1);
  EXPECT_TRUE(network_.socket().sent.empty());
  // Every datagram was read off the socket, though none was used.
  EXPECT_TRUE(network_.socket().incoming.empty());
}

TEST_F(MonitorRunTest, WouldBlockAndTimedOutAreSwallowed) {
  // One queued entry fails with EAGAIN and one with ETIMEDOUT. Both are skipped, and the
  // allocation datagram behind them still produces the report.
  network_.socket().incoming.push_back({{}, {}, EAGAIN, std::nullopt});
  network_.socket().incoming.push_back({{}, {}, std::nullopt, ETIMEDOUT});
  network_.Deliver(AllocationAdvertisement());
  EXPECT_EQ(Run(AllOptions()), 0);
}

TEST_F(MonitorRunTest, OtherSocketErrorsEndTheRunWithoutReport) {
  // Any other receive error ends the run as a SocketError, before a report is printed.
  network_.socket().incoming.push_back({{}, {}, std::nullopt, ENETDOWN});
  try {
    Run(AllOptions());
    FAIL() << "expected a socket error";
  } catch (const SocketError& error) {
    EXPECT_EQ(error.NativeCode(), ENETDOWN);
  }
  EXPECT_TRUE(console_.OutLines().empty());
  EXPECT_TRUE(network_.socket().closed);
}

TEST_F(MonitorRunTest, FailedSendEndsTheRun) {
  network_.Deliver(SourcesAdvertisement());
  // send_errors is keyed by send attempt: index 1 is the first allocation read, after the detail
  // read.
  network_.socket().send_errors[1] = ENOBUFS;
  EXPECT_THROW(Run(AllOptions()), SocketError);
  EXPECT_TRUE(console_.OutLines().empty());
  EXPECT_TRUE(network_.socket().closed);
}

TEST_F(MonitorRunTest, TimedOutSendKeepsTheCounterAndAsksNothingAgain) {
  network_.Deliver(SourcesAdvertisement());
  network_.Deliver(SourcesAdvertisement());
  network_.Deliver(AllocationAdvertisement());
  // A send that times out does not end the run, unlike ENOBUFS in the test above.
  network_.socket().send_errors[1] = ETIMEDOUT;
  EXPECT_EQ(Run(AllOptions()), 0);
  // First datagram: detail read (0x10) sent, the channel 101 read times out
  // and the channel 102 read is never built. The counter goes back to 0x10
  // and the second datagram asks only for channel 102.
  ASSERT_EQ(network_.socket().sent.size(), 2u);
  EXPECT_EQ(network_.socket().sent[0].Bytes, DetailRead(0x00, 0x10));
  EXPECT_EQ(network_.socket().sent[1].Bytes, AllocationRead(102, 0x10));
}

TEST_F(MonitorRunTest, CancelledSendEndsTheRunWithCancellation) {
  network_.Deliver(SourcesAdvertisement());
  // The token is cancelled as the datagram is received, so the sends that would follow throw
  // OperationCancelled before any goes out.
  network_.socket().on_receive = [this] { stop_.request_stop(); };
  EXPECT_THROW(Run(AllOptions()), OperationCancelled);
  EXPECT_TRUE(console_.OutLines().empty());
  EXPECT_TRUE(network_.socket().sent.empty());
  EXPECT_TRUE(network_.socket().closed);
}

TEST_F(MonitorRunTest, CancelledPassiveOneShotRunStillReports) {
  network_.Deliver(AllocationAdvertisement());
  // Cancelling on the first idle wait ends the hour-long listen. The wait that read the datagram
  // plus that idle wait make the two waits.
  network_.socket().on_idle_wait = [this](int64_t) { stop_.request_stop(); };
  CommandLine options = PassiveOptions();
  options.Timeout = std::chrono::seconds(3600);
  // Unlike a cancelled send, cancellation in a passive one-shot run still prints the report and
  // returns its usual result.
  EXPECT_EQ(Run(options), 0);
  EXPECT_EQ(network_.socket().waits.size(), 2u);
  ASSERT_EQ(console_.OutLines().size(), 1u);
  EXPECT_NE(console_.OutLines()[0].find("    101 USED"), std::string::npos);
}

TEST_F(MonitorRunTest, WatchModePrintsOnlyChangedReportsAndEndsWithZero) {
  // Nothing until a row exists, then once per change, never for a datagram
  // that leaves the text as it was.
  network_.Deliver({0x00});
  network_.Deliver(SourcesAdvertisement());  // no allocation rows yet
  network_.Deliver(AllocationAdvertisement());
  network_.Deliver({0x00});
  network_.Deliver(AllocationAdvertisement());  // same text
  // The third idle wait comes only after all five queued datagrams have been read.
  int idle_waits = 0;
  network_.socket().on_idle_wait = [&](int64_t) {
    if (++idle_waits == 3) {
      stop_.request_stop();
    }
  };
  CommandLine options = PassiveOptions();
  options.Timeout = Ticks(0);  // plays no part in watch mode
  options.Watch = true;
  EXPECT_EQ(Run(options), 0);
  // The broken datagrams, the sources-only datagram and the repeated allocation datagram each
  // leave the text unchanged from the last print, or still without rows.
  ASSERT_EQ(console_.OutLines().size(), 1u);
  EXPECT_NE(console_.OutLines()[0].find("    101 USED"), std::string::npos);
  // Eight waits, five that read a datagram and three idle ones, each the full second, since watch
  // mode ignores Timeout.
  EXPECT_EQ(network_.socket().waits, std::vector<int64_t>(8, 1'000'000));
}

TEST_F(MonitorRunTest, WatchModeReprintsWhenTheReportChanges) {
  network_.Deliver(AllocationAdvertisement());
  // The new datagram arrives during the second wait, after the first report is printed. The run
  // stops once more than three waits have passed.
  network_.socket().on_idle_wait = [&](int64_t) {
    if (network_.socket().waits.size() == 2) {
      network_.Deliver(FreeChannelAdvertisement(0x00C5, 101));
    } else if (network_.socket().waits.size() > 3) {
      stop_.request_stop();
    }
  };
  CommandLine options = AllOptions();
  options.Watch = true;
  EXPECT_EQ(Run(options), 0);
  ASSERT_EQ(console_.OutLines().size(), 2u);
  EXPECT_NE(console_.OutLines()[0].find("    101 USED"), std::string::npos);
  EXPECT_NE(console_.OutLines()[1].find("    101 FREE"), std::string::npos);
}

TEST_F(MonitorRunTest, WatchModeRendersABurstOnceWithAllOfIt) {
  // Both datagrams wait on the socket together: one report holds both
  // channels, none shows the first alone.
  network_.Deliver(AllocationAdvertisement());
  network_.Deliver(FreeChannelAdvertisement(0x00C6, 103));
  // Stopping at the first idle wait comes only after both queued datagrams have been read, so only
  // a render after both can have printed.
  network_.socket().on_idle_wait = [this](int64_t) { stop_.request_stop(); };
  CommandLine options = PassiveOptions();
  options.Watch = true;
  options.Json = true;
  EXPECT_EQ(Run(options), 0);
  ASSERT_EQ(console_.OutLines().size(), 1u);
  const std::string report = console_.OutLines()[0];
  EXPECT_NE(report.find(R"("Channel": 101,)"), std::string::npos) << report;
  EXPECT_NE(report.find(R"("Channel": 102,)"), std::string::npos) << report;
  EXPECT_NE(report.find(R"("Channel": 103,)"), std::string::npos) << report;
}

TEST_F(MonitorRunTest, WatchModeRendersAtLeastEverySecondUnderEndlessLoad) {
  // The next datagram is always waiting already, each a new allocation
  // state 300 ms after the last: the report must not wait for a pause,
  // also when the wall clock is stepped back an hour meanwhile (a time
  // server's correction).
  for (const bool step_back : {false, true}) {
    SCOPED_TRACE(step_back ? "wall clock stepped back" : "steady wall clock");
    console_.Clear();
    // Channels 200 to 209 are delivered, one new free channel per datagram, so each datagram
    // changes the report.
    uint32_t channel = 200;
    const auto deliver_next = [&] {
      network_.Deliver(FreeChannelAdvertisement(0x00C5, channel++));
    };
    deliver_next();
    // A local stop source, because each pass of the loop needs a fresh token and the fixture's
    // stop_ cannot be reset.
    std::stop_source stop;
    // Each receive moves the uptime on by 300 ms and queues the next datagram, so the socket is
    // never idle until channel 210 would be due.
    network_.socket().on_receive = [&] {
      clock_.Advance(std::chrono::milliseconds(300));
      // The wall clock is stepped back once, midway. Since the bounds below must hold in both
      // passes, the spacing between reports cannot be measured on UtcNow.
      if (step_back && channel == 202) {
        clock_.SetUtcNow(clock_.UtcNow() - std::chrono::hours(1));
      }
      if (channel < 210) {
        deliver_next();
      } else {
        stop.request_stop();
      }
    };
    CommandLine options = PassiveOptions();
    options.Watch = true;
    EXPECT_EQ(
        LivewireMonitor::RunAsync(options, stop.get_token(), environment_), 0);
    // Ten datagrams over 3 seconds: a report at least every fourth one.
    EXPECT_GE(console_.OutLines().size(), 2u);
    // Ten receives of 300 ms each take 3 seconds, and the count must stay between 2 and 4 reports.
    EXPECT_LE(console_.OutLines().size(), 4u);
  }
}

TEST_F(MonitorRunTest,
       WatchModeShowsAConsoleAnswerThatComesAfterTheLastDatagram) {
  testing::FakeTcpConnector consoles;
  testing::FakeTcpScript script;
  // The console's read blocks on the gate "answer", then returns one line naming the source
  // selected on element 7 and its channel 101.
  script.reads = {
      testing::FakeTcpStep::Gate("answer"),
      testing::FakeTcpStep::Data("indi FaCH#7 src_id=12, src_name=\"Desk\", "
                                 "src_lwch=101, src_stat=0\r\n")};
  // The scripted console sits at the owner address of channel 101's BUSY field, port 4010.
  consoles.Script({Ipv4Address::FromBytes(10, 20, 30, 99), 4010}, script);
  MonitorEnvironment environment{console_, clock_, network_, consoles};
  network_.Deliver(AllocationAdvertisement());
  // The console answers once the first report is out; no datagram follows.
  int idle_waits = 0;
  // The gate opens on the first idle wait, after the first report. The run stops at the second
  // report, or after 2000 waits as a bound.
  network_.socket().on_idle_wait = [&](int64_t) {
    if (++idle_waits == 1) {
      consoles.OpenGate("answer");
    }
    if (console_.OutLines().size() == 2 || idle_waits == 2000) {
      stop_.request_stop();
    }
    // Real time passes here because the probe started by QueueControlQueries runs without the loop
    // waiting for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  CommandLine options = AllOptions();
  options.Watch = true;
  EXPECT_EQ(LivewireMonitor::RunAsync(options, stop_.get_token(), environment),
            0);
  ASSERT_EQ(console_.OutLines().size(), 2u);
  // Only the second report, printed with no new datagram, holds the console's answer, marked by
  // the text "LWCP".
  EXPECT_EQ(console_.OutLines()[0].find("LWCP"), std::string::npos);
  EXPECT_NE(console_.OutLines()[1].find("LWCP"), std::string::npos);
}

TEST_F(MonitorRunTest, WatchModeEndsOnceNobodyReadsItsReports) {
  const struct {
    const char* name;
    bool announced;  // the output reports it while the run waits
  } cases[] = {
      // A quiet plant: nothing more to print, the output tells.
      {"reader left while the run waited", true},
      // A busy plant: the next report finds the reader gone.
      {"reader left unannounced", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeConsole console;
    FakeUdpNetwork network;
    // Each case gets its own console and network so the first case's reader state and socket
    // history do not carry over. The clock is shared.
    MonitorEnvironment environment{console, clock_, network};
    network.Deliver(AllocationAdvertisement());
    network.socket().on_idle_wait = [&](int64_t) {
      if (network.socket().waits.size() == 2) {
        if (c.announced) {
          console.LeaveReader();
        } else {
          console.LeaveReaderUnannounced();
          // Channel 101 becomes free: a new report.
          network.Deliver(FreeChannelAdvertisement(0x00C5, 101));
        }
      } else if (network.socket().waits.size() > 10) {
        // This stop is only a bound for a run that misses the reader's departure; the check below
        // expects it never to fire.
        stop_.request_stop();  // the run missed it
      }
    };
    CommandLine options = PassiveOptions();
    options.Watch = true;
    EXPECT_EQ(
        LivewireMonitor::RunAsync(options, stop_.get_token(), environment), 0);
    // The run ended by itself, not through the token.
    EXPECT_FALSE(stop_.stop_requested());
    EXPECT_EQ(console.OutLines().size(), 1u);
    // Ended at that point, without another wait.
    EXPECT_EQ(network.socket().waits.size(), c.announced ? 2u : 3u);
    // No reader watch is left registered after the run.
    EXPECT_EQ(console.ReaderWatches(), 0u);
    EXPECT_TRUE(network.socket().closed);
  }
}

TEST_F(MonitorRunTest, OneShotRunListensOnAfterItsReaderLeft) {
  network_.Deliver(AllocationAdvertisement());
  // The reader is gone at every idle wait, yet the clock still moves, so the listening period runs
  // out as usual.
  network_.socket().on_idle_wait = [this](int64_t microseconds) {
    console_.LeaveReader();
    clock_.Advance(std::chrono::microseconds(microseconds));
  };
  CommandLine options = PassiveOptions();
  EXPECT_EQ(Run(options), 0);
  // One wait reads the datagram, then three one-second idle waits use up the 3-second period. The
  // report is never printed and no failure follows.
  EXPECT_EQ(network_.socket().waits.size(), 4u);
  EXPECT_TRUE(console_.OutLines().empty());
}

TEST_F(MonitorRunTest, ReportThatCannotBeWrittenEndsTheRunAsAFileError) {
  for (const bool watch : {false, true}) {
    SCOPED_TRACE(watch ? "watch mode" : "one-shot");
    // The fixture's network is shared by both passes, so each pass delivers its own datagram.
    network_.Deliver(AllocationAdvertisement());
    // The next write to standard output fails with this message, and the run turns that into a
    // FileError.
    console_.FailOut("No space left on device");
    CommandLine options = PassiveOptions();
    options.Watch = watch;
    EXPECT_THROW(Run(options), FileError);
    EXPECT_TRUE(network_.socket().closed);
  }
}

// --- ADVD query schedule ---

class QueryScheduleTest : public ::testing::Test {
 protected:
  static SourceIdentity Source(uint32_t channel, uint16_t hardware_id,
                               Ipv4Address address) {
    // Every source gets the same name and node, so only channel, hardware id and address differ
    // between them.
    return SourceIdentity{channel, "Name", "Node", address, hardware_id, {}};
  }

  int32_t Send(const CommandLine& options,
               const std::vector<DeviceIdentity>& devices,
               const std::vector<SourceIdentity>& sources, int32_t counter) {
    return LivewireMonitor::SendAdvdQueriesAsync(options, devices, sources,
                                                 registry_, *socket_, counter,
                                                 stop_.get_token());
  }
  const std::vector<testing::SentDatagram>& Sent() {
    return network_.socket().sent;
  }

  const Ipv4Address device_address_ = Ipv4Address::FromBytes(192, 0, 2, 10);
  // A device at request port 4010, so any read sent to port 4000 shows the source was not matched
  // to it.
  const DeviceIdentity device_{device_address_, 0x00C5, 4010, "Node", {}};
  FakeUdpNetwork network_;
  std::unique_ptr<platform::DatagramSocket> socket_ =
      network_.OpenReusableSocket(4001);
  QueryRegistry registry_;
  std::stop_source stop_;
};

TEST_F(QueryScheduleTest, DetailReadThenEachNewChannelOnce) {
  // Channel 1 appears twice; its second copy must not take a counter value.
  std::vector<SourceIdentity> sources = {Source(1, 0x00C5, device_address_),
                                         Source(2, 0x00C5, device_address_),
                                         Source(1, 0x00C5, device_address_)};
  // 0x12345678 goes to the detail read, 0x...79 and 0x...7A to the two allocation reads, and
  // 0x...7B is returned.
  EXPECT_EQ(Send(AllOptions(), {device_}, sources, 0x12345678), 0x1234567B);
  const Ipv4Endpoint endpoint{device_address_, 4010};
  ASSERT_EQ(Sent().size(), 3u);
  EXPECT_EQ(Sent()[0].Bytes, DetailRead(0x56, 0x78));
  EXPECT_EQ(Sent()[1].Bytes, AllocationRead(1, 0x12345679));
  EXPECT_EQ(Sent()[2].Bytes, AllocationRead(2, 0x1234567A));
  for (const auto& sent : Sent()) {
    EXPECT_EQ(sent.Target, endpoint);
  }

  // The same device again asks nothing and takes no counter value.
  EXPECT_EQ(Send(AllOptions(), {device_}, sources, 7), 7);
  EXPECT_EQ(Sent().size(), 3u);
}

TEST_F(QueryScheduleTest, SelectedChannelLimitsAllocationReadsOnly) {
  // Without All and with Channel 2, the detail read still goes out, and only the channel-2
  // allocation read follows.
  CommandLine options;
  options.Channel = 2;
  std::vector<SourceIdentity> sources = {Source(1, 0x00C5, device_address_),
                                         Source(2, 0x00C5, device_address_)};
  // One detail read at 40 and one allocation read at 41 return 42.
  EXPECT_EQ(Send(options, {device_}, sources, 40), 42);
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[0].Bytes, DetailRead(0, 40));
  EXPECT_EQ(Sent()[1].Bytes, AllocationRead(2, 41));
}

TEST_F(QueryScheduleTest, CounterWrapsAtTheTopOfSigned32Bits) {
  // The detail read takes INT32_MAX, whose low 16 bits are 0xFFFF, and the counter returned wraps
  // to INT32_MIN.
  EXPECT_EQ(Send(AllOptions(), {device_}, {}, 2147483647), -2147483647 - 1);
  EXPECT_EQ(Sent().back().Bytes, DetailRead(0xFF, 0xFF));
  // No devices are given and the source's hardware id matches none, so the source's own address at
  // port 4000 receives the read, carrying 0x7FFFFFFF.
  EXPECT_EQ(
      Send(AllOptions(), {}, {Source(9, 0x0001, device_address_)}, 2147483647),
      -2147483647 - 1);
  EXPECT_EQ(Sent().back().Bytes, AllocationRead(9, 0x7FFFFFFF));
}

TEST_F(QueryScheduleTest, SourceWithoutItsDeviceIsAskedAtItsAddressPort4000) {
  const Ipv4Address elsewhere = Ipv4Address::FromBytes(192, 0, 2, 77);
  // The fallback keeps the source's hardware id and node name and uses port 4000.
  EXPECT_EQ(LivewireMonitor::ResolveSourceDevice(Source(5, 0x0042, elsewhere),
                                                 {{device_}}),
            (DeviceIdentity{elsewhere, 0x0042, 4000, "Node", {}}));
  Send(AllOptions(), {device_}, {Source(5, 0x0042, elsewhere)}, 0);
  // The detail read goes to device_, and the allocation read to the unmatched source's address.
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[1].Target, (Ipv4Endpoint{elsewhere, 4000}));
}

TEST_F(QueryScheduleTest, PassiveSendsNothingAndRemembersNothing) {
  CommandLine options = PassiveOptions();
  EXPECT_EQ(Send(options, {device_}, {Source(1, 0x00C5, device_address_)}, 3),
            3);
  EXPECT_TRUE(Sent().empty());
  // No key is stored, so a later non-passive call still sends everything.
  EXPECT_EQ(registry_.DetailReads.Size(), 0u);
  EXPECT_EQ(registry_.AllocationReads.Size(), 0u);
}

TEST_F(QueryScheduleTest, FailedSendStopsTheDatagramAndKeepsItsKeys) {
  std::vector<SourceIdentity> sources = {Source(1, 0x00C5, device_address_),
                                         Source(2, 0x00C5, device_address_)};
  // Attempt 1 is the channel-1 allocation read. EBADF ends the call with a SocketError.
  network_.socket().send_errors[1] = EBADF;
  EXPECT_THROW(Send(AllOptions(), {device_}, sources, 0), SocketError);
  EXPECT_EQ(Sent().size(), 1u);
  // Two attempts, one delivered: the detail read got through and the channel-1 read failed.
  EXPECT_EQ(network_.socket().send_attempts, 2u);
  // The failed channel-1 read and the detail read are never sent again; the
  // channel-2 read was never built and goes out now.
  EXPECT_EQ(Send(AllOptions(), {device_}, sources, 100), 101);
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[1].Bytes, AllocationRead(2, 100));
}

TEST_F(QueryScheduleTest, UnreachableDeviceLosesOnlyItsOwnQuery) {
  // A device advertised at an address without a route, at a broadcast
  // address or with request port 0 must not end the run: its query is
  // dropped and marked sent, and the next queries of the datagram still go
  // out.
  for (int error :
       {ENETUNREACH, EHOSTUNREACH, EACCES, EPERM, EINVAL, EADDRNOTAVAIL}) {
    SCOPED_TRACE(error);
    FakeUdpNetwork network;
    auto socket = network.OpenReusableSocket(4001);
    QueryRegistry registry;
    // Attempt 0 is the detail read, the query that fails.
    network.socket().send_errors[0] = error;
    std::vector<SourceIdentity> sources = {Source(1, 0x00C5, device_address_)};
    // The dropped detail read still takes 10, the allocation read takes 11, and 12 comes back.
    EXPECT_EQ(LivewireMonitor::SendAdvdQueriesAsync(AllOptions(), {{device_}},
                                                    sources, registry, *socket,
                                                    10, stop_.get_token()),
              12);
    ASSERT_EQ(network.socket().sent.size(), 1u);
    EXPECT_EQ(network.socket().sent[0].Bytes, AllocationRead(1, 11));
    // The failed detail read's key stays stored, so that device is not asked again.
    EXPECT_TRUE(registry.DetailReads.Contains({device_address_, 4010}));
  }
}

TEST_F(QueryScheduleTest, CancelledTokenSendsNothing) {
  // Cancelled before the call, so it throws before the first send.
  stop_.request_stop();
  EXPECT_THROW(Send(AllOptions(), {device_}, {}, 0), OperationCancelled);
  EXPECT_TRUE(Sent().empty());
}

// --- Raw capture ---

class MonitorCaptureTest : public MonitorRunTest {
 protected:
  // A relative path; the fake file system places it under its working directory, giving kPath.
  MonitorCaptureTest() { options_.RawPath = "caps/run.jsonl"; }

  int RunWithCapture() {
    // A connector that reaches no console, with the fake file system for the capture.
    MonitorEnvironment environment{console_, clock_, network_,
                                   platform::UnreachableTcpConnector(), files_};
    return LivewireMonitor::RunAsync(options_, stop_.get_token(), environment);
  }

  // The lines the capture file holds for kPath.
  std::vector<std::string> Lines() const { return files_.Lines(kPath); }

  static constexpr const char* kPath = "/fake/cwd/caps/run.jsonl";
  CommandLine options_ = AllOptions();
  testing::FakeFileSystem files_;
};

TEST_F(MonitorCaptureTest, CapturesEveryDatagramBeforeTheReport) {
  network_.Deliver(SourcesAdvertisement());
  // Bytes that are not an ADVD datagram still get a capture line.
  network_.Deliver({0x47, 0x45, 0x54});
  network_.Deliver({});
  EXPECT_EQ(RunWithCapture(), 1);  // sources alone: no allocation rows

  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(R"("RemoteIp":"192.0.2.10","RemotePort":4001,)"),
            std::string::npos)
      << lines[0];
  // MessageSequence 9 comes from the header byte that Datagram sets.
  EXPECT_NE(lines[0].find(R"("Parsed":true,"MessageSequence":9,)"
                          R"("AdvertisementType":1,)"),
            std::string::npos)
      << lines[0];
  // The unparsed datagram is kept both as hex and as base64, with Parsed false.
  EXPECT_NE(lines[1].find(R"("DatagramHex":"474554","DatagramBase64":"R0VU",)"
                          R"("Parsed":false,)"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find(R"("DatagramLength":0,)"), std::string::npos);
  // The capture file is closed by the time the run returns.
  EXPECT_FALSE(files_.IsOpen(kPath));

  // The path first, on standard error, then the report.
  const std::vector<testing::ConsoleLine> printed = console_.Lines();
  // The capture path goes to standard error before the report goes to standard output.
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0], (testing::ConsoleLine{
                            testing::Stream::kErr,
                            "Raw JSONL-capture: /fake/cwd/caps/run.jsonl"}));
  EXPECT_EQ(printed[1].stream, testing::Stream::kOut);
}

TEST_F(MonitorCaptureTest, CaptureThatCannotBeOpenedEndsTheRunAtOnce) {
  network_.Deliver(SourcesAdvertisement());
  // Opening fails before any datagram is read, so there is no wait and no printed line.
  files_.FailNextOpen("/fake/cwd/caps/run.jsonl: Is a directory");
  EXPECT_THROW(RunWithCapture(), FileError);
  EXPECT_TRUE(console_.Lines().empty());
  EXPECT_TRUE(network_.socket().waits.empty());
  EXPECT_TRUE(network_.socket().closed);
}

TEST_F(MonitorCaptureTest, FailedWriteEndsTheRunAndKeepsEarlierLines) {
  network_.Deliver(SourcesAdvertisement());
  network_.Deliver(AllocationAdvertisement());
  // After one good write the next fails, so the first datagram's line stays in the file and the
  // second datagram's line fails.
  files_.FailWritesAfter(1, "/fake/cwd/caps/run.jsonl: No space left");
  EXPECT_THROW(RunWithCapture(), FileError);
  EXPECT_EQ(Lines().size(), 1u);
  EXPECT_FALSE(files_.IsOpen(kPath));
  EXPECT_TRUE(console_.OutLines().empty());
  EXPECT_TRUE(network_.socket().closed);
  // The allocation datagram never reached the catalog or the schedule.
  EXPECT_EQ(network_.socket().sent.size(), 3u);
}

// A capture file that fails to close has lost lines: that is the run's
// failure after a normal end, and in place of a cancellation already on its
// way out. The socket is closed all the same.
class CaptureCloseTest : public MonitorCaptureTest,
                         public ::testing::WithParamInterface<bool> {};

TEST_P(CaptureCloseTest, FailureToCloseIsTheRunsFailure) {
  network_.Deliver(SourcesAdvertisement());
  if (GetParam()) {
    // With the parameter true, the run is cancelled on its first receive, so the close failure
    // must replace a cancellation.
    network_.socket().on_receive = [this] { stop_.request_stop(); };
  }
  files_.FailClose("/fake/cwd/caps/run.jsonl: Input/output error");
  try {
    RunWithCapture();
    FAIL() << "expected a file error";
  } catch (const FileError& error) {
    // The message is that of the close failure, in both the normal and the cancelled run.
    EXPECT_STREQ(error.what(), "/fake/cwd/caps/run.jsonl: Input/output error");
  }
  EXPECT_FALSE(files_.IsOpen(kPath));
  EXPECT_TRUE(network_.socket().closed);
}

// Runs the close test once ending normally and once cancelled.
INSTANTIATE_TEST_SUITE_P(EndedNormallyOrCancelled, CaptureCloseTest,
                         ::testing::Bool());

TEST_F(MonitorCaptureTest, CancelledCaptureWriteEndsTheRunWithCancellation) {
  network_.Deliver(SourcesAdvertisement());
  // Cancelled as the datagram arrives, before its capture line is written. With no close failure
  // set here, the cancellation is what reaches the caller.
  network_.socket().on_receive = [this] { stop_.request_stop(); };
  EXPECT_THROW(RunWithCapture(), OperationCancelled);
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(console_.OutLines().empty());
  EXPECT_TRUE(network_.socket().sent.empty());
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
