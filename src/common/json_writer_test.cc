/*
 * Checks AppendQuoted's escaping, including ill-formed UTF-8 and escapes at every block position
 * of the sixteen-byte scan. Also checks JsonWriter's output in both layouts, for empty top-level
 * containers and after Finish.
 */
#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace Varnel::Livewire::Pellicor::json {
namespace {

std::string Quoted(std::string_view text) {
  std::string out;
  AppendQuoted(out, text);
  return out;
}

TEST(JsonQuotingTest, EscapesToPureAscii) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // Expected texts are raw strings, so each backslash is one character of output.
  const Case cases[] = {
      {"", R"("")"},
      {"Studio B Mic 2 /x", R"("Studio B Mic 2 /x")"},
      {"\"", R"("\u0022")"},
      {"&'+<>`", R"("\u0026\u0027\u002B\u003C\u003E\u0060")"},
      {"\\", R"("\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\0\x0B\x1B\x7F", 4), R"("\u0000\u000B\u001B\u007F")"},
      {"\xC3\xA9", R"("\u00E9")"},
      {"\xE2\x80\xA6", R"("\u2026")"},
      {"\xEF\xBB\xBF", R"("\uFEFF")"},
      {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
      // Ill-formed bytes never leave the writer unescaped.
      {"a\xFF"
       "b",
       R"("a\uFFFDb")"},
      {"\xED\xA0\x80", R"("\uFFFD\uFFFD\uFFFD")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quoted(c.input), c.expected) << c.input;
  }
}

// Long texts are scanned sixteen bytes at a time; an escape must be found
// wherever it falls, in the first block, in a later one or in the tail.
TEST(JsonQuotingTest, FindsEscapesAtEveryPositionOfLongTexts) {
  // Each text is 40 plain bytes plus one escape placed at positions 0 to 40. The escape lands in
  // the first sixteen-byte block, the second block, or the tail from byte 32 that the byte loop
  // handles.
  const std::string_view escapes[] = {"+",    "\"",   "`",
                                      "\x1F", "\x7F", "\xC3\xA9"};
  const std::string_view written[] = {"\\u002B", "\\u0022", "\\u0060",
                                      "\\u001F", "\\u007F", "\\u00E9"};
  for (size_t e = 0; e < std::size(escapes); ++e) {
    for (size_t at = 0; at <= 40; ++at) {
      const std::string text = std::string(at, 'A') + std::string(escapes[e]) +
                               std::string(40 - at, 'z');
      // Appended piece by piece: prepending the quote to a temporary draws
      // a false overlap warning from some optimising compilers.
      std::string expected(1, '"');
      expected.append(at, 'A').append(written[e]).append(40 - at, 'z');
      expected += '"';
      EXPECT_EQ(Quoted(text), expected) << "escape " << e << " at " << at;
    }
  }
}

// One sample for both layouts: scalars of each kind, an empty array, an empty object inside an
// array and a date-time, nested three containers deep.
void WriteSample(JsonWriter& writer) {
  writer.StartArray();
  writer.StartObject();
  writer.Name("Channel");
  writer.Number(uint32_t{4101});
  writer.Name("IsUsed");
  writer.Bool(true);
  writer.Name("OwnerIp");
  writer.Null();
  writer.Name("Status");
  writer.Number(int32_t{-3});
  writer.Name("Empty");
  writer.StartArray();
  writer.EndArray();
  writer.Name("Nested");
  writer.StartArray();
  writer.StartObject();
  writer.EndObject();
  writer.String("x");
  writer.EndArray();
  writer.Name("LastSeen");
  // One tick after the zero UtcTime, which the expected texts show as the seventh fractional
  // digit.
  writer.DateTime(UtcTime{} + Ticks(1));
  writer.EndObject();
  writer.EndArray();
}

TEST(JsonWriterTest, IndentedLayoutUsesTwoSpacesAndCrLf) {
  JsonWriter writer(Layout::kIndented);
  WriteSample(writer);
  // Each member starts on a new CR LF line indented two spaces per open container, and each name
  // is followed by ": ". Each closing bracket returns to its parent's indentation.
  EXPECT_EQ(writer.Finish(),
            "[\r\n"
            "  {\r\n"
            "    \"Channel\": 4101,\r\n"
            "    \"IsUsed\": true,\r\n"
            "    \"OwnerIp\": null,\r\n"
            "    \"Status\": -3,\r\n"
            "    \"Empty\": [],\r\n"
            "    \"Nested\": [\r\n"
            "      {},\r\n"
            "      \"x\"\r\n"
            "    ],\r\n"
            "    \"LastSeen\": \"1970-01-01T00:00:00.0000001+00:00\"\r\n"
            "  }\r\n"
            "]");
}

TEST(JsonWriterTest, CompactLayoutHasNoWhiteSpace) {
  JsonWriter writer(Layout::kCompact);
  WriteSample(writer);
  // The same calls give no white space at all, and only ":" follows each name.
  EXPECT_EQ(writer.Finish(),
            R"([{"Channel":4101,"IsUsed":true,"OwnerIp":null,"Status":-3,)"
            R"("Empty":[],"Nested":[{},"x"],)"
            R"("LastSeen":"1970-01-01T00:00:00.0000001+00:00"}])");
}

TEST(JsonWriterTest, EmptyTopLevelContainers) {
  JsonWriter array(Layout::kIndented);
  array.StartArray();
  array.EndArray();
  // An empty top-level container gets no line break, even in the indented layout.
  EXPECT_EQ(array.Finish(), "[]");
  JsonWriter object(Layout::kCompact);
  object.StartObject();
  object.EndObject();
  EXPECT_EQ(object.Finish(), "{}");
}

TEST(JsonWriterTest, FinishLeavesTheWriterEmpty) {
  JsonWriter writer(Layout::kCompact);
  writer.String("a");
  EXPECT_EQ(writer.Finish(), R"("a")");
  // The largest uint64 exercises the unsigned overload and shows the second text does not include
  // the first.
  writer.Number(uint64_t{18446744073709551615u});
  EXPECT_EQ(writer.Finish(), "18446744073709551615");
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor::json
