/*
 * Checks that RawCaptureJsonContext::Encode writes a RawPacketCapture as one compact JSON line
 * with a fixed property order, by comparing whole lines or substrings. Every line goes through the
 * Line helper, which encodes and then checks each byte, so each test also proves the line holds no
 * control or non-ASCII bytes. The cases cover the shared worked example, the element serializers
 * on one reused writer, empty and short datagrams with null optionals, the largest numeric values,
 * escaping of every text, and the deepest nesting.
 */
#include "capture/raw_capture_json_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testing/capture_example.h"

namespace Varnel::Livewire::Pellicor {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Shared received time from the example fixture; it has a fractional second, which the expected
// lines write as ".125", unlike the whole_second time further down.
constexpr UtcTime kReceived = testing::kExampleReceived;

// The line as text, checked to be one line of printable ASCII.
std::string Line(const RawPacketCapture& capture) {
  std::string line = RawCaptureJsonContext::Encode(capture);
  for (char c : line) {
    // EXPECT rather than ASSERT, so every offending byte is reported with its value and the full
    // line; int(c) shows the byte's numeric value instead of printing the raw character.
    EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << int(c) << " in " << line;
  }
  return line;
}

// The fields are set by hand to what the codec makes of the example datagram, and the expected
// text comes from the fixture, so the recorder test can compare against the very same line.
TEST(RawCaptureJsonContextTest, WritesTheWorkedExampleByteForByte) {
  RawPacketCapture capture;
  capture.ReceivedAt = kReceived;
  capture.RemoteIp = "192.0.2.10";
  capture.RemotePort = 4001;
  // The length has to agree with the texts: 45 bytes give 90 hex digits in DatagramHex, and
  // HeaderHex is the first 16 of those bytes as 32 digits.
  capture.DatagramLength = 45;
  capture.HeaderHex = "030002070000002A0000000000000000";
  capture.DatagramHex =
      "030002070000002A00000000000000004144565407025445524D0600"
      "10485749440803E8494E495001C000020A";
  capture.DatagramBase64 =
      "AwACBwAAACoAAAAAAAAAAEFEVlQHAlRFUk0GABBIV0lECAPoSU5JUAH"
      "AAAIK";
  capture.Parsed = true;
  capture.MessageSequence = 42;
  capture.AdvertisementType = 2;
  // A device with an empty NodeName; Sources and Allocations stay empty but must still appear as
  // [].
  capture.Devices = {{"192.0.2.10", 1000, 4000, "", kReceived}};
  capture.Sources = {};
  capture.Allocations = {};
  capture.Fields = testing::ExampleFields();

  EXPECT_EQ(Line(capture), testing::kExampleLine);
}

TEST(RawCaptureJsonContextTest, WritesAllocationAndSourceElements) {
  // The compact layout writes no white space between tokens. One writer serves all three calls,
  // and the expectations show that each Finish yields only what was written since the previous
  // Finish.
  json::JsonWriter writer(json::Layout::kCompact);
  RawCaptureJsonContext::AllocationObservationSerializeHandler(
      writer, AllocationObservation{
                  101, 1000, OwnerToken{0x00000232, 0x0002C000}, 3, kReceived});
  EXPECT_EQ(
      writer.Finish(),
      R"({"Channel":101,"SourceHardwareId":1000,"Owner":{"Word1":562,"Word2":180224},"AdvertisementType":3,"LastSeen":"2025-06-01T12:30:45.125+00:00"})");

  RawCaptureJsonContext::AllocationObservationSerializeHandler(
      writer, AllocationObservation{7, 1, OwnerToken{}, 4, kReceived});
  EXPECT_EQ(
      writer.Finish(),
      R"({"Channel":7,"SourceHardwareId":1,"Owner":{"Word1":0,"Word2":0},"AdvertisementType":4,"LastSeen":"2025-06-01T12:30:45.125+00:00"})");

  RawCaptureJsonContext::RawSourceIdentitySerializeHandler(
      writer, RawSourceIdentity{101, "Mic 3", "Studio A", "192.0.2.10", 1000,
                                kReceived});
  EXPECT_EQ(
      writer.Finish(),
      R"({"Channel":101,"Name":"Mic 3","NodeName":"Studio A","SourceAddress":"192.0.2.10","SourceHardwareId":1000,"LastSeen":"2025-06-01T12:30:45.125+00:00"})");
}

// An empty datagram and a short one still write every property; nothing but
// the two optional numbers is ever null, and a whole second has no fraction.
TEST(RawCaptureJsonContextTest, WritesEveryPropertyOfShortDatagrams) {
  // Built from whole seconds only, so ReceivedAt is written without a fractional part but still
  // with its "+00:00" offset.
  const UtcTime whole_second = UtcTime(
      std::chrono::sys_days(std::chrono::year(2025) / std::chrono::June / 1) +
      hours(12) + minutes(30) + seconds(45));
  // Left at its defaults: zero length, empty texts, Parsed false, both optionals unset so they
  // become null, and every array empty.
  RawPacketCapture empty;
  empty.ReceivedAt = whole_second;
  empty.RemoteIp = "10.0.0.7";
  empty.RemotePort = 65535;
  EXPECT_EQ(
      Line(empty),
      R"({"ReceivedAt":"2025-06-01T12:30:45+00:00","RemoteIp":"10.0.0.7","RemotePort":65535,"DatagramLength":0,"HeaderHex":"","DatagramHex":"","DatagramBase64":"","Parsed":false,"MessageSequence":null,"AdvertisementType":null,"Devices":[],"Sources":[],"Allocations":[],"Fields":[]})");

  // Eight bytes carry a message sequence, so only MessageSequence is set and AdvertisementType
  // stays null.
  RawPacketCapture eight_bytes;
  eight_bytes.ReceivedAt = whole_second;
  eight_bytes.RemoteIp = "10.0.0.7";
  eight_bytes.RemotePort = 4001;
  eight_bytes.DatagramLength = 8;
  eight_bytes.HeaderHex = "0300020700000001";
  eight_bytes.DatagramHex = "0300020700000001";
  // Eight bytes make two full three-byte groups plus two bytes, which gives 12 Base64 characters
  // with one "=" pad.
  eight_bytes.DatagramBase64 = "AwACBwAAAAE=";
  eight_bytes.MessageSequence = 1;
  EXPECT_EQ(
      Line(eight_bytes),
      R"({"ReceivedAt":"2025-06-01T12:30:45+00:00","RemoteIp":"10.0.0.7","RemotePort":4001,"DatagramLength":8,"HeaderHex":"0300020700000001","DatagramHex":"0300020700000001","DatagramBase64":"AwACBwAAAAE=","Parsed":false,"MessageSequence":1,"AdvertisementType":null,"Devices":[],"Sources":[],"Allocations":[],"Fields":[]})");
}

// Every number sits at the top of its type's range, and the substring checks prove each one is
// written as full decimal. This includes the uint8_t AdvertisementType and Type, which come out as
// 255 rather than as a character.
TEST(RawCaptureJsonContextTest, WritesTheLargestValuesInFull) {
  RawPacketCapture capture;
  capture.ReceivedAt = kReceived;
  capture.RemoteIp = "255.255.255.255";
  capture.RemotePort = 65535;
  capture.DatagramLength = 65535;
  capture.Parsed = true;
  capture.MessageSequence = 4294967295u;
  capture.AdvertisementType = 255;
  capture.Devices = {{"1.2.3.4", 65535, 65535, "n", kReceived}};
  capture.Sources = {{4294967295u, "s", "n", "1.2.3.4", 65535, kReceived}};
  capture.Allocations = {{4294967295u, 65535,
                          OwnerToken{4294967295u, 4294967295u}, 255,
                          kReceived}};
  // The expected fragment pairs 255 with "Type" and 65535 with "Length".
  capture.Fields = {RawFieldCapture{
      "ABCD", "41424344", 255, 65535, "", "", std::nullopt, {}}};
  const std::string line = Line(capture);
  for (
      const char* expected : {
          R"("RemotePort":65535,"DatagramLength":65535,)",
          R"("MessageSequence":4294967295,"AdvertisementType":255,)",
          R"("HardwareId":65535,"RequestPort":65535,)",
          R"({"Channel":4294967295,"Name":"s",)",
          R"("SourceHardwareId":65535,"LastSeen")",
          R"({"Channel":4294967295,"SourceHardwareId":65535,"Owner":{"Word1":4294967295,"Word2":4294967295},"AdvertisementType":255,)",
          R"("Type":255,"Length":65535,)",
      }) {
    // Each fragment also fixes the order of the adjacent properties it spans.
    EXPECT_NE(line.find(expected), std::string::npos) << expected;
  }
}

// Whatever the texts hold, the line stays one line of printable ASCII: every
// text goes through the escaping, only the date-times keep their "+".
TEST(RawCaptureJsonContextTest, EscapesEveryText) {
  using namespace std::string_literals;
  RawPacketCapture capture;
  capture.ReceivedAt = kReceived;
  capture.RemoteIp = "192.0.2.10";
  capture.DatagramBase64 = "+/9=";
  capture.Devices = {{"192.0.2.10", 1, 4000, "Node\r\n\"1\"", kReceived}};
  capture.Sources = {{5, "Mic\t<1> & 'B' `x`", "Caf\xC3\xA9 \\ \xE2\x80\xA6",
                      "192.0.2.10", 1, kReceived}};
  capture.Fields = {
      RawFieldCapture{"a\"+\\", "61222B5C", 3, 5, "", "", "A\0B\x0B\x7F"s, {}}};
  const std::string line = Line(capture);
  for (const char* expected : {
           R"("DatagramBase64":"\u002B/9=")",
           R"("NodeName":"Node\r\n\u00221\u0022")",
           R"("Name":"Mic\t\u003C1\u003E \u0026 \u0027B\u0027 \u0060x\u0060")",
           R"("NodeName":"Caf\u00E9 \\ \u2026")",
           R"("Tag":"a\u0022\u002B\\")",
           R"("Decoded":"A\u0000B\u000B\u007F")",
           R"("LastSeen":"2025-06-01T12:30:45.125+00:00")",
       }) {
    EXPECT_NE(line.find(expected), std::string::npos) << expected;
  }
}

// The deepest line the field decoder admits: the line's object, the Fields
// array, then nine levels of a field object and its Children array.
TEST(RawCaptureJsonContextTest, WritesTheDeepestNesting) {
  // Innermost field with empty Children; the eight wraps below give nine field levels in all.
  RawFieldCapture field =
      RawFieldCapture{"DEEP", "44454550", 6, 0, "", "", std::nullopt, {}};
  for (int level = 0; level < 8; ++level) {
    field = RawFieldCapture{"DEEP", "44454550",   6,      0, "",
                            "",     std::nullopt, {field}};
  }
  RawPacketCapture capture;
  capture.ReceivedAt = kReceived;
  capture.Fields = {field};
  const std::string line = Line(capture);

  // Tracks bracket depth outside string literals, so brackets inside texts are not counted.
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so an escaped quote does not end the string.
        ++i;
      }
      if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  // 20 levels: 1 for the line object, 1 for Fields, and 9 times 2 for each field object and its
  // Children array.
  EXPECT_EQ(deepest, 20);
  EXPECT_EQ(depth, 0);
  // After the innermost empty Children, 19 closers follow: 9 field objects, the 8 Children arrays
  // between them, the Fields array and the line object.
  EXPECT_TRUE(line.ends_with(R"("Children":[]}]}]}]}]}]}]}]}]}]})")) << line;
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
