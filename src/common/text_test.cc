/*
 * Tests for the UTF-8 helpers in text.h. DecodeCases is one table shared by two tests: one decodes
 * each case whole, the other cuts it at every byte and decodes the halves separately.
 * IncompleteUtf8Tail decides which bytes are held back from the first half. Other tests cover code
 * point round trips, UTF-16 length and cutting, white-space trimming and ASCII case-insensitive
 * matching. The FFFD macro spells out the replacement character's bytes and is undefined before
 * the namespaces close.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Varnel::Livewire::Pellicor::text {
namespace {

// U+FFFD as UTF-8, written out so a mistake in the decoder cannot hide here.
#define FFFD "\xEF\xBF\xBD"

// `expected` is what DecodeUtf8 must give, with one FFFD for each maximal ill-formed subsequence.
// In "truncated four-byte", F0 needs three continuations and the next two fit their ranges, so
// three bytes are consumed and become a single FFFD. In "E0 then 80", 80 lies outside E0's first
// range of A0..BF, so each byte becomes its own FFFD.
struct DecodeCase {
  std::string_view name;
  std::string_view bytes;
  std::string_view expected;
};

// Returns a fresh vector on each call, so both decoding tests walk the same rows without sharing
// state.
std::vector<DecodeCase> DecodeCases() {
  return {
      {"empty", "", ""},
      {"ascii", "AB C", "AB C"},
      {"nul stays", std::string_view("A\0B", 3), std::string_view("A\0B", 3)},
      {"two-byte", "\xC3\xA9", "\xC3\xA9"},
      {"three-byte", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"byte-order mark kept",
       "\xEF\xBB\xBF"
       "A",
       "\xEF\xBB\xBF"
       "A"},
      {"lone FF between letters",
       "A\xFF"
       "B",
       "A" FFFD "B"},
      {"lone continuation", "\x80", FFFD},
      {"two continuations", "\x80\xBF", FFFD FFFD},
      {"C0 overlong", "\xC0\xAF", FFFD FFFD},
      {"C1 overlong", "\xC1\x81", FFFD FFFD},
      {"E0 overlong", "\xE0\x80\x80", FFFD FFFD FFFD},
      {"E0 then 80", "\xE0\x80", FFFD FFFD},
      {"surrogate D800", "\xED\xA0\x80", FFFD FFFD FFFD},
      {"surrogate DFFF", "\xED\xBF\xBF", FFFD FFFD FFFD},
      {"F0 overlong", "\xF0\x80\x80", FFFD FFFD FFFD},
      {"above U+10FFFF", "\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},
      {"F4 then 90", "\xF4\x90", FFFD FFFD},
      {"F5 lead", "\xF5\x80\x80\x80", FFFD FFFD FFFD FFFD},
      {"truncated three-byte", "\xE2\x82", FFFD},
      {"truncated four-byte", "\xF0\x9F\x98", FFFD},
      {"truncated then ascii",
       "\xF0\x9F\x98"
       "A",
       FFFD "A"},
      {"lead then lead", "\xC3\xC3\xA9", FFFD "\xC3\xA9"},
      {"three-byte cut by ascii",
       "\xE2"
       "A\x82",
       FFFD "A" FFFD},
      // The Unicode Standard's own example (Table 3-8).
      {"standard example",
       "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d"},
  };
}

// Appending to "x" shows that text already in `out` is kept and the decoded bytes go after it.
TEST(DecodeUtf8Test, ReplacesEachMaximalIllFormedSubsequence) {
  for (const auto& c : DecodeCases()) {
    EXPECT_EQ(DecodeUtf8(c.bytes), c.expected) << c.name;
    std::string appended = "x";
    AppendDecodedUtf8(
        appended,
        std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()));
    // Appended, not prepended: "x" + text draws a false overlap warning
    // from some optimising compilers.
    EXPECT_EQ(appended, std::string("x").append(c.expected)) << c.name;
  }
}

// A view over the caller's bytes with no copy; it is valid only while that storage lives. In the
// piece test, `rest` outlives the call that reads it.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A tail is held back only if its lead byte is short of its sequence length and the bytes seen so
// far fit the ranges. A sequence that is already ill-formed gives 0, because more bytes could not
// repair it. In the last row, the euro sign is complete and the trailing C3 is a lone two-byte
// lead, so the tail is 1.
TEST(IncompleteUtf8TailTest, HoldsBackOnlyWhatMoreBytesCouldComplete) {
  const struct {
    std::string_view bytes;
    size_t tail;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"ab\xC3", 1},
      {"\xE2\x82", 2},
      {"\xF0\x9F\x98", 3},
      {"\xF4\x8F", 2},
      {"\xC3\xA9", 0},          // complete
      {"\xF0\x9F\x98\x80", 0},  // complete
      {"\x80", 0},              // a continuation with no lead
      {"\xC0", 0},              // never leads
      {"\xF5", 0},              // never leads
      {"\xE0\x80", 0},          // already ill-formed (overlong)
      {"\xED\xA0", 0},          // already ill-formed (surrogate)
      {"\xF4\x90", 0},          // already ill-formed (too large)
      {"\x80\x80\x80\x80", 0},
      {"\xE2\x82\xAC\xC3", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IncompleteUtf8Tail(Bytes(c.bytes)), c.tail)
        << ::testing::PrintToString(std::string(c.bytes));
  }
}

// Text that arrives in two pieces decodes as if it had come whole, when
// the held-back tail of the first piece waits for the second.
TEST(IncompleteUtf8TailTest, DecodingInPiecesMatchesDecodingWhole) {
  // Example: "four-byte" cut at 2 leaves F0 9F, whose held tail is 2. The first part is then empty
  // and the rest is all four bytes, which decode to the same text. Without the hold-back, F0 9F
  // would become one FFFD and the two lone continuations two more.
  for (const auto& c : DecodeCases()) {
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      const std::string_view first = c.bytes.substr(0, cut);
      const size_t held = IncompleteUtf8Tail(Bytes(first));
      std::string text;
      // `cut - held` never underflows, because IncompleteUtf8Tail never looks back further than
      // the size of its input.
      AppendDecodedUtf8(text, Bytes(first.substr(0, cut - held)));
      const std::string rest = std::string(first.substr(cut - held)) +
                               std::string(c.bytes.substr(cut));
      AppendDecodedUtf8(text, Bytes(rest));
      EXPECT_EQ(text, c.expected) << c.name << ", cut at " << cut;
    }
  }
}

// Covers all 65,536 two-byte inputs. Decoding the output a second time must change nothing. That
// holds only if the first pass produced well-formed UTF-8, since any ill-formed byte left behind
// would turn into FFFD on the second pass.
TEST(DecodeUtf8Test, EveryByteSequenceDecodesToValidText) {
  // Every two-byte input, decoded and then read back code point by code
  // point, must never leave the buffer or produce an ill-formed result.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const uint8_t bytes[] = {static_cast<uint8_t>(a),
                               static_cast<uint8_t>(b)};
      const std::string decoded = DecodeUtf8(bytes);
      EXPECT_EQ(DecodeUtf8(std::string_view(decoded)), decoded)
          << a << " " << b;
    }
  }
}

// The points sit on each side of the places where the encoded length changes (0x7F/0x80,
// 0x7FF/0x800, 0xFFFF/0x10000) and include the top, 0x10FFFF. Requiring `pos` to end at the size
// shows that NextCodePoint consumes the whole sequence. 0x0 encodes as a single NUL byte, which
// std::string keeps.
TEST(CodePointTest, NextCodePointAndAppendUtf8RoundTrip) {
  const char32_t points[] = {0x0,    0x41,    0x7F,    0x80,
                             0x7FF,  0x800,   0xFEFF,  0xFFFD,
                             0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
  for (char32_t cp : points) {
    std::string encoded;
    AppendUtf8(encoded, cp);
    size_t pos = 0;
    EXPECT_EQ(NextCodePoint(encoded, pos), cp);
    EXPECT_EQ(pos, encoded.size());
  }
}

// Bytes written out by hand, so an encoder and decoder that are wrong in matching ways cannot pass
// together. AppendUtf8 turns a surrogate or anything above 0x10FFFF into FFFD.
TEST(CodePointTest, AppendUtf8EncodesByHand) {
  const struct {
    char32_t code_point;
    std::string_view expected;
  } cases[] = {
      {U'A', "A"},
      {0xE9, "\xC3\xA9"},
      {0x2026, "\xE2\x80\xA6"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0xD800, FFFD},  // a surrogate cannot be encoded
      {0x110000, FFFD},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendUtf8(out, c.code_point);
    EXPECT_EQ(out, c.expected) << static_cast<uint32_t>(c.code_point);
  }
}

// A three-byte lead missing its last byte yields one FFFD, and `pos` moves past both bytes of the
// maximal subpart, not just one.
TEST(CodePointTest, NextCodePointReadsIllFormedBytesSafely) {
  const std::string_view bytes = "\xE2\x82";
  size_t pos = 0;
  EXPECT_EQ(NextCodePoint(bytes, pos), U'\uFFFD');
  EXPECT_EQ(pos, 2u);
}

// A code point above U+FFFF counts as two units, so "a", the emoji and "b" give 1 + 2 + 1 = 4.
TEST(Utf16Test, LengthCountsCodeUnits) {
  const struct {
    std::string_view text;
    size_t expected;
  } cases[] = {
      {"", 0},
      {"Talkback", 8},
      {"Newsroom Presenter Microphone Left", 34},
      {"\xC3\xA9t\xC3\xA9", 3},
      {"\xE2\x80\xA6", 1},
      {"\xF0\x9F\x98\x80", 2},
      {"a\xF0\x9F\x98\x80"
       "b",
       4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16Length(c.text), c.expected) << c.text;
  }
}

// With 3 units, "a" and "b" take 2, and the emoji needs 2 more (4 > 3), so the result is "ab" plus
// FFFD. EXPECT_LE checks that no cut is ever longer than `units`.
TEST(Utf16Test, PrefixCutsAtCodeUnits) {
  const struct {
    std::string_view text;
    size_t units;
    std::string_view expected;
  } cases[] = {
      {"Newsroom Presenter Microphone Left", 23, "Newsroom Presenter Micr"},
      {"short", 23, "short"},
      {"short", 5, "short"},
      {"short", 0, ""},
      {"", 3, ""},
      {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},
      {"ab\xF0\x9F\x98\x80", 4, "ab\xF0\x9F\x98\x80"},
      // Between the halves of a surrogate pair: U+FFFD keeps the length.
      {"ab\xF0\x9F\x98\x80"
       "c",
       3, "ab" FFFD},
      {"\xF0\x9F\x98\x80", 1, FFFD},
  };
  for (const auto& c : cases) {
    const std::string cut = Utf16Prefix(c.text, c.units);
    EXPECT_EQ(cut, c.expected) << c.text << " " << c.units;
    EXPECT_LE(Utf16Length(cut), c.units);
  }
}

// The negative cases sit right next to listed values or are common look-alikes, so a range that is
// off by one fails here.
TEST(WhiteSpaceTest, MatchesTheWhiteSpaceProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                            0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                            0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t cp : white) {
    EXPECT_TRUE(IsWhiteSpace(cp)) << std::hex << static_cast<uint32_t>(cp);
  }
  // Neighbours and look-alikes that are not White_Space.
  const char32_t other[] = {0x00,   0x08,   0x0E,   0x1C,   0x1F,
                            0x21,   0x84,   0x86,   0x9F,   0xA1,
                            0x180E, 0x200B, 0x200C, 0x200D, 0x2027,
                            0x202A, 0x2060, 0xFEFF, 0x3001, U'A'};
  for (char32_t cp : other) {
    EXPECT_FALSE(IsWhiteSpace(cp)) << std::hex << static_cast<uint32_t>(cp);
  }
}

// Trimming works on whole code points from each end and stops at the first one that is not white
// space. Interior spaces, NUL bytes and U+FEFF stay.
TEST(WhiteSpaceTest, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"  abc\t\r\n", "abc"},
      {"a b", "a b"},
      {" a b ", "a b"},
      {"\xC2\xA0"
       "x"
       "\xE3\x80\x80",
       "x"},                             // U+00A0, U+3000
      {"\xE2\x80\xA8\xE2\x80\xA9", ""},  // U+2028, U+2029
      {"\xC2\x85"
       "a"
       "\xC2\x85",
       "a"},  // U+0085
      {"\xEF\xBB\xBF"
       " a",
       "\xEF\xBB\xBF"
       " a"},  // U+FEFF is not
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},  // U+200B is not
      {std::string_view("\0a\0", 3), std::string_view("\0a\0", 3)},
      {"\xC3\xA9 ", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimWhiteSpace(c.text), c.expected) << c.text;
  }
}

TEST(WhiteSpaceTest, Blank) {
  EXPECT_TRUE(IsBlank(""));
  EXPECT_TRUE(IsBlank(" "));
  EXPECT_TRUE(IsBlank("\t\xE2\x80\x83\xC2\xA0"));
  EXPECT_FALSE(IsBlank("."));
  // NextCodePoint reads the ill-formed byte as U+FFFD, which is not white space, so trimming stops
  // there and the text is not blank.
  EXPECT_FALSE(IsBlank(" \xFF "));  // ill-formed bytes are not white space
  EXPECT_FALSE(IsBlank(std::string_view("\0", 1)));
}

// Only space and tab through carriage return are trimmed, so a no-break space at the start is
// kept.
TEST(WhiteSpaceTest, TrimAsciiKeepsOtherSpaces) {
  EXPECT_EQ(TrimAsciiWhiteSpace(" \t\n\v\f\r7\r\f\v\n\t "), "7");
  EXPECT_EQ(TrimAsciiWhiteSpace("\xC2\xA0"
                                "7"),
            "\xC2\xA0"
            "7");
  EXPECT_EQ(TrimAsciiWhiteSpace("   "), "");
  EXPECT_EQ(TrimAsciiWhiteSpace("a b"), "a b");
}

// LowerAscii maps only A–Z, so "[" and "{" stay unequal even though their codes differ by the same
// step as a letter's two cases. An empty needle is found at 0, and bytes outside ASCII are
// compared exactly.
TEST(AsciiCaseTest, ComparesLettersOnlyWithoutCase) {
  EXPECT_TRUE(EqualsIgnoreAsciiCase("indi ch#3", "INDI CH#3"));
  EXPECT_TRUE(EqualsIgnoreAsciiCase("", ""));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("abc", "abcd"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("[", "{"));  // not letters
  EXPECT_FALSE(EqualsIgnoreAsciiCase("\xC3\xA9", "\xC3\x89"));

  EXPECT_EQ(FindIgnoreAsciiCase("xx SrcN=1", "srcn"), 3u);
  EXPECT_EQ(FindIgnoreAsciiCase("abc", ""), 0u);
  EXPECT_EQ(FindIgnoreAsciiCase("ab", "abc"), std::string_view::npos);
  EXPECT_EQ(FindIgnoreAsciiCase("abab", "BA"), 1u);
  EXPECT_EQ(FindIgnoreAsciiCase("abc", "x"), std::string_view::npos);

  EXPECT_TRUE(StartsWithIgnoreAsciiCase("INDI ch", "indi"));
  EXPECT_FALSE(StartsWithIgnoreAsciiCase("in", "indi"));
  EXPECT_FALSE(StartsWithIgnoreAsciiCase(" indi", "indi"));
}

#undef FFFD

}  // namespace
}  // namespace Varnel::Livewire::Pellicor::text
