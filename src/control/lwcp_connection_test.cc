/*
 * Drives LwcpControlProbe against scripted fake consoles. A FakeTcpConnector holds one script per
 * endpoint and replays its steps (data, close, reset, silence, expired budget). For each
 * connection it records the endpoint, the writes, the read count, whether it connected and closed,
 * and its start and deadline. The tests check that QueryAsync asks LWCP on port 4010 and falls
 * back to LWCPss on 4040 only when LWCP gives no answer, and that each connection gets its own
 * budget. They also check that cancellation and the text limit end reading, how reply lines split
 * across reads are put back together, and that failures other than socket and cancellation ones
 * propagate.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "control/lwcp_control_probe.h"
#include "testing/fake_tcp.h"

namespace Varnel::Livewire::Pellicor {
namespace {

using namespace std::chrono_literals;
using testing::FakeTcpConnector;
using testing::FakeTcpRecord;
using testing::FakeTcpScript;
using testing::FakeTcpStep;
using Steps = std::vector<FakeTcpStep>;

const Ipv4Address kConsole = Ipv4Address::FromBytes(10, 0, 0, 7);
const Ipv4Endpoint kLwcp{kConsole, 4010};
const Ipv4Endpoint kLwcpSs{kConsole, 4040};
const std::string kLwcpRequest =
    "get FaCH#3 src_id, src_name, src_lwch, src_stat\r\n";
const std::string kSourceNameRequest = "get ch#3 srcn\r\n";
const std::string kOnSwitchRequest = "get ch#3 onsw\r\n";

// A clock that counts how often the probe asks it the time.
class StepClock final : public platform::Clock {
 public:
  // The n-th call returns 1,700,000,000 s plus n seconds, so an answer's ObservedAt shows how
  // often the time was asked before it was built; the LWCP worked example expects 1,700,000,001,
  // one call for its one tried line.
  UtcTime UtcNow() override {
    return UtcTime(std::chrono::seconds(1'700'000'000)) +
           std::chrono::seconds(++calls_);
  }
  uint64_t UptimeMilliseconds() override { return 0; }

 private:
  int calls_ = 0;
};

// Scripts only the reads; the connect step keeps the script's default.
FakeTcpScript Replies(Steps reads) {
  FakeTcpScript script;
  script.reads = std::move(reads);
  return script;
}

// Scripts the connect step as a reset, so the connection never opens and no request may be
// written.
FakeTcpScript Refuses() {
  FakeTcpScript script;
  script.connect = FakeTcpStep::Reset();
  return script;
}

class LwcpConnectionTest : public ::testing::Test {
 protected:
  // Always fader 3 on kConsole, which is why every request constant names FaCH#3 or ch#3.
  std::optional<ControlObservation> Query(const std::stop_token& token = {}) {
    return LwcpControlProbe::QueryAsync(kConsole, 3, token, consoles_, clock_);
  }

  // Every connection sent exactly the read requests of its protocol.
  void ExpectOnlyReadRequests() {
    // There is one record per connection attempt; a refused attempt must have written nothing, and
    // closed equal to connected means every opened connection was closed and no other.
    for (const FakeTcpRecord& record : consoles_.Records()) {
      if (!record.connected) {
        EXPECT_TRUE(record.writes.empty());
      } else if (record.endpoint == kLwcp) {
        EXPECT_EQ(record.writes, std::vector<std::string>{kLwcpRequest});
      } else {
        // Only the two ports are ever contacted, so anything not on 4010 must be the LWCPss port
        // with its two requests in order.
        EXPECT_EQ(record.endpoint, kLwcpSs);
        EXPECT_EQ(record.writes, (std::vector<std::string>{kSourceNameRequest,
                                                           kOnSwitchRequest}));
      }
      EXPECT_EQ(record.closed, record.connected);
    }
  }

  std::vector<Ipv4Endpoint> Endpoints() {
    std::vector<Ipv4Endpoint> endpoints;
    // Endpoints in the order they were tried, used to show whether the fallback ran.
    for (const FakeTcpRecord& record : consoles_.Records()) {
      endpoints.push_back(record.endpoint);
    }
    return endpoints;
  }

  FakeTcpConnector consoles_;
  StepClock clock_;
};

// The quoted name holds a comma that must not split the fields, and the second read must never be
// made: the first line already answers, so reads stays 1 and LWCPss is not contacted although it
// is scripted.
TEST_F(LwcpConnectionTest, LwcpWorkedExampleEndsTheProbe) {
  consoles_.Script(
      kLwcp,
      Replies(
          {FakeTcpStep::Data("indi FaCH#3 src_id=12, src_name=\"Mic 1, left\", "
                             "src_lwch=501, src_stat=0\r\n"),
           FakeTcpStep::Data("more text that must not be read\r\n")}));
  // Scripted only so that a contact with LWCPss would show up in Endpoints().
  consoles_.Script(kLwcpSs, Replies({FakeTcpStep::Data("indi ch#3 srcn=x")}));

  const auto answer = Query();

  ControlObservation expected;
  expected.OwnerAddress = kConsole;
  expected.Fader = 3;
  expected.Protocol = "LWCP";
  expected.SourceProfileId = 12;
  expected.SourceProfileName = "Mic 1, left";
  expected.SourceChannel = 501;
  expected.SourceStatus = 0;
  expected.ObservedAt = UtcTime(std::chrono::seconds(1'700'000'001));
  EXPECT_EQ(answer, expected);
  EXPECT_EQ(Endpoints(), std::vector<Ipv4Endpoint>{kLwcp});
  EXPECT_EQ(consoles_.Records()[0].reads, 1u);
  ExpectOnlyReadRequests();
}

// How the LWCP connection ends without an answer, each of which must send
// the probe on to LWCPss at once.
TEST_F(LwcpConnectionTest, AnyEndWithoutLwcpAnswerFallsBackToLwcpSs) {
  // Each ending gives no LWCP answer: a refused connect, an immediate close, a complete line
  // without src_lwch followed by a reset, an expired budget, and lines whose src_lwch is not
  // digits or whose fader is 4.
  const std::vector<std::pair<std::string, FakeTcpScript>> endings = {
      {"refused", Refuses()},
      {"closed at once", Replies({FakeTcpStep::Close()})},
      {"reset", Replies({FakeTcpStep::Data("FaCH#3 src_id=1\r\n"),
                         FakeTcpStep::Reset()})},
      {"budget over", Replies({FakeTcpStep::Expire()})},
      {"only unusable lines",
       Replies({FakeTcpStep::Data("FaCH#3 src_lwch=x\r\nFaCH#4 src_lwch=1\r\n"),
                FakeTcpStep::Close()})},
  };
  for (const auto& [name, ending] : endings) {
    SCOPED_TRACE(name);
    // A fresh connector and clock per ending, so records and timestamps do not carry over between
    // endings.
    FakeTcpConnector consoles;
    consoles.Script(kLwcp, ending);
    consoles.Script(kLwcpSs,
                    Replies({FakeTcpStep::Data("indi ch#3 srcn=\"Mic 1\"\r\n"
                                               "indi ch#3 onsw=1\r\n")}));
    StepClock clock;
    const auto start = std::chrono::steady_clock::now();
    const auto answer =
        LwcpControlProbe::QueryAsync(kConsole, 3, {}, consoles, clock);
    // The fallback must not wait: even the expired-budget ending must not cost a real budget, so
    // the whole probe takes well under a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->Protocol, "LWCPss");
    EXPECT_EQ(answer->SourceProfileName, "Mic 1");
    // Both LWCPss lines arrive in one read and are applied before the answer is taken, so the
    // on-switch value 1 is already there; LWCPss never gives a profile id or channel.
    EXPECT_EQ(answer->SourceStatus, 1);
    EXPECT_EQ(answer->SourceProfileId, std::nullopt);
    EXPECT_EQ(answer->SourceChannel, std::nullopt);
    const auto records = consoles.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].endpoint, kLwcp);
    EXPECT_EQ(records[1].endpoint, kLwcpSs);
    EXPECT_EQ(records[1].writes,
              (std::vector<std::string>{kSourceNameRequest, kOnSwitchRequest}));
    // The refused LWCP attempt never connected, so it must not count as closed either.
    EXPECT_EQ(records[0].closed, records[0].connected);
    EXPECT_TRUE(records[1].closed);
  }
}

TEST_F(LwcpConnectionTest, EachConnectionHasItsOwnBudget) {
  consoles_.Script(kLwcp, Replies({FakeTcpStep::Expire()}));
  consoles_.Script(kLwcpSs, Replies({FakeTcpStep::Expire()}));
  EXPECT_EQ(Query(), std::nullopt);
  const auto records = consoles_.Records();
  ASSERT_EQ(records.size(), 2u);
  for (const FakeTcpRecord& record : records) {
    // Measured from each record's start to its deadline; between 1.4 s and 1.5 s for both
    // connections shows that the second did not inherit what the first had used.
    const auto budget = record.deadline - record.started;
    EXPECT_GT(budget, 1400ms);
    EXPECT_LE(budget, 1500ms);
  }
  ExpectOnlyReadRequests();
}

TEST_F(LwcpConnectionTest, SilentConsoleCostsBothBudgets) {
  consoles_.Script(kLwcp, Replies({FakeTcpStep::Silence()}));
  consoles_.Script(kLwcpSs, Replies({FakeTcpStep::Silence()}));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Query(), std::nullopt);
  const auto took = std::chrono::steady_clock::now() - start;
  // Two silent connections each wait out their own budget of about 1.5 s, so the probe takes at
  // least about 2.9 s in all; the 10 s bound only catches a hang.
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 10s);
  ExpectOnlyReadRequests();
}

TEST_F(LwcpConnectionTest, CancellationEndsBothConnectionsWithoutAnswer) {
  consoles_.Script(kLwcp, Replies({FakeTcpStep::Silence()}));
  consoles_.Script(kLwcpSs, Replies({FakeTcpStep::Silence()}));
  std::stop_source run;
  // Stops the token 50 ms in, while the LWCP connection waits on silence.
  std::jthread interrupt([&run] {
    std::this_thread::sleep_for(50ms);
    run.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Query(run.get_token()), std::nullopt);
  // Under a second: after the stop, neither connection waits out its budget.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

  // Already cancelled: no answer, and no error either.
  EXPECT_EQ(Query(run.get_token()), std::nullopt);
}

struct PiecesCase {
  std::string name;
  std::vector<std::string> reads;
  std::optional<uint32_t> channel;  // absent: no LWCP answer
  std::optional<std::string> source_name;
  // Reads made, counting the one that finds the console closed after the last scripted piece; 17
  // one-byte pieces give 18.
  size_t reads_done;
};

TEST_F(LwcpConnectionTest, ReplyInPiecesIsTriedAfterEveryRead) {
  // A partial line is never tried. In the quoted-name case the first piece would already be
  // accepted with src_lwch=1 and a name cut to "Mic, so getting the full Mic 1 shows that the line
  // waited for its end. The bytes of one UTF-8 character are joined across reads, while bad
  // sequences become U+FFFD: the invalid case turns FF C0 AF into three replacements.
  const std::vector<PiecesCase> cases = {
      {"cut inside the channel digits",
       {"indi FaCH#3 src_lwch=12", "34\r\n"},
       1234,
       std::nullopt,
       2},
      {"cut before the channel",
       {"indi FaCH#3 src_id=5, src_l", "wch=7\r\n"},
       7,
       std::nullopt,
       2},
      {"cut inside a quoted name after the channel",
       {"indi FaCH#3 src_lwch=1, src_name=\"Mic", " 1\"\r\n"},
       1,
       "Mic 1",
       2},
      {"character split between reads",
       {"FaCH#3 src_name=\"Caf\xC3", "\xA9\", src_lwch=1\r\n"},
       1,
       "Caf\xC3\xA9",
       2},
      {"four-byte character split over three reads",
       {"FaCH#3 src_name=\"\xF0\x9F", "\x98", "\x80\", src_lwch=1\n"},
       1,
       "\xF0\x9F\x98\x80",
       3},
      {"character cut short by the line end",
       {"FaCH#3 src_lwch=3, src_name=Caf\xC3\r\n"},
       3,
       "Caf\uFFFD",
       1},
      {"invalid UTF-8",
       {"FaCH#3 src_name=\"\xFF\xC0\xAFx\", src_lwch=2\r\n"},
       2,
       "\uFFFD\uFFFD\uFFFDx",
       1},
      // A lone CR ends a line: the answer needs no LF after it.
      {"carriage return before its line feed",
       {"FaCH#3 src_lwch=5\r", "\n"},
       5,
       std::nullopt,
       1},
      {"lone carriage returns between lines",
       {"FaCH#3 src_lwch=1\rFaCH#3 src_lwch=2\n"},
       1,
       std::nullopt,
       1},
      {"line feed of the last read ends only an empty line",
       {"FaCH#3 src_id=1\r", "\nFaCH#3 src_lwch=6\r\n"},
       6,
       std::nullopt,
       2},
      {"echo and other faders before the answer",
       {"get FaCH#3 src_id, src_name, src_lwch, src_stat\r\n\r\n"
        "indi FaCH#4 src_lwch=9\n",
        "indi FaCH#3 src_lwch=8\r\n"},
       8,
       std::nullopt,
       2},
      {"first acceptable line wins",
       {"FaCH#3 src_lwch=1\nFaCH#3 src_lwch=2\n"},
       1,
       std::nullopt,
       1},
      // The console's close makes the unterminated rest a line.
      {"one byte at a time, then closed",
       {"F", "a", "C", "H", "#", "3", " ", "s", "r", "c", "_", "l", "w", "c",
        "h", "=", "6"},
       6,
       std::nullopt,
       18},
      {"console closes before the line is acceptable",
       {"FaCH#3 src_id=1, src_lw"},
       std::nullopt,
       std::nullopt,
       2},
      {"console closes inside a character",
       {"FaCH#3 src_lwch=4, src_name=Caf\xC3"},
       4,
       "Caf\uFFFD",
       2},
  };
  for (const PiecesCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTcpConnector consoles;
    Steps steps;
    for (const std::string& piece : c.reads) {
      steps.push_back(FakeTcpStep::Data(piece));
    }
    consoles.Script(kLwcp, Replies(steps));
    StepClock clock;
    // Queries port 4010 directly, so no fallback connection is made and exactly one record is
    // expected.
    const auto answer = LwcpControlProbe::QueryPortAsync(kConsole, 3, 4010, {},
                                                         consoles, clock);
    // A case with no channel, such as a close before src_lwch is complete, must give no answer at
    // all; the echoed request also contains FaCH#3, but its fields have no '=' and so no src_lwch.
    EXPECT_EQ(answer.has_value(), c.channel.has_value());
    if (answer) {
      EXPECT_EQ(answer->Protocol, "LWCP");
      EXPECT_EQ(answer->SourceChannel, c.channel);
      EXPECT_EQ(answer->SourceProfileName, c.source_name);
    }
    ASSERT_EQ(consoles.Records().size(), 1u);
    // One read in the carriage-return cases shows the answer came before the LF was read. In the
    // line-feed case, the LF opening the second read ends only an empty line after the first
    // read's CR, and the src_lwch=6 line after it answers.
    EXPECT_EQ(consoles.Records()[0].reads, c.reads_done);
  }
}

// A console that ends its lines with a lone CR and then waits, without
// closing, still answers on either port.
TEST_F(LwcpConnectionTest, LoneCarriageReturnEndsTheAnswerWithoutAClose) {
  consoles_.Script(kLwcp,
                   Replies({FakeTcpStep::Data("indi FaCH#3 src_lwch=501\r"),
                            FakeTcpStep::Silence()}));
  consoles_.Script(kLwcpSs, Replies({FakeTcpStep::Data("indi ch#3 srcn=Desk\r"),
                                     FakeTcpStep::Silence()}));
  const auto start = std::chrono::steady_clock::now();
  // Each protocol is queried directly, so both ports are exercised and not just the one that
  // answers first.
  const auto lwcp = LwcpControlProbe::QueryPortAsync(kConsole, 3, 4010, {},
                                                     consoles_, clock_);
  const auto lwcpss =
      LwcpControlProbe::QueryLwcpSsAsync(kConsole, 3, {}, consoles_, clock_);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  ASSERT_TRUE(lwcp.has_value());
  EXPECT_EQ(lwcp->SourceChannel, 501u);
  ASSERT_TRUE(lwcpss.has_value());
  EXPECT_EQ(lwcpss->SourceProfileName, "Desk");
  // One read each: the lone CR ended the line and the answer was taken before the silent step was
  // reached.
  for (const FakeTcpRecord& record : consoles_.Records()) {
    EXPECT_EQ(record.reads, 1u);
  }
  ExpectOnlyReadRequests();
}

struct FloodCase {
  std::string name;
  std::string unit;       // repeated to fill each read
  size_t reads_to_limit;  // the read that takes the text to the limit
};

// 8192 bytes of one-byte, two-byte and four-byte characters: the limit
// counts UTF-16 code units, not bytes.
TEST_F(LwcpConnectionTest, FloodOfUnusableTextEndsAtTheLimit) {
  const std::vector<FloodCase> cases = {
      {"ASCII", "FaCH#3 x\n", 4},
      {"two-byte characters", "\u00e9", 8},
      {"surrogate pairs", "\U0001F600", 8},
  };
  for (const FloodCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string chunk;
    // Whole units fill up to 8192 bytes and newlines pad the rest, so every read is exactly 8192
    // bytes: 910 ASCII units plus two newlines, 4096 two-byte characters, or 2048 four-byte ones.
    while (chunk.size() + c.unit.size() <= 8192) {
      chunk += c.unit;
    }
    while (chunk.size() < 8192) {
      chunk += '\n';
    }
    // Forty reads are far more than the limit lets through, so the number of reads made shows
    // where the limit stopped reading; per read, ASCII adds 8192 UTF-16 units, while both
    // multi-byte floods add 4096, hence twice as many reads.
    Steps floods(40, FakeTcpStep::Data(chunk));
    FakeTcpConnector consoles;
    consoles.Script(kLwcp, Replies(floods));
    consoles.Script(kLwcpSs, Replies(floods));
    StepClock clock;
    EXPECT_EQ(LwcpControlProbe::QueryAsync(kConsole, 3, {}, consoles, clock),
              std::nullopt);
    const auto records = consoles.Records();
    ASSERT_EQ(records.size(), 2u);
    // Neither connection answers, so both read until the limit.
    EXPECT_EQ(records[0].reads, c.reads_to_limit);
    EXPECT_EQ(records[1].reads, c.reads_to_limit);
  }
}

TEST_F(LwcpConnectionTest, LinesOfTheReadThatReachesTheLimitAreStillTried) {
  // Reads holding only newlines still count toward the limit.
  const std::string filler(8192, '\n');
  for (const auto& [answer_read, answered] :
       std::vector<std::pair<size_t, bool>>{{4, true}, {5, false}}) {
    Steps steps(answer_read - 1, FakeTcpStep::Data(filler));
    std::string last = "FaCH#3 src_lwch=1\n";
    last.resize(8192, '\n');
    steps.push_back(FakeTcpStep::Data(last));
    FakeTcpConnector consoles;
    consoles.Script(kLwcp, Replies(steps));
    StepClock clock;
    EXPECT_EQ(
        LwcpControlProbe::QueryPortAsync(kConsole, 3, 4010, {}, consoles, clock)
            .has_value(),
        answered)
        << answer_read;
  }
}

struct LwcpSsCase {
  std::string name;
  std::vector<std::string> reads;
  std::optional<std::string> source_name;  // absent: no answer
  std::optional<int32_t> on_switch;
  size_t reads_done;
};

TEST_F(LwcpConnectionTest, LwcpSsValuesAcrossReads) {
  // The answer is taken after every read once a name is known, so a name in the first read ends
  // the probe without the on-switch value of the next read, while an on-switch value before the
  // name gives both. An empty name still answers and keeps the earlier on-switch value 1 over the
  // unreadable onsw=on.
  const std::vector<LwcpSsCase> cases = {
      {"name first, on switch in a later read",
       {"indi ch#3 srcn=\"Mic 1\"\r\n", "indi ch#3 onsw=1\r\n"},
       "Mic 1",
       std::nullopt,
       1},
      {"on switch before the name",
       {"indi ch#3 onsw=1\r\n", "indi ch#3 srcn=\"Mic 1\"\r\n"},
       "Mic 1",
       1,
       2},
      {"name cut by the end of a read",
       {"indi ch#3 srcn=\"Mic", " 1\"\r\n"},
       "Mic 1",
       std::nullopt,
       2},
      {"on switch digits split between reads",
       {"indi ch#3 onsw=1", "2\r\nindi ch#3 srcn=a\r\n"},
       "a",
       12,
       2},
      {"an on switch that arrives unreadable stays absent",
       {"indi ch#3 onsw=5", "x\r\nindi ch#3 srcn=a\r\n"},
       "a",
       std::nullopt,
       2},
      {"an unreadable on switch keeps the earlier value",
       {"indi ch#3 onsw=1\r\n", "indi ch#3 onsw=on\r\nindi ch#3 srcn=\r\n"},
       "",
       1,
       2},
      {"the last of several on-switch lines wins",
       {"indi ch#3 onsw=1\r\nindi ch#3 onsw=0\r\nindi ch#3 srcn=b\r\n"},
       "b",
       0,
       1},
      {"lines ended by lone carriage returns",
       {"indi ch#3 onsw=1\rindi ch#3 srcn=\"Mic 1\"\r"},
       "Mic 1",
       1,
       1},
      {"carriage return and its line feed in different reads",
       {"indi ch#3 onsw=1\r", "\nindi ch#3 srcn=a\r\n"},
       "a",
       1,
       2},
      {"name with a character split between reads",
       {"indi ch#3 srcn=\"Caf\xC3", "\xA9\"\r\n"},
       "Caf\xC3\xA9",
       std::nullopt,
       2},
      {"other faders and keys are ignored",
       {"indi ch#31 srcn=no\r\nindi ch#3 name=no\r\nindi ch#3 onsw=1\r\n",
        "ack ch#3\r\n"},
       std::nullopt,
       std::nullopt,
       3},
  };
  for (const LwcpSsCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTcpConnector consoles;
    Steps steps;
    for (const std::string& piece : c.reads) {
      steps.push_back(FakeTcpStep::Data(piece));
    }
    consoles.Script(kLwcpSs, Replies(steps));
    StepClock clock;
    const auto answer =
        LwcpControlProbe::QueryLwcpSsAsync(kConsole, 3, {}, consoles, clock);
    // The ch#31 line does not match fader 3, because the line must begin with a prefix that ends
    // in a space after the fader number.
    EXPECT_EQ(answer.has_value(), c.source_name.has_value());
    if (answer) {
      EXPECT_EQ(answer->Protocol, "LWCPss");
      EXPECT_EQ(answer->SourceProfileName, c.source_name);
      EXPECT_EQ(answer->SourceStatus, c.on_switch);
      EXPECT_EQ(answer->SourceProfileId, std::nullopt);
      EXPECT_EQ(answer->SourceChannel, std::nullopt);
    }
    ASSERT_EQ(consoles.Records().size(), 1u);
    // In the ignored case no name ever arrives, so both data reads and the close are made: 3
    // reads.
    EXPECT_EQ(consoles.Records()[0].reads, c.reads_done);
    EXPECT_EQ(consoles.Records()[0].writes,
              (std::vector<std::string>{kSourceNameRequest, kOnSwitchRequest}));
  }
}

// A fault that is neither the network's nor the budget's is not swallowed.
TEST_F(LwcpConnectionTest, OtherFailuresEndTheProbeWithoutLwcpSs) {
  // Throws a non-socket error on connect, so Converse does not catch it.
  class BrokenConnector final : public platform::TcpConnector {
   public:
    std::unique_ptr<platform::TcpConnection> Connect(
        Ipv4Endpoint endpoint, platform::TcpDeadline,
        const std::stop_token&) override {
      endpoints.push_back(endpoint);
      throw std::logic_error("broken");
    }
    std::vector<Ipv4Endpoint> endpoints;
  } broken;
  EXPECT_THROW(LwcpControlProbe::QueryAsync(kConsole, 3, {}, broken, clock_),
               std::logic_error);
  // Only the LWCP endpoint was tried: the exception left QueryAsync before the fallback.
  EXPECT_EQ(broken.endpoints, std::vector<Ipv4Endpoint>{kLwcp});
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
