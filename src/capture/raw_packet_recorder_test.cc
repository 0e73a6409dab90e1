/*
 * Tests RawPacketRecorder against a fake file system. The cases cover the end-to-end worked
 * example from codec to file, how CreateCapture dumps bytes and copies records, and the
 * depth-first advertisement-type search. Others cover path resolution and the open state,
 * appending after existing content, cancellation before and during a write, a failing write and a
 * failing open. The helpers build ADVT and container fields and counting byte patterns whose hex
 * is easy to predict.
 */
#include "capture/raw_packet_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "advd/advd_parser.h"
#include "common/failures.h"
#include "testing/capture_example.h"
#include "testing/fake_file.h"

namespace Varnel::Livewire::Pellicor {
namespace {

constexpr UtcTime kReceived = testing::kExampleReceived;
const Ipv4Endpoint kSender{Ipv4Address::FromBytes(192, 0, 2, 10), 4001};

using testing::kExampleDatagram;
using testing::kExampleLine;

// Type is 6 when the field has children and 7 otherwise; the tag parameter lets callers build
// containers or wrongly cased tags.
RawFieldCapture Advt(std::optional<std::string> decoded,
                     std::vector<RawFieldCapture> children = {},
                     std::string tag = "ADVT") {
  RawFieldCapture field;
  field.Tag = std::move(tag);
  field.Type = children.empty() ? 7 : 6;
  field.Decoded = std::move(decoded);
  field.Children = std::move(children);
  return field;
}

// A "TERM" field without decoded text, so only its children can supply a type.
RawFieldCapture Container(std::vector<RawFieldCapture> children) {
  return Advt(std::nullopt, std::move(children), "TERM");
}

// Byte i holds i, so the hex is predictable; for example, 100 bytes end in 0x62 0x63, that is 98
// and 99.
std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(i);
  }
  return bytes;
}

// No records and Parsed false, so only the byte dumps and the sequence depend on the datagram.
RawPacketCapture CaptureOf(std::span<const uint8_t> datagram) {
  return RawPacketRecorder::CreateCapture(kReceived, kSender, datagram, false,
                                          {}, {}, {}, {});
}

// The whole road of one datagram: decoded by the codec, written through the
// recorder, as the worked example shows it.
TEST(RawPacketRecorderTest, WritesTheWorkedExampleFromItsBytes) {
  // The fake resolves relative paths against "/fake/cwd", as the Contents paths show.
  testing::FakeFileSystem files;
  RawPacketRecorder recorder(files, "capture.jsonl");
  AdvdParser parser;
  std::vector<DeviceIdentity> devices;
  std::vector<SourceIdentity> sources;
  std::vector<AllocationObservation> allocations;
  // TryParse fills the three vectors, and its result is recorded as Parsed.
  bool parsed = parser.TryParse(kExampleDatagram, kReceived, devices, sources,
                                allocations);

  // InspectFields supplies the field tree; the final {} is a default stop_token, which can never
  // be stopped.
  recorder.WriteAsync(kReceived, kSender, kExampleDatagram, parsed, devices,
                      sources, allocations,
                      parser.InspectFields(kExampleDatagram), {});

  // Exactly one line followed by a newline.
  EXPECT_EQ(files.Contents("/fake/cwd/capture.jsonl"),
            std::string(kExampleLine) + "\n");
}

TEST(RawPacketRecorderTest, CreateCaptureDumpsTheBytes) {
  struct Case {
    size_t size;
    std::string header_hex;
    std::string datagram_hex;
    std::string base64;
    std::optional<uint32_t> sequence;
  };
  // 0 bytes give all empty; 7 is one short of a sequence; 8 gives 0x04050607 from bytes 4 to 7; 10
  // shows that later bytes leave the sequence unchanged. The Base64 pads are "==", "=" and "=="
  // for 7, 8 and 10 bytes.
  const Case cases[] = {
      {0, "", "", "", std::nullopt},
      {7, "00010203040506", "00010203040506", "AAECAwQFBg==", std::nullopt},
      {8, "0001020304050607", "0001020304050607", "AAECAwQFBgc=", 0x04050607},
      {10, "00010203040506070809", "00010203040506070809",
       "AAECAwQFBgcICQ==", 0x04050607},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> datagram = Counting(c.size);
    RawPacketCapture capture = CaptureOf(datagram);
    EXPECT_EQ(capture.DatagramLength, static_cast<int32_t>(c.size));
    EXPECT_EQ(capture.HeaderHex, c.header_hex) << c.size;
    EXPECT_EQ(capture.DatagramHex, c.datagram_hex) << c.size;
    EXPECT_EQ(capture.DatagramBase64, c.base64) << c.size;
    EXPECT_EQ(capture.MessageSequence, c.sequence) << c.size;
    // With no allocations and no fields, no type can be found.
    EXPECT_EQ(capture.AdvertisementType, std::nullopt) << c.size;
    EXPECT_EQ(capture.RemoteIp, "192.0.2.10");
    EXPECT_EQ(capture.RemotePort, 4001);
    EXPECT_TRUE(capture.Devices.empty() && capture.Sources.empty() &&
                capture.Allocations.empty() && capture.Fields.empty());
  }

  // 100 bytes: the header stops at 16 bytes (32 digits), while the full hex has 200 digits.
  RawPacketCapture hundred = CaptureOf(Counting(100));
  EXPECT_EQ(hundred.HeaderHex, "000102030405060708090A0B0C0D0E0F");
  EXPECT_EQ(hundred.DatagramHex.size(), 200u);
  EXPECT_TRUE(hundred.DatagramHex.starts_with(hundred.HeaderHex));
  EXPECT_TRUE(hundred.DatagramHex.ends_with("6263"));
}

TEST(RawPacketRecorderTest, CreateCaptureCopiesTheDecodedRecords) {
  const UtcTime seen = kReceived;
  const DeviceIdentity device{Ipv4Address::FromBytes(10, 0, 20, 3), 513, 4005,
                              "Node", seen};
  const SourceIdentity source{
      4101, "Mic", "Node", Ipv4Address::FromBytes(10, 0, 20, 3), 513, seen};
  const AllocationObservation allocation{4101, 513, OwnerToken{1, 2}, 3, seen};
  const std::vector<RawFieldCapture> fields = {Advt("2")};

  // The vectors convert to the spans CreateCapture takes.
  RawPacketCapture capture = RawPacketRecorder::CreateCapture(
      seen, kSender, kExampleDatagram, true, std::vector{device},
      std::vector{source}, std::vector{allocation}, fields);

  EXPECT_TRUE(capture.Parsed);
  EXPECT_EQ(
      capture.Devices,
      (std::vector<RawDeviceIdentity>{{"10.0.20.3", 513, 4005, "Node", seen}}));
  EXPECT_EQ(capture.Sources,
            (std::vector<RawSourceIdentity>{
                {4101, "Mic", "Node", "10.0.20.3", 513, seen}}));
  EXPECT_EQ(capture.Allocations, std::vector{allocation});
  EXPECT_EQ(capture.Fields, fields);
  // The first allocation decides, whatever the fields say.
  EXPECT_EQ(capture.AdvertisementType, 3);
}

TEST(RawPacketRecorderTest, FindAdvertisementTypeSearchesDepthFirst) {
  struct Case {
    const char* name;
    std::vector<RawFieldCapture> fields;
    std::optional<uint8_t> expected;
  };
  // The search accepts any value from 0 to 255, including ones the decoder refuses. Surrounding
  // white space and a plus sign parse, while hex, fractions and negatives do not.
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"top level", {Advt("2")}, 2},
      {"type the decoder refuses", {Advt("5")}, 5},
      {"largest", {Advt("255")}, 255},
      {"white space and sign", {Advt(" +7 ")}, 7},
      {"above 255", {Advt("256")}, std::nullopt},
      {"hexadecimal", {Advt("0x10")}, std::nullopt},
      {"fraction", {Advt("1.5")}, std::nullopt},
      {"negative", {Advt("-1")}, std::nullopt},
      {"no decoded text", {Advt(std::nullopt)}, std::nullopt},
      {"tag compared exactly", {Advt("2", {}, "advt")}, std::nullopt},
      {"inside a container", {Container({Advt("4")})}, 4},
      {"pre-order before a later field",
       {Container({Advt("4")}), Advt("2")},
       4},
      {"unreadable passed over", {Advt("x"), Advt("3")}, 3},
      {"search goes on below an unreadable one",
       {Advt("x", {Advt("6")}), Advt("3")},
       6},
      {"deep", {Container({Container({Container({Advt("9")})})})}, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RawPacketRecorder::FindAdvertisementType(c.fields), c.expected)
        << c.name;
  }
}

// "./caps/../caps" must collapse against the fake's "/home/op" working directory.
TEST(RawPacketRecorderTest, ResolvesThePathAndKeepsTheFileOpen) {
  testing::FakeFileSystem files("/home/op");
  RawPacketRecorder recorder(files, "./caps/../caps/today.jsonl");
  EXPECT_EQ(recorder.Path(), "/home/op/caps/today.jsonl");
  EXPECT_TRUE(files.IsOpen("/home/op/caps/today.jsonl"));
  recorder.DisposeAsync();
  EXPECT_FALSE(files.IsOpen("/home/op/caps/today.jsonl"));
}

TEST(RawPacketRecorderTest, AppendsOneLinePerDatagramAfterTheLastByte) {
  testing::FakeFileSystem files;
  const std::string path = "/fake/cwd/c.jsonl";
  // The earlier content has no final newline, and the recorder adds no separator, so its first
  // line joins that text.
  files.SetContents(path, "earlier run, no line end");
  RawPacketRecorder recorder(files, "c.jsonl");

  const std::vector<uint8_t> first = {0x01};
  const std::vector<uint8_t> second = {};
  // A one-byte and an empty datagram each still produce a full line.
  recorder.WriteAsync(kReceived, kSender, first, false, {}, {}, {}, {}, {});
  recorder.WriteAsync(kReceived, kSender, second, false, {}, {}, {}, {}, {});

  std::vector<std::string> lines = files.Lines(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("earlier run, no line end{\"ReceivedAt\""));
  EXPECT_NE(lines[0].find(R"("DatagramLength":1,)"), std::string::npos);
  EXPECT_NE(lines[1].find(R"("DatagramLength":0,)"), std::string::npos);
  EXPECT_TRUE(files.Contents(path).ends_with("}\n"));
  // Line ends are "\n" only, with no "\r".
  EXPECT_EQ(files.Contents(path).find('\r'), std::string::npos);
}

TEST(RawPacketRecorderTest, CancellationBeforeTheWriteLeavesNothing) {
  testing::FakeFileSystem files;
  RawPacketRecorder recorder(files, "c.jsonl");
  std::stop_source stop;
  // The stop is requested before the call, so the write must throw without touching the file.
  stop.request_stop();
  EXPECT_THROW(recorder.WriteAsync(kReceived, kSender, kExampleDatagram, false,
                                   {}, {}, {}, {}, stop.get_token()),
               OperationCancelled);
  EXPECT_EQ(files.Contents("/fake/cwd/c.jsonl"), "");
}

// The run's token reaches the file, so a stop ends a write that waits for a
// reader.
TEST(RawPacketRecorderTest, StopEndsAWriteThatWaits) {
  testing::FakeFileSystem files;
  RawPacketRecorder recorder(files, "c.jsonl");
  // The first write completes under a default token and gives the file one full line.
  recorder.WriteAsync(kReceived, kSender, kExampleDatagram, false, {}, {}, {},
                      {}, {});
  // Later writes wait until stopped; the 50 ms delay gives the second write time to start waiting
  // before the stop arrives.
  files.StallWrites();
  std::stop_source stop;
  // The jthread joins when it goes out of scope at the end of the test.
  std::jthread interrupt([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
  });
  EXPECT_THROW(recorder.WriteAsync(kReceived, kSender, kExampleDatagram, false,
                                   {}, {}, {}, {}, stop.get_token()),
               OperationCancelled);
  // Only the first line remains: the stopped write left nothing of its line.
  EXPECT_EQ(files.Lines("/fake/cwd/c.jsonl").size(), 1u);
}

TEST(RawPacketRecorderTest, FailedWriteKeepsEarlierLinesAndPropagates) {
  testing::FakeFileSystem files;
  RawPacketRecorder recorder(files, "c.jsonl");
  // One write succeeds, and the next fails with this message.
  files.FailWritesAfter(1, "/fake/cwd/c.jsonl: No space left on device");

  recorder.WriteAsync(kReceived, kSender, kExampleDatagram, false, {}, {}, {},
                      {}, {});
  try {
    recorder.WriteAsync(kReceived, kSender, kExampleDatagram, false, {}, {}, {},
                        {}, {});
    FAIL() << "the second write should fail";
  } catch (const FileError& error) {
    // The FileError message passes through WriteAsync unchanged.
    EXPECT_STREQ(error.what(), "/fake/cwd/c.jsonl: No space left on device");
  }
  // The earlier line stays complete, including its newline.
  EXPECT_EQ(files.Lines("/fake/cwd/c.jsonl").size(), 1u);
  EXPECT_TRUE(files.Contents("/fake/cwd/c.jsonl").ends_with("}\n"));
}

TEST(RawPacketRecorderTest, OpenFailureLeavesTheConstructor) {
  testing::FakeFileSystem files;
  files.FailNextOpen("/fake/cwd/d: Is a directory");
  // The temporary is built only so the open failure can escape its constructor.
  EXPECT_THROW(RawPacketRecorder(files, "d"), FileError);
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
