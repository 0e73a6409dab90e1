/*
 * Pins down the console probe's pure text handling: the exact request lines, how one LWCP reply
 * line is accepted for a fader and turned into an observation, and the field-splitting,
 * property-map and number rules beneath that. It also covers how an LWCPss line splits into key
 * and value, and how LwcpSsValues gathers those pairs into an answer. No test opens a connection;
 * each calls the static parsers with one fixed console address and observation time. Most rules
 * are tables of cases, each input beside the result it must give.
 */
#include "control/lwcp_control_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Varnel::Livewire::Pellicor {
namespace {

using namespace std::chrono_literals;

// A fixed owner and time let the tests compare expected observations whole with ==.
const Ipv4Address kConsole = Ipv4Address::FromBytes(10, 0, 0, 7);
const UtcTime kTime =
    UtcTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 14)
                .time_since_epoch()) +
    9h + 26min;

// Parses `line` for fader 3 under the "LWCP" label and checks that the boolean result and the
// presence of an answer agree, so the table tests only need to look at the answer.
std::optional<ControlObservation> ParseFader3(std::string_view line) {
  std::optional<ControlObservation> answer;
  const bool accepted = LwcpControlProbe::TryParseSourceLine(
      line, kConsole, 3, "LWCP", kTime, answer);
  EXPECT_EQ(accepted, answer.has_value()) << line;
  return answer;
}

// Requests are compared as exact strings, CR LF included, and the sizes catch a stray byte: "get
// FaCH#3 src_id, src_name, src_lwch, src_stat" is 47 characters, plus CR LF gives 49, and "get
// ch#12 onsw" is 14 plus 2 gives 16.
TEST(LwcpRequestsTest, AreTheReadLinesByteForByte) {
  EXPECT_EQ(LwcpControlProbe::CreateSourceQuery(3),
            "get FaCH#3 src_id, src_name, src_lwch, src_stat\r\n");
  EXPECT_EQ(LwcpControlProbe::CreateSourceQuery(3).size(), 49u);
  // A fader number wider than 16 bits is written out in full.
  EXPECT_EQ(LwcpControlProbe::CreateSourceQuery(65536),
            "get FaCH#65536 src_id, src_name, src_lwch, src_stat\r\n");
  EXPECT_EQ(LwcpControlProbe::CreateLwcpSsSourceNameQuery(3),
            "get ch#3 srcn\r\n");
  EXPECT_EQ(LwcpControlProbe::CreateLwcpSsOnSwitchQuery(3),
            "get ch#3 onsw\r\n");
  EXPECT_EQ(LwcpControlProbe::CreateLwcpSsOnSwitchQuery(12).size(), 16u);
}

// The quoted name keeps its inner comma and loses its quotes, and each of the four properties
// lands in its own field.
TEST(LwcpSourceLineTest, WorkedExample) {
  std::optional<ControlObservation> answer;
  ASSERT_TRUE(LwcpControlProbe::TryParseSourceLine(
      "indi FaCH#3 src_id=12, src_name=\"Mic 1, left\", src_lwch=501, "
      "src_stat=0",
      kConsole, 3, "LWCP", kTime, answer));
  ControlObservation expected;
  expected.OwnerAddress = kConsole;
  expected.Fader = 3;
  expected.Protocol = "LWCP";
  expected.SourceProfileId = 12;
  expected.SourceProfileName = "Mic 1, left";
  expected.SourceChannel = 501;
  expected.SourceStatus = 0;
  expected.ObservedAt = kTime;
  EXPECT_EQ(answer, expected);
}

// Only src_lwch is needed, and no leading "indi" is: the protocol label and time pass through as
// given, and the fields whose properties are missing stay absent.
TEST(LwcpSourceLineTest, CopiesProtocolAndTimeUnchanged) {
  std::optional<ControlObservation> answer;
  ASSERT_TRUE(LwcpControlProbe::TryParseSourceLine(
      "FaCH#3 src_lwch=5", kConsole, 3, "other", kTime + 1s, answer));
  EXPECT_EQ(answer->Protocol, "other");
  EXPECT_EQ(answer->ObservedAt, kTime + 1s);
  EXPECT_FALSE(answer->SourceProfileId.has_value());
  EXPECT_FALSE(answer->SourceProfileName.has_value());
  EXPECT_FALSE(answer->SourceStatus.has_value());
}

struct ChannelCase {
  std::string line;
  std::optional<uint32_t> channel;  // absent: the line is rejected
};

// The marker matches without regard to case anywhere in the line and must be followed by one
// space, not a comma or tab. src_lwch must be an unsigned decimal that fits 32 bits; zeros, spaces
// and quotes around it are allowed, but a sign or a point is not. "src_lwch=1, SRC_LWCH=2" splits
// into two fields and the later key wins, giving 2, while "src_lwch=1,234" splits before 234,
// giving 1.
TEST(LwcpSourceLineTest, MarkerAndSourceChannelRules) {
  const std::vector<ChannelCase> cases = {
      // The marker is a substring match: fader 31's marker holds fader 3's.
      {"indi FaCH#31 src_lwch=7", 7},
      {"xFaCH#3 src_lwch=5", 5},
      {"fach#3 SRC_LWCH=5", 5},
      {"FaCH#3,src_lwch=5", std::nullopt},
      {"FaCH#3 x src_lwch=5", std::nullopt},
      {"get FaCH#3 src_id, src_name, src_lwch, src_stat", std::nullopt},
      {"FaCH#3\tsrc_lwch=5", std::nullopt},
      {"FaCH#3 ", std::nullopt},
      {"FaCH#4 src_lwch=5", std::nullopt},
      {"", std::nullopt},
      {"FaCH#3 src_lwch=0012", 12},
      {"FaCH#3 src_lwch=  12  ", 12},
      {"FaCH#3 src_lwch=\"12\"", 12},
      {"FaCH#3 src_lwch=+12", std::nullopt},
      {"FaCH#3 src_lwch=-1", std::nullopt},
      {"FaCH#3 src_lwch=1.0", std::nullopt},
      {"FaCH#3 src_lwch=", std::nullopt},
      {"FaCH#3 src_lwch=4294967296", std::nullopt},
      {"FaCH#3 src_lwch=4294967295", 4294967295u},
      {"FaCH#3 src_lwch=00000000000004294967295", 4294967295u},
      {"FaCH#3 src_lwch=\" 12\"", std::nullopt},
      {"FaCH#3 src_lwch=1,234", 1},
      {"FaCH#3 src_lwch=1, SRC_LWCH=2", 2},
      // A carriage return whose line feed is still on its way is trimmed.
      {"FaCH#3 src_lwch=12\r", 12},
      {"FaCH#3 src_lwch=\"abc, src_lwch=5", std::nullopt},
      // A line without its line end reads like any other.
      {"indi FaCH#3 src_lwch=12", 12},
  };
  for (const ChannelCase& c : cases) {
    const auto answer = ParseFader3(c.line);
    // A case with a channel must be accepted with exactly that channel; a case without one must be
    // rejected.
    if (c.channel) {
      ASSERT_TRUE(answer.has_value()) << c.line;
      EXPECT_EQ(answer->SourceChannel, c.channel) << c.line;
    } else {
      EXPECT_FALSE(answer.has_value()) << c.line;
    }
  }
}

struct OptionalFieldCase {
  std::string properties;
  std::optional<int32_t> id;
  std::optional<std::string> name;
  std::optional<int32_t> status;
};

// Id and status read as signed 32-bit numbers, so "+3" gives 3, and a value that fails to read
// only leaves its field absent. The name is the trimmed value with one pair of enclosing quotes
// removed when both are there, so a lone or unclosed quote stays, as "\"Mic" shows.
TEST(LwcpSourceLineTest, OptionalFieldsNeverRejectTheLine) {
  const std::vector<OptionalFieldCase> cases = {
      {"src_id=-5, src_stat=+3", -5, std::nullopt, 3},
      {"src_id=\" 7 \"", 7, std::nullopt, std::nullopt},
      {"src_id=x, src_stat=2147483648", std::nullopt, std::nullopt,
       std::nullopt},
      {"src_id=2147483647, src_stat=-2147483648", 2147483647, std::nullopt,
       -2147483648},
      {"src_id=1 2, src_stat=1e3", std::nullopt, std::nullopt, std::nullopt},
      {"src_name=", std::nullopt, "", std::nullopt},
      {"src_name=\"\"", std::nullopt, "", std::nullopt},
      {"src_name=\"a\"b\"", std::nullopt, "a\"b", std::nullopt},
      {"src_name=\"", std::nullopt, "\"", std::nullopt},
      {"src_name=\"Mic", std::nullopt, "\"Mic", std::nullopt},
      {"src_name = Mic 1 ", std::nullopt, "Mic 1", std::nullopt},
      {"src_name=x=y", std::nullopt, "x=y", std::nullopt},
      {"SRC_NAME=a, src_name=b", std::nullopt, "b", std::nullopt},
      {"src_name=\"\u00e9t\u00e9\"", std::nullopt, "\u00e9t\u00e9",
       std::nullopt},
  };
  for (const OptionalFieldCase& c : cases) {
    // Every case follows src_lwch=1, so the line is always accepted and only the optional fields
    // vary.
    const std::string line = "FaCH#3 src_lwch=1, " + c.properties;
    const auto answer = ParseFader3(line);
    ASSERT_TRUE(answer.has_value()) << line;
    EXPECT_EQ(answer->SourceProfileId, c.id) << line;
    EXPECT_EQ(answer->SourceProfileName, c.name) << line;
    EXPECT_EQ(answer->SourceStatus, c.status) << line;
  }
}

// An empty text still gives one empty field, and a trailing comma gives an empty last field. An
// unclosed quote keeps the rest of the text in one field. Quoting toggles at each double quote, so
// in a="x""y,z" the comma after y is still inside quotes.
TEST(LwcpSplitFieldsTest, KeepsQuotedCommasAndAlwaysYieldsALastField) {
  using Fields = std::vector<std::string_view>;
  EXPECT_EQ(LwcpControlProbe::SplitFields(
                "src_id=12, src_name=\"Mic 1, left\", src_lwch=501, "
                "src_stat=0"),
            (Fields{"src_id=12", "src_name=\"Mic 1, left\"", "src_lwch=501",
                    "src_stat=0"}));
  EXPECT_EQ(LwcpControlProbe::SplitFields(""), (Fields{""}));
  EXPECT_EQ(LwcpControlProbe::SplitFields("a=1,"), (Fields{"a=1", ""}));
  EXPECT_EQ(LwcpControlProbe::SplitFields(" a , b "), (Fields{"a", "b"}));
  EXPECT_EQ(LwcpControlProbe::SplitFields("a=\"x, b=2"),
            (Fields{"a=\"x, b=2"}));
  EXPECT_EQ(LwcpControlProbe::SplitFields("a=\"x\"\"y,z\",b"),
            (Fields{"a=\"x\"\"y,z\"", "b"}));
  // No-break space and the ideographic space are white space too.
  EXPECT_EQ(LwcpControlProbe::SplitFields("\u00a0a=1\u3000,b"),
            (Fields{"a=1", "b"}));
}

// "=1" and "novalue" have no key and are dropped. "a=1" and "A = \"2\"" share a key without regard
// to case, so the later value 2, trimmed and unquoted, wins. "b=" keeps an empty value that
// ParseInt refuses.
TEST(LwcpParsePropertiesTest, SkipsFieldsWithoutKeyAndLastEqualKeyWins) {
  const LwcpProperties map =
      LwcpControlProbe::ParseProperties("=1, novalue, a=1, A = \"2\" , b=");
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("a"), "2");
  EXPECT_EQ(map.at("B"), "");
  EXPECT_EQ(LwcpControlProbe::ParseInt(map, "A"), 2);
  EXPECT_EQ(LwcpControlProbe::ParseInt(map, "b"), std::nullopt);
  EXPECT_EQ(LwcpControlProbe::ParseInt(map, "c"), std::nullopt);
}

// Unlike the source channel, ParseInt takes a leading plus or minus and ASCII white space around
// the digits, but not a no-break space. Its bounds are exactly those of int32_t, so 2147483648 and
// -2147483649 both fail.
TEST(LwcpParseIntTest, ReadsOnlyPlainSigned32BitNumbers) {
  struct Case {
    std::string value;
    std::optional<int32_t> number;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"-0", 0},
      {"+17", 17},
      {"\t 42 \r\n", 42},
      {"0042", 42},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1,000", std::nullopt},
      {"1.0", std::nullopt},
      {"(1)", std::nullopt},
      {"1-", std::nullopt},
      {"--1", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"\u00a01", std::nullopt},
  };
  for (const Case& c : cases) {
    LwcpProperties map;
    // Stored under "k" and looked up as "K", so every case also exercises the case folding.
    map.emplace("k", c.value);
    EXPECT_EQ(LwcpControlProbe::ParseInt(map, "K"), c.number) << c.value;
  }
}

struct LwcpSsLineCase {
  std::string line;
  std::optional<std::string> key;  // absent: the line is rejected
  std::optional<std::string> value;
};

// Unlike the LWCP marker, the LWCPss prefix must open the line, name exactly fader 3 and be
// followed by a space; a leading space, "xindi", ch#31 and a tab all reject, though the prefix
// ignores case. The key keeps the case it was sent in and must not be empty after trimming. The
// value is trimmed, a trailing CR included, and loses enclosing quotes.
TEST(LwcpSsLineTest, PrefixKeyAndValueRules) {
  const std::vector<LwcpSsLineCase> cases = {
      {"indi ch#3 srcn=\"Mic 1\"", "srcn", "Mic 1"},
      {"indi ch#3 onsw=1", "onsw", "1"},
      {" indi ch#3 srcn=x", std::nullopt, std::nullopt},
      {"INDI CH#3 SRCN=x", "SRCN", "x"},
      {"indi ch#3 srcn", std::nullopt, std::nullopt},
      {"indi ch#3 =x", std::nullopt, std::nullopt},
      {"indi ch#3  =x", std::nullopt, std::nullopt},
      {"indi ch#3 srcn=", "srcn", ""},
      {"indi ch#3 onsw=on", "onsw", "on"},
      {"indi ch#3 onsw= 2", "onsw", "2"},
      {"indi ch#3   srcn  =  a b  \r", "srcn", "a b"},
      {"indi ch#3 srcn=\"a=b\"", "srcn", "a=b"},
      {"indi ch#3 srcn=\"Mic", "srcn", "\"Mic"},
      {"indi ch#31 srcn=x", std::nullopt, std::nullopt},
      {"indi ch#3\tsrcn=x", std::nullopt, std::nullopt},
      {"indi ch#3", std::nullopt, std::nullopt},
      {"xindi ch#3 srcn=x", std::nullopt, std::nullopt},
  };
  for (const LwcpSsLineCase& c : cases) {
    // Both outputs start filled, so a rejected line is shown to clear them rather than leave old
    // values behind.
    std::optional<std::string> key = "stale";
    std::optional<std::string> value = "stale";
    const bool accepted =
        LwcpControlProbe::TryParseLwcpSsLine(c.line, 3, key, value);
    EXPECT_EQ(accepted, c.key.has_value()) << c.line;
    EXPECT_EQ(key, c.key) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

// Two lines of one connection combine: srcn gives the name, onsw's number becomes SourceStatus,
// and the id and channel stay absent.
TEST(LwcpSsValuesTest, WorkedExampleGivesAnAnswer) {
  LwcpSsValues values;
  for (const char* line : {"indi ch#3 srcn=\"Mic 1\"", "indi ch#3 onsw=1"}) {
    std::optional<std::string> key;
    std::optional<std::string> value;
    ASSERT_TRUE(LwcpControlProbe::TryParseLwcpSsLine(line, 3, key, value));
    values.Apply(*key, *value);
  }
  ControlObservation expected;
  expected.OwnerAddress = kConsole;
  expected.Fader = 3;
  expected.Protocol = "LWCPss";
  expected.SourceProfileName = "Mic 1";
  expected.SourceStatus = 1;
  expected.ObservedAt = kTime;
  EXPECT_EQ(values.ToAnswer(kConsole, 3, kTime), expected);
}

// A fresh LwcpSsValues has no answer, and an on-switch alone is not enough for one.
TEST(LwcpSsValuesTest, KeyRules) {
  LwcpSsValues values;
  EXPECT_EQ(values.ToAnswer(kConsole, 3, kTime), std::nullopt);

  values.Apply("onsw", "4");
  EXPECT_EQ(values.ToAnswer(kConsole, 3, kTime), std::nullopt)
      << "no answer without a source name";
  // Keys match without regard to case but must be exact, so "src" and "srcn " change nothing, and
  // a value that does not read as a number keeps the earlier 4.
  values.Apply("OnSw", "on");
  EXPECT_EQ(values.OnSwitch, 4) << "a value that does not read is ignored";
  values.Apply("src", "x");
  values.Apply("srcn ", "x");
  EXPECT_EQ(values.SourceName, std::nullopt) << "other keys are ignored";

  values.Apply("SRCN", "");
  const auto empty_name = values.ToAnswer(kConsole, 3, kTime);
  ASSERT_TRUE(empty_name.has_value()) << "an empty name is enough";
  EXPECT_EQ(empty_name->SourceProfileName, "");
  EXPECT_EQ(empty_name->SourceStatus, 4);
  EXPECT_EQ(empty_name->SourceProfileId, std::nullopt);
  EXPECT_EQ(empty_name->SourceChannel, std::nullopt);

  // Later values replace earlier ones, and " -2 " reads as -2 once trimmed.
  values.Apply("srcn", "later");
  values.Apply("onsw", " -2 ");
  EXPECT_EQ(values.SourceName, "later");
  EXPECT_EQ(values.OnSwitch, -2);
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
