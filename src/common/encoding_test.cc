/*
 * Checks each encoder against fixed expected texts, including empty input and the padding and
 * alphabet edges of Base64.
 */
#include "common/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Varnel::Livewire::Pellicor {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(EncodingTest, Base64MatchesRfc4648Vectors) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToBase64(Bytes(c.input)), c.expected) << c.input;
  }
}

TEST(EncodingTest, Base64UsesPlusAndSlash) {
  // The group 0x03E8FB splits into the six-bit values 0, 62, 35 and 59, giving "A+j7". The lone
  // 0xFF gives 63 and 48, "/w" plus "==", so both last alphabet characters appear.
  const std::vector<uint8_t> bytes = {0x03, 0xE8, 0xFB, 0xFF};
  EXPECT_EQ(ToBase64(bytes), "A+j7/w==");
}

TEST(EncodingTest, HexIsUpperCaseTwoDigitsPerByte) {
  const std::vector<uint8_t> bytes = {0x00, 0x0A, 0xAB, 0xFF, 0x54};
  EXPECT_EQ(ToHex(bytes), "000AABFF54");
  EXPECT_EQ(ToHex({}), "");
}

TEST(EncodingTest, HexNumberIsZeroPadded) {
  std::string out;
  AppendHexNumber(out, 0xC5, 4);
  out.push_back(' ');
  AppendHexNumber(out, 0xABCDEF01, 8);
  out.push_back(' ');
  AppendHexNumber(out, 0, 8);
  EXPECT_EQ(out, "00C5 ABCDEF01 00000000");
}

TEST(EncodingTest, DecimalHasNoGroupingOrPadding) {
  std::string out;
  AppendDecimal(out, uint64_t{0});
  out.push_back(' ');
  AppendDecimal(out, uint64_t{4294967295});
  out.push_back(' ');
  // The most negative 32-bit value checks that the signed form writes the minus sign before the
  // digits.
  AppendDecimal(out, int64_t{-2147483648});
  EXPECT_EQ(out, "0 4294967295 -2147483648");
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
