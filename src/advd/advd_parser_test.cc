/*
 * Exercises AdvdParser's decoding of advertisement datagrams: a 16-byte header followed by a
 * sequence of tagged fields, each a 4-byte tag, a 1-byte type and a value whose size the type
 * fixes or a 2-byte length gives, with type-6 values holding further fields. Small helpers build
 * datagrams from uppercase hex text. The tests then go up in layers: TryParseFields with its depth
 * and count limits, Find and the typed Try readers on one level, TryParse turning a whole datagram
 * into device, source and allocation records, and InspectFields with ReadMessageSequence
 * projecting fields for the capture. Parse seeds every output with a stale record, so each
 * expectation of an exact list also checks what TryParse leaves in the caller's lists.
 */
#include "advd/advd_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/capture_example.h"

namespace Varnel::Livewire::Pellicor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Field = AdvdParser::Field;

// Hex digits with optional spaces; anything else is a mistake in the test.
std::vector<uint8_t> Bytes(std::string_view hex) {
  // Collects only whole bytes; a digit is not stored here until its partner has been read.
  std::vector<uint8_t> bytes;
  // -1 means no half byte is pending; otherwise it holds the first digit of the current pair.
  int high = -1;
  for (const char c : hex) {
    int digit = -1;
    // Only decimal digits and uppercase A to F set a digit, so lowercase hex such as "ab" falls
    // through to the failure below.
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    }
    if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    // Spaces are skipped anywhere, even between the two digits of one byte, so "4 1" still gives
    // 0x41.
    if (c == ' ') {
      continue;
    }
    // Any other character fails the current test and returns no bytes at all, not the bytes read
    // so far.
    if (digit < 0) {
      ADD_FAILURE() << "not a hex digit: '" << c << "' in " << hex;
      return {};
    }
    if (high < 0) {
      high = digit;
    } else {
      // The first digit is the high half: "3E" gives 3 * 16 + 14 = 62.
      bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  // A trailing lone digit is dropped from the result; this check reports it in the failing test.
  EXPECT_EQ(high, -1) << "odd number of digits in " << hex;
  return bytes;
}

// Concatenates several hex pieces, so tests can join named fields such as kNineNested with literal
// ones.
std::vector<uint8_t> Bytes(std::initializer_list<std::string_view> parts) {
  std::vector<uint8_t> bytes;
  for (const std::string_view part : parts) {
    const std::vector<uint8_t> more = Bytes(part);
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  return bytes;
}

// Appends times copies of one decoded piece; a times of zero or less gives an empty vector.
std::vector<uint8_t> Repeat(std::string_view hex, int times) {
  const std::vector<uint8_t> one = Bytes(hex);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < times; ++i) {
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

// A header TryParse accepts: AppliesTheHeaderRule shows byte 0 must be 03, byte 2 02 and byte 3
// 07, while byte 1 and bytes 4 to 15 may be anything; ReadMessageSequence reads bytes 4 to 7, here
// zero.
constexpr std::string_view kHeader = "03000207 00000000 00000000 00000000";

// A header followed by the given fields.
std::vector<uint8_t> Datagram(std::initializer_list<std::string_view> fields) {
  // The header comes first, so every field starts 16 bytes later in the datagram than in its own
  // hex.
  std::vector<uint8_t> bytes = Bytes(kHeader);
  for (const std::string_view part : fields) {
    const std::vector<uint8_t> more = Bytes(part);
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  return bytes;
}

// ADVT is a type-7 field with a one-byte value that selects the advertisement kind; TryParse
// accepts only 1 to 4, and the refusal tests reject 0, 5 and 255.
constexpr std::string_view kAdvt1 = "41445654 07 01";
constexpr std::string_view kAdvt2 = "41445654 07 02";
constexpr std::string_view kAdvt3 = "41445654 07 03";
constexpr std::string_view kAdvt4 = "41445654 07 04";
// TERM { HWID 1000, INIP 192.0.2.10 }
constexpr std::string_view kTermMinimal =
    "5445524D 06 0010 48574944 08 03E8 494E4950 01 C000020A";
// TERM { HWID 1000, INIP 192.0.2.10, UDPC 4001, ATRN "Studio A" }
constexpr std::string_view kTermFull =
    "5445524D 06 0026 48574944 08 03E8 494E4950 01 C000020A 55445043 08 0FA1 "
    "4154524E 03 0008 53747564696F2041";
// TERM { HWID 1000 }
constexpr std::string_view kTermHwidOnly = "5445524D 06 0007 48574944 08 03E8";
// S001 { PSID 101, LABL "Mic 3" }
constexpr std::string_view kSourceMic3 =
    "53303031 06 0015 50534944 01 00000065 4C41424C 03 0005 4D69632033";
// S002 { PSID 102, PSNM "Piano" }
constexpr std::string_view kSourcePiano =
    "53303032 06 0015 50534944 01 00000066 50534E4D 03 0005 5069616E6F";
// S001 { PSID 101, BUSY 00000232:0002C000 }
constexpr std::string_view kAllocationUsed =
    "53303031 06 0016 50534944 01 00000065 42555359 09 00000232 0002C000";
// S002 { PSID 102, BUSY 00000000:00000000 }
constexpr std::string_view kAllocationFree =
    "53303032 06 0016 50534944 01 00000066 42555359 09 00000000 00000000";

// Eight containers, each inside the one before; the innermost is empty, so
// its content is a sequence on level 8.
constexpr std::string_view kEightNested =
    "4E455354 06 0031 4E455354 06 002A 4E455354 06 0023 4E455354 06 001C "
    "4E455354 06 0015 4E455354 06 000E 4E455354 06 0007 4E455354 06 0000";
// Nine of them: the innermost content is on level 9.
constexpr std::string_view kNineNested =
    "4E455354 06 0038 4E455354 06 0031 4E455354 06 002A 4E455354 06 0023 "
    "4E455354 06 001C 4E455354 06 0015 4E455354 06 000E 4E455354 06 0007 "
    "4E455354 06 0000";

// Every record TryParse builds carries this receive time, and record equality includes it.
constexpr UtcTime kReceived = testing::kExampleReceived;
// The address held by INIP in kTermMinimal and kTermFull; device and source records expect it as
// their address.
const Ipv4Address kDeviceAddress = Ipv4Address::FromBytes(192, 0, 2, 10);

// Gathers TryParse's return value and its three output lists so a test can check them together.
struct ParseResult {
  bool ok = false;
  std::vector<DeviceIdentity> devices;
  std::vector<SourceIdentity> sources;
  std::vector<AllocationObservation> allocations;
};

// Runs TryParse with outputs that hold stale records, as a reused set would.
ParseResult Parse(const std::vector<uint8_t>& datagram) {
  // The tests expect these default records gone after success and after refusal alike, which shows
  // TryParse replaces its outputs rather than appending to them.
  ParseResult result;
  result.devices.push_back(DeviceIdentity{});
  result.sources.push_back(SourceIdentity{});
  result.allocations.push_back(AllocationObservation{});
  // A new parser for each call, so no parser state carries from one datagram to the next in these
  // tests.
  result.ok = AdvdParser().TryParse(datagram, kReceived, result.devices,
                                    result.sources, result.allocations);
  return result;
}

// Parses bytes as a top-level sequence, level 0 with a count starting at zero, and keeps only
// whether it decoded.
bool FieldsDecode(const std::vector<uint8_t>& bytes) {
  int32_t count = 0;
  FieldList fields;
  return AdvdParser::TryParseFields(0, count, bytes, fields);
}

// ---------------------------------------------------------------------------
// Tagged fields

struct SequenceCase {
  const char* name;
  std::string_view hex;
  bool decodes;
};

TEST(AdvdParserFieldsTest, AcceptsOnlyExactValidSequences) {
  // Value sizes these cases bear out: types 0 and 7 take one byte, 8 two, 1 four and 9 eight;
  // types 3 and 6 take a two-byte big-endian length and that many bytes, and a type-6 value is
  // itself parsed as fields.
  const SequenceCase cases[] = {
      {"empty", "", true},
      {"type 0", "41414141 00 05", true},
      {"type 1", "41414141 01 01020304", true},
      {"type 3", "41414141 03 0002 4142", true},
      {"type 3 of length 0", "41414141 03 0000", true},
      {"type 6 of length 0", "41414141 06 0000", true},
      {"type 7", "41414141 07 FF", true},
      {"type 8", "41414141 08 1234", true},
      {"type 9", "41414141 09 0102030405060708", true},
      {"1 stray byte", "41", false},
      {"4 stray bytes", "41414141", false},
      {"2 bytes after a field", "41414141 07 01 4141", false},
      {"4 bytes after a field", "41414141 07 01 41414141", false},
      {"type 2", "41414141 02 01", false},
      {"type 4", "41414141 04 01", false},
      {"type 5", "41414141 05 01", false},
      {"type 10", "41414141 0A 01", false},
      {"type 255", "41414141 FF 01", false},
      {"type 1 value cut short", "41414141 01 010203", false},
      {"type 9 value cut short", "41414141 09 01020304050607", false},
      {"type 3 without its length", "41414141 03", false},
      {"type 3 with half a length", "41414141 03 00", false},
      {"type 6 without its length", "41414141 06", false},
      {"type 3 length past the end", "41414141 03 0003 4142", false},
      {"type 3 length 65535 past the end", "41414141 03 FFFF 4142", false},
      {"container length past the end", "41414141 06 0008 42424242 07 01",
       false},
      {"type 2 inside a container", "41414141 06 0006 42424242 02 01", false},
      {"stray byte inside a container", "41414141 06 0007 42424242 07 01 00",
       false},
      {"child running past its container",
       "41414141 06 0006 42424242 08 0102 43434343 07 01", false},
  };
  // Decoding succeeds only when the bytes split exactly into fields of known types, with nothing
  // left over at any level.
  for (const SequenceCase& c : cases) {
    EXPECT_EQ(FieldsDecode(Bytes(c.hex)), c.decodes) << c.name;
  }
}

TEST(AdvdParserFieldsTest, DecodesTagTypeValueAndChildren) {
  // ADVT=1, TERM { HWID 1000, NAME "" }, a field with tag bytes 41 42 01 43.
  const std::vector<uint8_t> bytes = Bytes(
      "41445654 07 01 5445524D 06 000E 48574944 08 03E8 4E414D45 03 0000 "
      "41420143 01 0A0B0C0D");
  // Children count too, so count ends at 5: ADVT, TERM, HWID, NAME and the last field.
  int32_t count = 0;
  FieldList fields;
  ASSERT_TRUE(AdvdParser::TryParseFields(0, count, bytes, fields));
  EXPECT_EQ(count, 5);
  // Only three fields on the top level; HWID and NAME are reached through TERM's Children.
  ASSERT_EQ(fields.size(), 3u);

  EXPECT_EQ(fields[0].Tag(), "ADVT");
  EXPECT_EQ(fields[0].TagHex(), "41445654");
  EXPECT_EQ(fields[0].Type(), 7);
  EXPECT_THAT(fields[0].Value(), ElementsAre(0x01));
  EXPECT_THAT(fields[0].Children(), IsEmpty());

  EXPECT_EQ(fields[1].Tag(), "TERM");
  EXPECT_EQ(fields[1].Type(), 6);
  // A container's Value is its raw content, the 0x000E = 14 bytes of its two children: HWID takes
  // 4 + 1 + 2 = 7 and the empty NAME 4 + 1 + 2 = 7.
  EXPECT_EQ(
      std::vector<uint8_t>(fields[1].Value().begin(), fields[1].Value().end()),
      Bytes("48574944 08 03E8 4E414D45 03 0000"));
  const auto children = fields[1].Children();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].Tag(), "HWID");
  EXPECT_THAT(children[0].Value(), ElementsAre(0x03, 0xE8));
  EXPECT_EQ(children[1].Tag(), "NAME");
  EXPECT_EQ(children[1].Type(), 3);
  EXPECT_THAT(children[1].Value(), IsEmpty());

  // A tag holding a byte outside printable text, here 01, has no Tag string, but TagHex still
  // shows all four bytes.
  EXPECT_EQ(fields[2].Tag(), std::nullopt);
  EXPECT_EQ(fields[2].TagHex(), "41420143");
  EXPECT_THAT(fields[2].Value(), ElementsAre(0x0A, 0x0B, 0x0C, 0x0D));
}

TEST(AdvdParserFieldsTest, FieldsOwnTheirBytesAndSurviveAMove) {
  std::vector<uint8_t> bytes =
      Bytes("5445524D 06 0007 48574944 08 03E8 41445654 07 02");
  int32_t count = 0;
  FieldList decoded;
  ASSERT_TRUE(AdvdParser::TryParseFields(0, count, bytes, decoded));
  // Overwriting the input after decoding must not change what the fields read back.
  std::fill(bytes.begin(), bytes.end(), uint8_t{0xEE});
  // Moving the list must keep children and values reachable, so nothing in a Field may point into
  // the moved-from object.
  const FieldList fields = std::move(decoded);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_THAT(fields[0].Children()[0].Value(), ElementsAre(0x03, 0xE8));
  EXPECT_THAT(fields[1].Value(), ElementsAre(0x02));
  EXPECT_EQ(fields[0].Children()[0].Tag(), "HWID");
}

// Each NEST header takes 4 + 1 + 2 = 7 bytes, so the lengths grow by 7 outward: 0x0000 innermost,
// then 0x0007, 0x000E and so on up to 0x0031 = 49 for the outer of eight and 0x0038 = 56 for the
// outer of nine.
TEST(AdvdParserFieldsTest, NestsEightContainersDeepButNotNine) {
  EXPECT_TRUE(FieldsDecode(Bytes(kEightNested)));
  EXPECT_FALSE(FieldsDecode(Bytes(kNineNested)));
  // A ninth container refuses the datagram wherever it stands.
  EXPECT_FALSE(FieldsDecode(Bytes({"41414141 07 01", kNineNested})));
  EXPECT_FALSE(FieldsDecode(Bytes({kNineNested, "41414141 07 01"})));

  int32_t count = 0;
  FieldList fields;
  // Levels are absolute: level 8 may hold an empty sequence, a call at level 9 fails even with no
  // bytes, and a container found on level 8 fails because its content would be on level 9.
  EXPECT_TRUE(AdvdParser::TryParseFields(8, count, {}, fields));
  EXPECT_FALSE(AdvdParser::TryParseFields(9, count, {}, fields));
  EXPECT_FALSE(
      AdvdParser::TryParseFields(8, count, Bytes("41414141 06 0000"), fields));
  // After a failed call the output list is left empty.
  EXPECT_TRUE(fields.empty());
}

TEST(AdvdParserFieldsTest, CountsFieldsAtAllLevelsUpTo1024) {
  const std::string_view field = "41414141 07 01";
  // A container holding one field: two fields.
  const std::string_view pair = "43434343 06 0006 41414141 07 01";
  // 1024 fields is the most one sequence may hold in all; the 1025th fails.
  EXPECT_TRUE(FieldsDecode(Repeat(field, 1024)));
  EXPECT_FALSE(FieldsDecode(Repeat(field, 1025)));

  // 1022 plain fields plus a container and its child reach 1024 exactly; prepending another pair
  // makes 1026.
  std::vector<uint8_t> bytes = Repeat(field, 1022);
  const std::vector<uint8_t> nested = Bytes(pair);
  bytes.insert(bytes.end(), nested.begin(), nested.end());
  EXPECT_TRUE(FieldsDecode(bytes));  // 1024 in all
  bytes.insert(bytes.begin(), nested.begin(), nested.end());
  EXPECT_FALSE(FieldsDecode(bytes));  // 1026 in all

  // The counter is the caller's, shared across calls of one datagram.
  int32_t count = 1020;
  FieldList fields;
  // Starting from 1020, four more fields bring the shared count to 1024 and succeed; five would
  // reach 1025, fail and leave the list empty.
  EXPECT_TRUE(AdvdParser::TryParseFields(1, count, Repeat(field, 4), fields));
  EXPECT_EQ(count, 1024);
  count = 1020;
  EXPECT_FALSE(AdvdParser::TryParseFields(1, count, Repeat(field, 5), fields));
  EXPECT_TRUE(fields.empty());
}

TEST(AdvdParserFieldsTest, FindMatchesTagAndTypeAndTakesTheFirst) {
  // ADVT as type 8, ADVT=3, ADVT=4, tag 41 42 01 43 as type 7.
  const std::vector<uint8_t> bytes =
      Bytes("41445654 08 0001 41445654 07 03 41445654 07 04 41420143 07 09");
  int32_t count = 0;
  FieldList fields;
  ASSERT_TRUE(AdvdParser::TryParseFields(0, count, bytes, fields));
  // Find needs both tag and type to match: the type-8 ADVT is skipped when asking for type 7, and
  // of the two type-7 ADVTs the first, value 3, is returned.
  EXPECT_EQ(AdvdParser::Find(fields.Fields(), "ADVT", 7), &fields[1]);
  EXPECT_EQ(AdvdParser::Find(fields.Fields(), "ADVT", 8), &fields[0]);
  EXPECT_EQ(AdvdParser::Find(fields.Fields(), "ADVT", 1), nullptr);
  // Matching is case-sensitive and over all four characters, so a lowercase or three-letter tag
  // finds nothing.
  EXPECT_EQ(AdvdParser::Find(fields.Fields(), "advt", 7), nullptr);
  EXPECT_EQ(AdvdParser::Find(fields.Fields(), "ADV", 7), nullptr);
  // A tag holding a control byte is not found even when its exact four bytes are given.
  EXPECT_EQ(AdvdParser::Find(fields.Fields(),
                             std::string_view("AB\x01"
                                              "C",
                                              4),
                             7),
            nullptr);
  uint8_t value = 0;
  // TryU8 goes through the same lookup, so it reads the first type-7 ADVT and ignores the type-8
  // one before it.
  EXPECT_TRUE(AdvdParser::TryU8(fields.Fields(), "ADVT", value));
  EXPECT_EQ(value, 3);
}

TEST(AdvdParserFieldsTest, RecognisesSourceContainers) {
  const struct {
    std::string_view hex;
    bool is_source;
  } cases[] = {
      {"53303030 06 0000", true},       // S000
      {"53393939 06 0000", true},       // S999
      {"53303031 01 00000065", false},  // S001 of type 1
      {"73303031 06 0000", false},      // s001
      {"53314132 06 0000", false},      // S1A2
      {"53524331 06 0000", false},      // SRC1
      {"53303041 06 0000", false},      // S00A, the last alone no digit
      {"53313258 06 0000", false},      // S12X
      {"5330303A 06 0000", false},      // "S00:", one above '9'
      {"532F3030 06 0000", false},      // "S/00", one below '0'
      {"53303001 06 0000", false},      // S00 and a control byte
  };
  // A source container is a type-6 field whose tag is S followed by three ASCII digits; the cases
  // try each position and the characters just outside the digit range.
  for (const auto& c : cases) {
    int32_t count = 0;
    FieldList fields;
    // Every case decodes, so only IsSourceField decides the expected result.
    ASSERT_TRUE(AdvdParser::TryParseFields(0, count, Bytes(c.hex), fields));
    EXPECT_EQ(AdvdParser::IsSourceField(fields[0]), c.is_source) << c.hex;
  }
}

// One level of fields for the reader tests; the container XXXX holds a PSID
// that no reader on the top level may see.
class AdvdParserReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One level with a field for each reader and the text edge cases; the PSID sits only inside
    // XXXX, showing the readers search a single level.
    const std::vector<uint8_t> bytes = Bytes(
        "55383838 07 2A "                          // U888 = 42
        "55313631 08 1234 "                        // U161 = 0x1234
        "55333231 01 FFFFFFFE "                    // U321
        "4F574E31 09 0A000102 00030004 "           // OWN1
        "49503031 01 C0A8010A "                    // IP01 192.168.1.10
        "49503030 01 00000000 "                    // IP00 0.0.0.0
        "54585430 03 0005 4142004344 "             // TXT0 "AB" 00 "CD"
        "54585431 03 0003 004142 "                 // TXT1 00 "AB"
        "54585432 03 0003 41FF42 "                 // TXT2 "A" FF "B"
        "54585433 03 0000 "                        // TXT3 ""
        "54585434 03 0004 EFBBBF41 "               // TXT4 BOM "A"
        "58585858 06 0009 50534944 01 00000065");  // XXXX { PSID 101 }
    int32_t count = 0;
    // A decoding failure stops the test before its body runs.
    ASSERT_TRUE(AdvdParser::TryParseFields(0, count, bytes, fields_));
  }
  // Top gives only the level-0 fields; children of XXXX are reached through Children().
  std::span<const Field> Top() const { return fields_.Fields(); }

  FieldList fields_;
};

TEST_F(AdvdParserReadersTest, ReadNumbersAndOwners) {
  uint8_t u8 = 1;
  EXPECT_TRUE(AdvdParser::TryU8(Top(), "U888", u8));
  EXPECT_EQ(u8, 42);
  uint16_t u16 = 1;
  EXPECT_TRUE(AdvdParser::TryU16(Top(), "U161", u16));
  // 0x1234 read big-endian gives 4660.
  EXPECT_EQ(u16, 4660);
  uint32_t u32 = 1;
  EXPECT_TRUE(AdvdParser::TryU32(Top(), "U321", u32));
  // FFFFFFFE is read as unsigned 4294967294.
  EXPECT_EQ(u32, 4294967294u);
  OwnerToken owner;
  EXPECT_TRUE(AdvdParser::TryOwner(Top(), "OWN1", owner));
  // A type-9 value splits into two big-endian 32-bit words, Word1 from the first four bytes.
  EXPECT_EQ(owner.Word1, 0x0A000102u);
  EXPECT_EQ(owner.Word2, 0x00030004u);
}

TEST_F(AdvdParserReadersTest, MissingOrMistypedValuesReadAsAbsent) {
  // Each output starts non-zero or stale; a failed read resets it to zero, an empty token or
  // nullopt rather than leaving it as it was.
  uint8_t u8 = 1;
  EXPECT_FALSE(AdvdParser::TryU8(Top(), "U161", u8));  // type 8, not 7
  EXPECT_EQ(u8, 0);
  uint16_t u16 = 1;
  // U888 is type 7 and TryU16 wants type 8, so this fails by type, not by tag.
  EXPECT_FALSE(AdvdParser::TryU16(Top(), "U888", u16));
  EXPECT_EQ(u16, 0);
  uint32_t u32 = 1;
  EXPECT_FALSE(AdvdParser::TryU32(Top(), "PSID", u32));  // only in XXXX
  EXPECT_EQ(u32, 0u);
  OwnerToken owner{1, 2};
  EXPECT_FALSE(AdvdParser::TryOwner(Top(), "U321", owner));
  EXPECT_EQ(owner, OwnerToken{});
  std::optional<Ipv4Address> ip = kDeviceAddress;
  EXPECT_FALSE(AdvdParser::TryIp(Top(), "TXT0", ip));
  EXPECT_EQ(ip, std::nullopt);
  std::optional<std::string> text = "stale";
  EXPECT_FALSE(AdvdParser::TryText(Top(), "U321", text));
  EXPECT_EQ(text, std::nullopt);

  // Inside the container the PSID is there.
  const Field* container = AdvdParser::Find(Top(), "XXXX", 6);
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(AdvdParser::TryU32(container->Children(), "PSID", u32));
  EXPECT_EQ(u32, 101u);
}

TEST_F(AdvdParserReadersTest, ReadAddressesAndCountZeroAsAbsent) {
  std::optional<Ipv4Address> ip;
  EXPECT_TRUE(AdvdParser::TryIp(Top(), "IP01", ip));
  EXPECT_EQ(ip, Ipv4Address::FromBytes(192, 168, 1, 10));
  EXPECT_FALSE(AdvdParser::TryIp(Top(), "IP00", ip));
  EXPECT_EQ(ip, std::nullopt);
}

TEST_F(AdvdParserReadersTest, ReadTextUpToTheFirstZeroByte) {
  const struct {
    std::string_view tag;
    std::string text;
  } cases[] = {
      {"TXT0", "AB"},
      {"TXT1", ""},
      {"TXT2",
       "A\xEF\xBF\xBD"
       "B"},
      {"TXT3", ""},
      {"TXT4",
       "\xEF\xBB\xBF"
       "A"},
  };
  // Text ends at the first zero byte, so TXT1, which starts with zero, gives an empty string yet
  // still succeeds; bytes that are not valid UTF-8 become U+FFFD (EF BF BD), and a leading
  // byte-order mark is kept.
  for (const auto& c : cases) {
    std::optional<std::string> text;
    EXPECT_TRUE(AdvdParser::TryText(Top(), c.tag, text)) << c.tag;
    EXPECT_EQ(text, c.text) << c.tag;
  }
}

// ---------------------------------------------------------------------------
// Advertisement decoding

TEST(AdvdParserTryParseTest, DecodesASourceAdvertisement) {
  // kTermFull's length 0x0026 = 38 is HWID 7 + INIP 9 + UDPC 7 + ATRN 15 (4 + 1 + 2 + 8), and each
  // source container is PSID 9 plus a 12-byte name field, 0x0015 = 21.
  const ParseResult result =
      Parse(Datagram({kAdvt1, kTermFull, kSourceMic3, kSourcePiano}));
  ASSERT_TRUE(result.ok);
  // Type 1 yields one device from TERM and one source per S-container, each source copying the
  // device's ATRN as node name, its INIP address and its HWID.
  EXPECT_THAT(result.devices,
              ElementsAre(DeviceIdentity{kDeviceAddress, 1000, 4001, "Studio A",
                                         kReceived}));
  EXPECT_THAT(result.sources,
              ElementsAre(SourceIdentity{101, "Mic 3", "Studio A",
                                         kDeviceAddress, 1000, kReceived},
                          SourceIdentity{102, "Piano", "Studio A",
                                         kDeviceAddress, 1000, kReceived}));
  // Without BUSY fields no allocations come out of a type-1 advertisement.
  EXPECT_THAT(result.allocations, IsEmpty());
}

TEST(AdvdParserTryParseTest, DecodesAllocationAdvertisementsOfType3And4) {
  const UtcTime other_time = kReceived + std::chrono::seconds(1);
  // Types 3 and 4 are handled alike, and the type itself is stored in each observation.
  for (const uint8_t type : {3, 4}) {
    // The device block has a hardware id but no address.
    std::vector<uint8_t> datagram =
        Datagram({type == 3 ? kAdvt3 : kAdvt4, kTermHwidOnly, kAllocationUsed,
                  kAllocationFree});
    ParseResult result = Parse(datagram);
    ASSERT_TRUE(result.ok) << int{type};
    EXPECT_THAT(result.devices, IsEmpty());
    EXPECT_THAT(result.sources, IsEmpty());
    // A BUSY of all zeros still gives an observation, with a default OwnerToken.
    EXPECT_THAT(
        result.allocations,
        ElementsAre(
            AllocationObservation{101, 1000, OwnerToken{0x232, 0x2C000}, type,
                                  kReceived},
            AllocationObservation{102, 1000, OwnerToken{}, type, kReceived}));
    // Observations differ when only the receive time differs, so equality includes the time.
    EXPECT_NE(result.allocations[0],
              (AllocationObservation{101, 1000, OwnerToken{0x232, 0x2C000},
                                     type, other_time}));
  }
  // Even a complete device block yields no device in these types.
  const ParseResult result =
      Parse(Datagram({kAdvt3, kTermFull, kAllocationUsed}));
  EXPECT_TRUE(result.ok);
  // TERM here has INIP, UDPC and ATRN, yet no device comes out; only HWID is taken from it.
  EXPECT_THAT(result.devices, IsEmpty());
  EXPECT_EQ(result.allocations.size(), 1u);
}

TEST(AdvdParserTryParseTest, ReadsTheDeviceBlock) {
  const struct {
    const char* name;
    std::string_view term;
    uint16_t port;
    std::string node_name;
  } cases[] = {
      {"complete", kTermFull, 4001, "Studio A"},
      {"no UDPC or ATRN", kTermMinimal, 4000, ""},
      {"UDPC of type 1 is not seen",
       "5445524D 06 0019 48574944 08 03E8 494E4950 01 C000020A "
       "55445043 01 00000FA1",
       4000, ""},
      {"UDPC 0",
       "5445524D 06 0017 48574944 08 03E8 494E4950 01 C000020A 55445043 08 "
       "0000",
       0, ""},
      {"ATRN with zero padding",
       "5445524D 06 0022 48574944 08 03E8 494E4950 01 C000020A "
       "4154524E 03 000B 53747564696F2041000000",
       4000, "Studio A"},
  };
  // Types 1 and 2 read TERM the same way: UDPC defaults to 4000 when missing or not type 8, an
  // explicit 0 is kept, and ATRN loses its trailing zero bytes.
  for (const auto& c : cases) {
    for (const std::string_view advt : {kAdvt1, kAdvt2}) {
      const ParseResult result = Parse(Datagram({advt, c.term}));
      EXPECT_TRUE(result.ok) << c.name;
      EXPECT_THAT(result.devices,
                  ElementsAre(DeviceIdentity{kDeviceAddress, 1000, c.port,
                                             c.node_name, kReceived}))
          << c.name;
      EXPECT_THAT(result.sources, IsEmpty()) << c.name;
    }
  }
}

TEST(AdvdParserTryParseTest, Type2IsUnderstoodWithoutADevice) {
  const struct {
    const char* name;
    std::string_view fields;
  } cases[] = {
      {"no TERM", "41414141 07 01"},
      {"TERM without INIP", kTermHwidOnly},
      {"INIP 0.0.0.0",
       "5445524D 06 0010 48574944 08 03E8 494E4950 01 00000000"},
  };
  // Type 2 succeeds without a device when TERM, its INIP or a nonzero INIP is missing, whereas
  // type 1 refuses the whole datagram in the same cases.
  for (const auto& c : cases) {
    const ParseResult result = Parse(Datagram({kAdvt2, c.fields}));
    EXPECT_TRUE(result.ok) << c.name;
    EXPECT_THAT(result.devices, IsEmpty()) << c.name;
  }
}

TEST(AdvdParserTryParseTest, AppliesTheHeaderRule) {
  const std::vector<uint8_t> body = Bytes({kAdvt2, kTermMinimal});
  const struct {
    const char* name;
    std::string_view header;
    bool ok;
  } cases[] = {
      {"plain", "03000207 00000000 00000000 00000000", true},
      {"any byte 1 and bytes 4 to 15", "03FF0207 FFFFFFFF 12345678 9ABCDEF0",
       true},
      {"byte 0", "04000207 00000000 00000000 00000000", false},
      {"byte 2", "03000307 00000000 00000000 00000000", false},
      {"byte 3", "03000206 00000000 00000000 00000000", false},
      {"all zero", "00000000 00000000 00000000 00000000", false},
  };
  // Only bytes 0, 2 and 3 are checked; byte 1 and bytes 4 to 15 may hold anything.
  for (const auto& c : cases) {
    std::vector<uint8_t> datagram = Bytes(c.header);
    datagram.insert(datagram.end(), body.begin(), body.end());
    EXPECT_EQ(Parse(datagram).ok, c.ok) << c.name;
  }
  // Anything shorter than the 16-byte header fails, and so does a bare header, since an ADVT is
  // needed.
  for (const std::string_view short_datagram :
       {std::string_view(""), std::string_view("03"),
        std::string_view("03000207 00000000 00000000 000000"),
        kHeader /* 16 bytes, no ADVT */}) {
    const ParseResult result = Parse(Bytes(short_datagram));
    EXPECT_FALSE(result.ok) << short_datagram;
    EXPECT_THAT(result.devices, IsEmpty());
  }
}

TEST(AdvdParserTryParseTest, RefusesDatagramsItDoesNotUnderstand) {
  // Every byte must decode, even inside containers that are never read, and ADVT must be a
  // top-level type-7 field; for type 1 only the first TERM counts, so a valid second TERM does not
  // rescue a first without HWID.
  const struct {
    const char* name;
    std::vector<uint8_t> datagram;
  } cases[] = {
      {"no ADVT", Datagram({kTermFull, kSourceMic3})},
      {"ADVT of type 8 only",
       Datagram({"41445654 08 0001", kTermFull, kSourceMic3})},
      {"ADVT inside a container",
       Datagram({"58585858 06 0006 41445654 07 01", kTermFull, kSourceMic3})},
      {"advertisement type 0", Datagram({"41445654 07 00", kTermFull})},
      {"advertisement type 5", Datagram({"41445654 07 05", kTermFull})},
      {"advertisement type 255", Datagram({"41445654 07 FF", kTermFull})},
      {"type-5 field in a source container",
       Datagram({kAdvt1, kTermFull, kSourceMic3,
                 "53303033 06 0006 58585858 05 01"})},
      {"type-2 field in an unread container",
       Datagram({kAdvt1, kTermFull, kSourceMic3,
                 "58585858 06 0006 58585858 02 01"})},
      {"3 stray bytes at the end", Datagram({kAdvt1, kTermFull, "414141"})},
      {"too deep", Datagram({kAdvt2, kTermFull, kNineNested})},
      {"type 1 without TERM", Datagram({kAdvt1, kSourceMic3})},
      {"type 1 with a TERM of type 1",
       Datagram({kAdvt1, "5445524D 01 00000000", kSourceMic3})},
      {"type 1 without HWID",
       Datagram(
           {kAdvt1, "5445524D 06 0009 494E4950 01 C000020A", kSourceMic3})},
      {"type 1 without INIP", Datagram({kAdvt1, kTermHwidOnly, kSourceMic3})},
      {"type 1 with INIP 0.0.0.0",
       Datagram({kAdvt1,
                 "5445524D 06 0010 48574944 08 03E8 494E4950 01 00000000",
                 kSourceMic3})},
      {"type 1 whose first TERM lacks HWID",
       Datagram({kAdvt1, "5445524D 06 0009 494E4950 01 C000020A", kTermFull,
                 kSourceMic3})},
      {"type 3 without TERM", Datagram({kAdvt3, kAllocationUsed})},
      {"type 3 without HWID",
       Datagram(
           {kAdvt3, "5445524D 06 0009 494E4950 01 C000020A", kAllocationUsed})},
      {"type 4 with HWID of type 1",
       Datagram(
           {kAdvt4, "5445524D 06 0009 48574944 01 000003E8", kAllocationUsed})},
  };
  // A refused datagram leaves all three lists empty, so the stale records seeded by Parse are
  // cleared on failure too.
  for (const auto& c : cases) {
    const ParseResult result = Parse(c.datagram);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_THAT(result.devices, IsEmpty()) << c.name;
    EXPECT_THAT(result.sources, IsEmpty()) << c.name;
    EXPECT_THAT(result.allocations, IsEmpty()) << c.name;
  }
}

TEST(AdvdParserTryParseTest, TakesSourcesOnlyFromTopLevelSourceContainers) {
  const struct {
    const char* name;
    std::string_view sources;
    std::vector<uint32_t> channels;
  } cases[] = {
      {"none", "", {}},
      {"PSID 0 is skipped, the next still counts",
       "53303031 06 0009 50534944 01 00000000 "
       "53303032 06 0009 50534944 01 00000066",
       {102}},
      {"no PSID", "53303031 06 0008 4C41424C 03 0001 41", {}},
      {"PSID of type 8", "53303031 06 0007 50534944 08 0065", {}},
      {"two PSIDs: the first",
       "53303031 06 0012 50534944 01 00000065 50534944 01 00000066",
       {101}},
      {"PSID deeper down",
       "53303031 06 0010 58585858 06 0009 50534944 01 00000065",
       {}},
      {"container SRC1", "53524331 06 0009 50534944 01 00000065", {}},
      {"container s001", "73303031 06 0009 50534944 01 00000065", {}},
      {"type-1 field S001", "53303031 01 00000065", {}},
      {"source inside another container",
       "58585858 06 0010 53303031 06 0009 50534944 01 00000065",
       {}},
      {"same channel twice, S000 and S999",
       "53303030 06 0009 50534944 01 00000065 "
       "53393939 06 0009 50534944 01 00000065",
       {101, 101}},
      {"no upper bound on channels",
       "53303031 06 0009 50534944 01 FFFFFFFF",
       {4294967295u}},
  };
  // Sources come only from top-level type-6 S-containers with a type-1 PSID among their direct
  // children; PSID 0 or a missing PSID skips that container alone, the first PSID wins, and
  // repeated channels are all kept.
  for (const auto& c : cases) {
    const ParseResult result =
        Parse(Datagram({kAdvt1, kTermMinimal, c.sources}));
    ASSERT_TRUE(result.ok) << c.name;
    std::vector<uint32_t> channels;
    for (const SourceIdentity& source : result.sources) {
      // kTermMinimal has no ATRN, so every source has an empty node name.
      channels.push_back(source.Channel);
      EXPECT_EQ(source.SourceAddress, kDeviceAddress);
      EXPECT_EQ(source.NodeName, "");
    }
    EXPECT_EQ(channels, c.channels) << c.name;
  }
}

TEST(AdvdParserTryParseTest, ChoosesTheSourceName) {
  const struct {
    const char* name;
    std::string_view source;
    std::string expected;
  } cases[] = {
      {"LABL",
       "53303031 06 0021 50534944 01 00000065 "
       "4C41424C 03 0005 4D69632033 50534E4D 03 0005 4F74686572",
       "Mic 3"},
      {"PSNM first, LABL later",
       "53303031 06 0020 50534944 01 00000065 "
       "50534E4D 03 0005 4D69632031 4C41424C 03 0004 4465736B",
       "Desk"},
      {"blank LABL",
       "53303031 06 001F 50534944 01 00000065 "
       "4C41424C 03 0003 202020 50534E4D 03 0005 4D69632031",
       "Mic 1"},
      {"LABL of tab and line feed",
       "53303031 06 001E 50534944 01 00000065 "
       "4C41424C 03 0002 090A 50534E4D 03 0005 4D69632031",
       "Mic 1"},
      {"LABL of a no-break space",
       "53303031 06 001E 50534944 01 00000065 "
       "4C41424C 03 0002 C2A0 50534E4D 03 0005 4D69632031",
       "Mic 1"},
      {"LABL that starts with a zero byte",
       "53303031 06 001E 50534944 01 00000065 "
       "4C41424C 03 0002 0041 50534E4D 03 0005 4D69632031",
       "Mic 1"},
      {"blank PSNM is kept",
       "53303031 06 0012 50534944 01 00000065 50534E4D 03 0002 2020", "  "},
      {"blank LABL and no PSNM",
       "53303031 06 0013 50534944 01 00000065 4C41424C 03 0003 202020", ""},
      {"neither", "53303031 06 0009 50534944 01 00000065", ""},
      {"LABL of type 1",
       "53303031 06 001E 50534944 01 00000065 "
       "4C41424C 01 41424344 50534E4D 03 0005 4D69632031",
       "Mic 1"},
      {"LABL with malformed UTF-8",
       "53303031 06 0013 50534944 01 00000065 4C41424C 03 0003 41C342",
       "A\xEF\xBF\xBD"
       "B"},
  };
  // The name is LABL when, cut at its first zero byte, it holds anything besides white space, with
  // tab, line feed and no-break space counting as white space; otherwise PSNM, even if blank;
  // otherwise empty. Field order does not matter, and a LABL not of type 3 is ignored.
  for (const auto& c : cases) {
    const ParseResult result = Parse(Datagram({kAdvt1, kTermFull, c.source}));
    ASSERT_TRUE(result.ok) << c.name;
    ASSERT_EQ(result.sources.size(), 1u) << c.name;
    EXPECT_EQ(result.sources[0].Name, c.expected) << c.name;
    EXPECT_EQ(result.sources[0].NodeName, "Studio A") << c.name;
  }
}

TEST(AdvdParserTryParseTest, SkipsAllocationContainersWithoutChannelOrOwner) {
  const struct {
    const char* name;
    std::string_view sources;
    std::vector<uint32_t> channels;
  } cases[] = {
      {"no BUSY", "53303031 06 0009 50534944 01 00000065", {}},
      {"BUSY of type 1",
       "53303031 06 0012 50534944 01 00000065 42555359 01 00000001",
       {}},
      {"PSID 0, then a good one",
       "53303031 06 0016 50534944 01 00000000 42555359 09 00000232 0002C000 "
       "53303032 06 0016 50534944 01 00000066 42555359 09 00000000 00000000",
       {102}},
      {"no PSID", "53303031 06 000D 42555359 09 00000232 0002C000", {}},
  };
  // An allocation needs a nonzero type-1 PSID and a type-9 BUSY in the same container; a container
  // lacking either is dropped without refusing the datagram.
  for (const auto& c : cases) {
    const ParseResult result =
        Parse(Datagram({kAdvt3, kTermHwidOnly, c.sources}));
    ASSERT_TRUE(result.ok) << c.name;
    std::vector<uint32_t> channels;
    for (const auto& allocation : result.allocations) {
      channels.push_back(allocation.Channel);
    }
    EXPECT_EQ(channels, c.channels) << c.name;
  }
}

TEST(AdvdParserTryParseTest, RecordsDoNotReferToTheDatagram) {
  std::vector<uint8_t> datagram =
      Datagram({kAdvt1, kTermFull, kSourceMic3, kSourcePiano});
  const ParseResult result = Parse(datagram);
  // Overwriting the datagram with spaces after parsing must not change any name, so the records
  // hold their own strings.
  std::fill(datagram.begin(), datagram.end(), uint8_t{0x20});
  ASSERT_EQ(result.sources.size(), 2u);
  EXPECT_EQ(result.sources[0].Name, "Mic 3");
  EXPECT_EQ(result.sources[1].NodeName, "Studio A");
  EXPECT_EQ(result.devices[0].NodeName, "Studio A");
}

TEST(AdvdParserTryParseTest, HandlesTheLimits) {
  // ADVT, TERM with its two children and 1020 more: exactly 1024.
  std::vector<uint8_t> datagram = Datagram({kAdvt2, kTermMinimal});
  const std::vector<uint8_t> filler = Repeat("41414141 07 01", 1020);
  datagram.insert(datagram.end(), filler.begin(), filler.end());
  EXPECT_TRUE(Parse(datagram).ok);
  const std::vector<uint8_t> one_more = Bytes("41414141 07 01");
  datagram.insert(datagram.end(), one_more.begin(), one_more.end());
  // The 1025th field refuses the whole datagram.
  EXPECT_FALSE(Parse(datagram).ok);

  // Eight nested levels next to the other fields stay within both the depth and the count limit.
  EXPECT_TRUE(Parse(Datagram({kAdvt2, kTermMinimal, kEightNested})).ok);

  // A datagram of the largest size, full of fields past the limit.
  std::vector<uint8_t> largest = Datagram({});
  // Adds 6-byte type-0 fields while the size stays at most 65535: from the 16-byte header that
  // makes 10919 fields and 65530 bytes, far past 1024.
  while (largest.size() + 6 <= 65535) {
    const std::vector<uint8_t> field = Bytes("41414141 00 00");
    largest.insert(largest.end(), field.begin(), field.end());
  }
  EXPECT_FALSE(Parse(largest).ok);
  // InspectFields also lists nothing once the field count is exceeded.
  EXPECT_THAT(AdvdParser().InspectFields(largest), IsEmpty());
}

// ---------------------------------------------------------------------------
// Field projection for the capture

TEST(AdvdParserInspectFieldsTest, ProjectsEveryField) {
  // ADVT 2, TERM { HWID 1000, INIP 192.0.2.10 }, message sequence 42.
  const std::vector<uint8_t>& datagram = testing::kExampleDatagram;
  // 45 bytes: the 16-byte header, ADVT 6 and TERM 23 (7 of its own plus 16 for HWID and INIP).
  ASSERT_EQ(datagram.size(), 45u);
  // The message sequence is the big-endian word at bytes 4 to 7 of the header.
  EXPECT_EQ(AdvdParser::ReadMessageSequence(datagram), 42u);
  EXPECT_EQ(AdvdParser().InspectFields(datagram), testing::ExampleFields());
}

TEST(AdvdParserInspectFieldsTest, DecodesValuesByTypeAndLength) {
  const struct {
    const char* name;
    std::string_view field;
    std::optional<std::string> decoded;
  } cases[] = {
      {"type 7", "41445654 07 03", "3"},
      {"type 0", "52454144 00 FF", "255"},
      {"type 8", "48574944 08 FFFF", "65535"},
      {"type 1 zero", "50534944 01 00000000", "0"},
      {"type 1 largest", "50534944 01 FFFFFFFF", "4294967295"},
      {"type 9", "42555359 09 00010A0B 00040C0D", "00010A0B:00040C0D"},
      {"type 9 upper case", "42555359 09 ABCDEF01 00000000",
       "ABCDEF01:00000000"},
      {"type 3 trims zeros at the ends only", "4C41424C 03 0007 00414200430000",
       std::string("AB\0C", 4)},
      {"type 3 keeps white space", "4C41424C 03 0001 20", " "},
      {"type 3 malformed UTF-8", "4C41424C 03 0003 41FF42",
       "A\xEF\xBF\xBD"
       "B"},
      {"type 3 empty", "4C41424C 03 0000", std::nullopt},
      {"type 3 only zeros", "4C41424C 03 0003 000000", std::nullopt},
      {"empty container", "5445524D 06 0000", std::nullopt},
  };
  // Decoded holds numbers in decimal, type 9 as two eight-digit uppercase hex words joined by a
  // colon, and text with zero bytes trimmed only at its ends; empty text, all-zero text and
  // containers have no decoded form.
  for (const auto& c : cases) {
    const std::vector<RawFieldCapture> fields =
        AdvdParser().InspectFields(Datagram({c.field}));
    ASSERT_EQ(fields.size(), 1u) << c.name;
    EXPECT_EQ(fields[0].Decoded, c.decoded) << c.name;
    // An empty container has no children to project.
    EXPECT_THAT(fields[0].Children, IsEmpty()) << c.name;
  }
}

TEST(AdvdParserInspectFieldsTest, ShowsUnprintableTagsAndEmptyValues) {
  // An unprintable tag shows as 0x and its hex; the value appears as hex and as base64, AQ== for
  // the byte 01, and an empty value gives two empty strings and no decoded form.
  EXPECT_THAT(AdvdParser().InspectFields(
                  Datagram({"41420143 03 0000", "00000000 07 01"})),
              ElementsAre(
                  RawFieldCapture{
                      "0x41420143", "41420143", 3, 0, "", "", std::nullopt, {}},
                  RawFieldCapture{
                      "0x00000000", "00000000", 7, 1, "01", "AQ==", "1", {}}));
}

TEST(AdvdParserInspectFieldsTest, ListsNothingOfARefusedOrShortDatagram) {
  const struct {
    const char* name;
    std::vector<uint8_t> datagram;
    std::optional<uint32_t> sequence;
  } cases[] = {
      {"empty", {}, std::nullopt},
      {"7 bytes", Bytes("03000207 000001"), std::nullopt},
      {"8 bytes", Bytes("03000207 00000102"), 0x102},
      {"15 bytes", Bytes("03000207 01020304 00000000 000000"), 0x01020304},
      {"16 bytes", Bytes("03000207 FFFFFFFF 00000000 00000000"), 0xFFFFFFFF},
      {"2 bytes left over", Datagram({kAdvt1, kTermMinimal, "4141"}), 0},
      {"too deep", Datagram({kAdvt1, kNineNested}), 0},
  };
  // InspectFields lists nothing unless the whole field sequence decodes, while ReadMessageSequence
  // needs only 8 bytes and ignores the rest.
  for (const auto& c : cases) {
    EXPECT_THAT(AdvdParser().InspectFields(c.datagram), IsEmpty()) << c.name;
    EXPECT_EQ(AdvdParser::ReadMessageSequence(c.datagram), c.sequence)
        << c.name;
  }
}

TEST(AdvdParserInspectFieldsTest, IgnoresTheHeaderBytes) {
  const std::vector<uint8_t> datagram =
      Bytes({"00000000 00000000 00000000 00000000", kAdvt2});
  // InspectFields skips the header without checking it, so fields of a datagram TryParse refuses
  // are still shown.
  EXPECT_FALSE(Parse(datagram).ok);
  EXPECT_THAT(AdvdParser().InspectFields(datagram),
              ElementsAre(RawFieldCapture{
                  "ADVT", "41445654", 7, 1, "02", "Ag==", "2", {}}));
}

TEST(AdvdParserInspectFieldsTest, ProjectsEightNestedContainers) {
  const std::vector<RawFieldCapture> fields =
      AdvdParser().InspectFields(Datagram({kEightNested}));
  ASSERT_EQ(fields.size(), 1u);
  const RawFieldCapture* field = &fields[0];
  int depth = 1;
  // Follows the single child down each level; the eighth container is empty, with Length 0.
  while (!field->Children.empty()) {
    ASSERT_EQ(field->Children.size(), 1u);
    field = &field->Children[0];
    ++depth;
  }
  EXPECT_EQ(depth, 8);
  EXPECT_EQ(field->Length, 0);
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
