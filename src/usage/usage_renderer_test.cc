/*
 * Checks the text that UsageRenderer builds: the fixed-width table, cutting and padding of name
 * cells, replacement of control characters, the State and Match words, and the JSON report. Rows
 * come from the shared fixtures (UsedRow, FreeRow, UnsourcedRow) or from TalkbackRow below, and
 * each test compares the whole output. Lines are joined by CRLF, and no line end follows the last
 * line. Widths are counted in UTF-16 code units, so one multi-byte character can take one or two
 * columns.
 */
#include "usage/usage_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/report_example.h"
#include "usage/usage_json_context.h"

namespace Varnel::Livewire::Pellicor {
namespace {

using testing::At;
using testing::FreeRow;
using testing::UnsourcedRow;
using testing::UsedRow;

// Sources mode, channel 4103: a source without an allocation state.
ChannelUsage TalkbackRow() {
  // AllocationKnown stays at its default (false, as StateAndMatchWords shows), and the owner,
  // fader and control fields stay unset, so the row prints UNKNOWN and "-" cells. Its OwnerToken
  // is empty, which the JSON test shows as "".
  ChannelUsage row;
  row.Channel = 4103;
  row.SourceName = "Talkback";
  row.SourceNode = "Talkback Node";
  row.SourceIp = "10.20.30.43";
  row.SourceHardwareId = "0x00C7";
  // The fourth argument counts tenths of a microsecond: the JSON test prints 1 as .0000001 and
  // 1'000'000 as .1.
  row.LastSeen = At(9, 26, 52, 1);
  return row;
}

// Every title fills its column width exactly, so the header has no padding, only the single
// separator spaces. Owner token comes last and is never padded.
constexpr char kHeader[] =
    "Channel State   Source                   Source IP       HWID   "
    "Owner IP        Element/Fader Fader source             Ctrl    "
    "Match Owner token";
// One run of dashes per column width, then 17 dashes for the owner token column.
constexpr char kDashes[] =
    "------- ------- ------------------------ --------------- ------ "
    "--------------- ------------- ------------------------ ------- "
    "----- -----------------";

// Channel and Element/Fader are right-aligned in data rows but not in the header. Row 4102's
// 34-unit name becomes 23 units plus an ellipsis. The unsourced row prints "?" for the missing
// source name and IP, and "-" for the other missing values.
TEST(UsageRendererTest, RendersTheWorkedTable) {
  const std::vector<ChannelUsage> rows = {UsedRow(), FreeRow(), UnsourcedRow()};
  // clang-format off
  const std::string expected =
      "Channel State   Source                   Source IP       HWID   Owner IP        Element/Fader Fader source             Ctrl    Match Owner token\r\n"
      "------- ------- ------------------------ --------------- ------ --------------- ------------- ------------------------ ------- ----- -----------------\r\n"
      "   4101 USED    Studio B Mic 2           10.20.30.41     0x00C5 10.20.30.99                 7 Studio B Mic 2           LWCP    YES   00001E63:00060A14\r\n"
      "   4102 FREE    Newsroom Presenter Micr\xE2\x80\xA6"
      " 10.20.30.42     0x00C6 -                           - -                        -       -     00000000:00000000\r\n"
      "   4104 USED    ?                        ?               0x00C8 10.20.30.99                 2 -                        -       -     00001E63:00010A14";
  // clang-format on
  EXPECT_EQ(UsageRenderer::Render(rows, false), expected);
}

// Table mode prints the message with no line end. JSON mode prints an empty array from
// UsageJsonContext.
TEST(UsageRendererTest, EmptyReport) {
  EXPECT_EQ(UsageRenderer::Render({}, false),
            "No allocation information was received within the listening "
            "period.");
  EXPECT_EQ(UsageRenderer::Render({}, true), "[]");
}

// With an empty owner token, the line ends with the space that follows the Match column.
TEST(UsageRendererTest, RowWithoutAllocationEndsWithJoiningSpace) {
  const std::string expected =
      "   4103 UNKNOWN Talkback                 10.20.30.43     0x00C7 "
      "-                           - -                        -       -     ";
  // 133 = the padded widths 7+7+24+15+6+15+13+24+7+5 = 123, plus 10 separator spaces, so every
  // padded cell was filled exactly.
  ASSERT_EQ(expected.size(), 133u);
  EXPECT_EQ(UsageRenderer::RenderRow(TalkbackRow()), expected);
  // With one row, the output is header, dashes and the row, joined by CRLF.
  EXPECT_EQ(UsageRenderer::Render(std::vector{TalkbackRow()}, false),
            std::string(kHeader) + "\r\n" + kDashes + "\r\n" + expected);
}

// One name case: the test name, the raw text, and the 24-unit cell expected in both cut columns.
struct CutCase {
  const char* name;
  std::string text;
  // The cell as printed, padded to 24 code units.
  std::string cell;
};

class UsageRendererCutTest : public ::testing::TestWithParam<CutCase> {};

// The text goes into both cut columns, Source and Fader source.
TEST_P(UsageRendererCutTest, CutsAndPadsNameCells) {
  // All other cells come from UsedRow, so only the two name cells change between cases.
  ChannelUsage row = UsedRow();
  row.SourceName = GetParam().text;
  row.FaderSourceProfileName = GetParam().text;
  const std::string& cell = GetParam().cell;
  EXPECT_EQ(UsageRenderer::RenderRow(row),
            "   4101 USED    " + cell +
                " 10.20.30.41     0x00C5 10.20.30.99                 7 " +
                cell + " LWCP    YES   00001E63:00060A14");
}

// Cut keeps text of 24 units or fewer and turns longer text into 23 units plus an ellipsis.
// Accented24 has 25 bytes but 24 units, so it passes the unit check untouched. In
// SurrogatePairBeforeTheCut, 21 letters plus the pair make 23 units, so the pair is kept. In
// CutInsideSurrogatePair, the 23-unit prefix ends on a lone high half, and that half prints as
// U+FFFD. ControlBeforeTheCut cuts first and replaces afterwards, so the 3-byte U+FFFD still
// counts as one unit. NoBreakSpace (U+00A0) lies above the C1 range and is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageRendererCutTest,
    ::testing::Values(
        CutCase{"Empty", "", "                        "},
        CutCase{"Exactly24", "Morning Show Guest Mic 1",
                "Morning Show Guest Mic 1"},
        CutCase{"Of25", "Morning Show Guest Mic 12",
                "Morning Show Guest Mic \xE2\x80\xA6"},
        // e with acute accent: two bytes, one code unit.
        CutCase{"AccentedIsOneUnit", "Caf\xC3\xA9 Studio",
                "Caf\xC3\xA9 Studio             "},
        CutCase{"Accented24", "Caf\xC3\xA9 Studio Guest Mic A1",
                "Caf\xC3\xA9 Studio Guest Mic A1"},
        // U+1F600: four bytes, two code units.
        CutCase{"SurrogatePairIsTwoUnits", "Guest \xF0\x9F\x98\x80 Mic",
                "Guest \xF0\x9F\x98\x80 Mic            "},
        CutCase{"SurrogatePairBeforeTheCut",
                "Twenty-one characters\xF0\x9F\x98\x80!!",
                "Twenty-one characters\xF0\x9F\x98\x80\xE2\x80\xA6"},
        // The cut after 23 code units falls between the two halves.
        CutCase{"CutInsideSurrogatePair",
                "Twenty-one characters \xF0\x9F\x98\x80!",
                "Twenty-one characters \xEF\xBF\xBD\xE2\x80\xA6"},
        // A name from the network must not drive the terminal: every C0
        // control, DEL and C1 control becomes U+FFFD, one code unit each.
        CutCase{"EscapeSequence", "\x1B]0;owned\x07Mic",
                "\xEF\xBF\xBD]0;owned\xEF\xBF\xBDMic           "},
        CutCase{"C1ControlAndDelete",
                "A\xC2\x9B"
                "31mB\x7F",
                "A\xEF\xBF\xBD"
                "31mB\xEF\xBF\xBD                 "},
        CutCase{"LineEndsAndTab", "A\tB\r\nC",
                "A\xEF\xBF\xBD"
                "B\xEF\xBF\xBD\xEF\xBF\xBD"
                "C                  "},
        CutCase{"NoBreakSpaceStays",
                "A\xC2\xA0"
                "B",
                "A\xC2\xA0"
                "B                     "},
        CutCase{"ControlBeforeTheCut",
                "\x1B"
                "bcdefghijklmnopqrstuvwxyz",
                "\xEF\xBF\xBD"
                "bcdefghijklmnopqrstuvw\xE2\x80\xA6"}),
    [](const ::testing::TestParamInfo<CutCase>& info) {
      // The name field becomes the gtest case name, so each one must be unique and use only
      // letters, digits and underscores.
      return std::string(info.param.name);
    });

// RenderColumns pads each cell but never cuts it. The flag only moves column 6: with it, "65536"
// gets 8 spaces in front; without it, 8 spaces after.
TEST(UsageRendererTest, ColumnsPadAndNeverCut) {
  const std::array<std::string_view, 11> cells = {
      "4294967295", "UNKNOWN", "S",      "1.2.3.4", "0xFFFF", "5.6.7.8",
      "65536",      "F",       "LWCPss", "NO",      "T"};
  EXPECT_EQ(UsageRenderer::RenderColumns(cells, true),
            "4294967295 UNKNOWN S                        1.2.3.4         "
            "0xFFFF 5.6.7.8                 65536 F                        "
            "LWCPss  NO    T");
  EXPECT_EQ(UsageRenderer::RenderColumns(cells, false),
            "4294967295 UNKNOWN S                        1.2.3.4         "
            "0xFFFF 5.6.7.8         65536         F                        "
            "LWCPss  NO    T");
  // Every other cell too long by one: each pushes the rest right.
  const std::array<std::string_view, 11> wide = {
      "12345678",         "FREEFREE", "123456789012345678901234567",
      "123.123.123.1234", "0x12345",  "255.255.255.2555",
      "12345678901234",   "x",        "LWCPxxxx",
      "YESYES",           ""};
  // Each over-wide cell gets zero fill rather than a negative one. The empty last cell leaves the
  // final separator space.
  EXPECT_EQ(UsageRenderer::RenderColumns(wide, true),
            "12345678 FREEFREE 123456789012345678901234567 123.123.123.1234 "
            "0x12345 255.255.255.2555 12345678901234 x                        "
            "LWCPxxxx YESYES ");
}

// A 9-digit channel is wider than its 7-unit column and gets no padding. Its own line shifts right
// by two, while the first row keeps the header's alignment.
TEST(UsageRendererTest, WideChannelShiftsOnlyItsOwnLine) {
  ChannelUsage wide = TalkbackRow();
  wide.Channel = 123456789;
  const std::string text =
      UsageRenderer::Render(std::vector{TalkbackRow(), wide}, false);
  EXPECT_EQ(text,
            std::string(kHeader) + "\r\n" + kDashes + "\r\n" +
                "   4103 UNKNOWN Talkback                 10.20.30.43     "
                "0x00C7 -                           - -                      "
                "  -       -     \r\n"
                "123456789 UNKNOWN Talkback                 10.20.30.43     "
                "0x00C7 -                           - -                      "
                "  -       -     ");
}

// GetState checks AllocationKnown first, so IsUsed counts only once the allocation is known.
TEST(UsageRendererTest, StateAndMatchWords) {
  ChannelUsage row;
  EXPECT_EQ(UsageRenderer::GetState(row), "UNKNOWN");
  row.IsUsed = true;  // cannot be used without a known allocation
  EXPECT_EQ(UsageRenderer::GetState(row), "UNKNOWN");
  row.AllocationKnown = true;
  EXPECT_EQ(UsageRenderer::GetState(row), "USED");
  row.IsUsed = false;
  EXPECT_EQ(UsageRenderer::GetState(row), "FREE");

  // An unset optional prints "-", which keeps "NO" only for a console that reported a different
  // channel.
  EXPECT_EQ(UsageRenderer::GetControlMatch(std::nullopt), "-");
  EXPECT_EQ(UsageRenderer::GetControlMatch(true), "YES");
  EXPECT_EQ(UsageRenderer::GetControlMatch(false), "NO");
}

// The JSON uses CRLF line ends and a two-space indent. Absent optionals are written as null.
// LastSeen drops trailing zeros from the fraction: .58 is kept, and a whole second shows no
// fraction.
TEST(UsageJsonContextTest, WritesTheWorkedReport) {
  const std::vector<ChannelUsage> rows = {UsedRow(), FreeRow()};
  // clang-format off
  const std::string expected =
      R"([)" "\r\n"
      R"(  {)" "\r\n"
      R"(    "Channel": 4101,)" "\r\n"
      R"(    "AllocationKnown": true,)" "\r\n"
      R"(    "IsUsed": true,)" "\r\n"
      R"(    "SourceName": "Studio B Mic 2",)" "\r\n"
      R"(    "SourceNode": "Studio B Node",)" "\r\n"
      R"(    "SourceIp": "10.20.30.41",)" "\r\n"
      R"(    "SourceHardwareId": "0x00C5",)" "\r\n"
      R"(    "OwnerToken": "00001E63:00060A14",)" "\r\n"
      R"(    "OwnerIp": "10.20.30.99",)" "\r\n"
      R"(    "OwnerElement": 7,)" "\r\n"
      R"(    "ControlProtocol": "LWCP",)" "\r\n"
      R"(    "ControlChannelMatches": true,)" "\r\n"
      R"(    "FaderSourceProfileId": 12,)" "\r\n"
      R"(    "FaderSourceProfileName": "Studio B Mic 2",)" "\r\n"
      R"(    "FaderSourceChannel": 4101,)" "\r\n"
      R"(    "FaderSourceStatus": 0,)" "\r\n"
      R"(    "AdvertisementType": 3,)" "\r\n"
      R"(    "LastSeen": "2025-03-14T09:26:53.58+00:00")" "\r\n"
      R"(  },)" "\r\n"
      R"(  {)" "\r\n"
      R"(    "Channel": 4102,)" "\r\n"
      R"(    "AllocationKnown": true,)" "\r\n"
      R"(    "IsUsed": false,)" "\r\n"
      R"(    "SourceName": "Newsroom Presenter Microphone Left",)" "\r\n"
      R"(    "SourceNode": "Newsroom Node",)" "\r\n"
      R"(    "SourceIp": "10.20.30.42",)" "\r\n"
      R"(    "SourceHardwareId": "0x00C6",)" "\r\n"
      R"(    "OwnerToken": "00000000:00000000",)" "\r\n"
      R"(    "OwnerIp": null,)" "\r\n"
      R"(    "OwnerElement": null,)" "\r\n"
      R"(    "ControlProtocol": null,)" "\r\n"
      R"(    "ControlChannelMatches": null,)" "\r\n"
      R"(    "FaderSourceProfileId": null,)" "\r\n"
      R"(    "FaderSourceProfileName": null,)" "\r\n"
      R"(    "FaderSourceChannel": null,)" "\r\n"
      R"(    "FaderSourceStatus": null,)" "\r\n"
      R"(    "AdvertisementType": 3,)" "\r\n"
      R"(    "LastSeen": "2025-03-14T09:26:54+00:00")" "\r\n"
      R"(  })" "\r\n"
      R"(])";
  // clang-format on
  EXPECT_EQ(UsageRenderer::Render(rows, true), expected);
  // Render with json set hands the rows straight to ChannelUsageList, so both calls must give the
  // same text.
  EXPECT_EQ(UsageJsonContext::ChannelUsageList(rows), expected);
}

// A row without an allocation state, then one whose console answered over
// LWCPss (no channel, empty name, negative status) with a name to escape.
TEST(UsageJsonContextTest, WritesAbsentValuesAsNullAndEscapesNames) {
  ChannelUsage lwcpss = UnsourcedRow();
  lwcpss.SourceName = "A\"B\\C<D>E&F'G+H`I/J\tK\xC3\xA9L\xF0\x9F\x98\x80";
  lwcpss.SourceNode = "";
  lwcpss.SourceIp = "10.20.30.44";
  lwcpss.ControlProtocol = "LWCPss";
  lwcpss.FaderSourceProfileName = "";
  lwcpss.FaderSourceStatus = -1;
  lwcpss.LastSeen = At(23, 59, 59, 1'000'000);
  // clang-format off
  const std::string expected =
      R"([)" "\r\n"
      R"(  {)" "\r\n"
      R"(    "Channel": 4103,)" "\r\n"
      R"(    "AllocationKnown": false,)" "\r\n"
      R"(    "IsUsed": false,)" "\r\n"
      R"(    "SourceName": "Talkback",)" "\r\n"
      R"(    "SourceNode": "Talkback Node",)" "\r\n"
      R"(    "SourceIp": "10.20.30.43",)" "\r\n"
      R"(    "SourceHardwareId": "0x00C7",)" "\r\n"
      R"(    "OwnerToken": "",)" "\r\n"
      R"(    "OwnerIp": null,)" "\r\n"
      R"(    "OwnerElement": null,)" "\r\n"
      R"(    "ControlProtocol": null,)" "\r\n"
      R"(    "ControlChannelMatches": null,)" "\r\n"
      R"(    "FaderSourceProfileId": null,)" "\r\n"
      R"(    "FaderSourceProfileName": null,)" "\r\n"
      R"(    "FaderSourceChannel": null,)" "\r\n"
      R"(    "FaderSourceStatus": null,)" "\r\n"
      R"(    "AdvertisementType": 0,)" "\r\n"
      R"(    "LastSeen": "2025-03-14T09:26:52.0000001+00:00")" "\r\n"
      R"(  },)" "\r\n"
      R"(  {)" "\r\n"
      R"(    "Channel": 4104,)" "\r\n"
      R"(    "AllocationKnown": true,)" "\r\n"
      R"(    "IsUsed": true,)" "\r\n"
      R"(    "SourceName": "A\u0022B\\C\u003CD\u003EE\u0026F\u0027G\u002BH\u0060I/J\tK\u00E9L\uD83D\uDE00",)" "\r\n"
      R"(    "SourceNode": "",)" "\r\n"
      R"(    "SourceIp": "10.20.30.44",)" "\r\n"
      R"(    "SourceHardwareId": "0x00C8",)" "\r\n"
      R"(    "OwnerToken": "00001E63:00010A14",)" "\r\n"
      R"(    "OwnerIp": "10.20.30.99",)" "\r\n"
      R"(    "OwnerElement": 2,)" "\r\n"
      R"(    "ControlProtocol": "LWCPss",)" "\r\n"
      R"(    "ControlChannelMatches": null,)" "\r\n"
      R"(    "FaderSourceProfileId": null,)" "\r\n"
      R"(    "FaderSourceProfileName": "",)" "\r\n"
      R"(    "FaderSourceChannel": null,)" "\r\n"
      R"(    "FaderSourceStatus": -1,)" "\r\n"
      R"(    "AdvertisementType": 3,)" "\r\n"
      R"(    "LastSeen": "2025-03-14T23:59:59.1+00:00")" "\r\n"
      R"(  })" "\r\n"
      R"(])";
  // clang-format on
  EXPECT_EQ(UsageRenderer::Render(std::vector{TalkbackRow(), lwcpss}, true),
            expected);
}

TEST(UsageJsonContextTest, WritesFalseMatchAsFalse) {
  // A false match must not be confused with an absent one: false is written as false, and only an
  // absent value is null.
  ChannelUsage row = UsedRow();
  row.ControlChannelMatches = false;
  const std::string text = UsageRenderer::Render(std::vector{row}, true);
  // The search includes the CRLF and the indent, so it matches only a whole property line and not
  // a substring of another value.
  EXPECT_NE(text.find("\r\n    \"ControlChannelMatches\": false,\r\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
