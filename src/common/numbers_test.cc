/*
 * Table-driven checks for the number readers declared in numbers.h. Each test fills an array of
 * input text and the expected result, where std::nullopt means the reader must refuse the text,
 * then loops over the array calling one reader and streaming the quoted input, so a failure names
 * its own row. The tests share only the Case template and depend on no order between them.
 */
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Varnel::Livewire::Pellicor::numbers {
namespace {

// One table row; an empty `expected` stands for refusal, and EXPECT_EQ on two optionals treats
// refusal and a wrong value as different failures.
template <typename T>
struct Case {
  std::string_view text;
  std::optional<T> expected;
};

// Leading zeros do not count toward the limit: thirty-one characters ending in 4294967295 still
// read. "-0" is refused here, unlike in TryParseInt32 and TryParseUnsigned8, because this reader
// takes no "-" at all.
TEST(NumbersTest, Unsigned32) {
  const Case<uint32_t> cases[] = {
      {"7", 7u},
      {" 7 ", 7u},
      {"\t\n\v\f\r7\r\n", 7u},
      {"+7", 7u},
      {"007", 7u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"0000000000000000000004294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"-7", std::nullopt},
      {"-0", std::nullopt},
      {"++7", std::nullopt},
      {"+ 7", std::nullopt},
      {"7.0", std::nullopt},
      {"1,000", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"7 7", std::nullopt},
      {"\xC2\xA0"
       "7",
       std::nullopt},              // no-break space is not allowed here
      {"\xD9\xA7", std::nullopt},  // an Arabic-Indic digit seven
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TryParseUnsigned32(c.text), c.expected) << "'" << c.text << "'";
  }
}

// The strict form: no white space and no sign, so " 12", "12 " and "+12" are refused although
// TryParseUnsigned32 accepts the same digits with them.
TEST(NumbersTest, Digits32) {
  const Case<uint32_t> cases[] = {
      {"12", 12u},
      {"0012", 12u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"+12", std::nullopt},
      {"-1", std::nullopt},
      {"1.0", std::nullopt},
      {"1,2", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TryParseDigits32(c.text), c.expected) << "'" << c.text << "'";
  }
}

// Both ends of the range are tested from each side: INT32_MAX and INT32_MIN read, while one past
// either is refused rather than wrapped.
TEST(NumbersTest, Int32) {
  const Case<int32_t> cases[] = {
      {"-5", -5},
      {" 7 ", 7},
      {"+7", 7},
      {"0", 0},
      {"-0", 0},
      {"\r\n12\t", 12},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"000000000000000000000000000001", 1},
      {"", std::nullopt},
      {"x", std::nullopt},
      {"-", std::nullopt},
      {"- 5", std::nullopt},
      {"5-", std::nullopt},
      {"(5)", std::nullopt},
      {"1,000", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"\xC2\xA0"
       "7",
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TryParseInt32(c.text), c.expected) << "'" << c.text << "'";
  }
}

// "-0" reads as 0 but "-1" is refused, and 256 is the first value past the top.
TEST(NumbersTest, Unsigned8) {
  const Case<uint8_t> cases[] = {
      {"3", uint8_t{3}},     {" 4 ", uint8_t{4}},   {"+4", uint8_t{4}},
      {"255", uint8_t{255}}, {"0", uint8_t{0}},     {"-0", uint8_t{0}},
      {"-1", std::nullopt},  {"256", std::nullopt}, {"3.0", std::nullopt},
      {"0x3", std::nullopt}, {"", std::nullopt},    {"three", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TryParseUnsigned8(c.text), c.expected) << "'" << c.text << "'";
  }
}

// Commas are dropped once the first integer digit is seen, so "1,5" and "1,,5" give 15 and "1,"
// gives 1. Either side of the point may be empty, but not both. EXPECT_EQ compares doubles
// exactly, so each result must equal the double the C++ literal produces.
TEST(NumbersTest, DecimalAcceptsTheGrammar) {
  const Case<double> cases[] = {
      {"12", 12.0},          {" 12 ", 12.0},   {"+12", 12.0},
      {"-12", -12.0},        {"1.5", 1.5},     {".5", 0.5},
      {"5.", 5.0},           {"1,5", 15.0},    {"1,,5", 15.0},
      {"1,000.25", 1000.25}, {"1,", 1.0},      {"1e3", 1000.0},
      {"1E3", 1000.0},       {"1e+3", 1000.0}, {"25e-1", 2.5},
      {".5e1", 5.0},         {"5.e1", 50.0},   {"0.0000001", 0.0000001},
      {"1e-400", 0.0},  // too small rounds to zero, it is not refused
      {"00012.50", 12.5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TryParseDecimal(c.text), c.expected) << "'" << c.text << "'";
  }
}

// Refused: a comma before the first digit or after the point, an exponent with no digits, text
// after the exponent, named special values, hex forms, overflow of either sign, and type suffixes.
TEST(NumbersTest, DecimalRefusesEverythingElse) {
  const std::string_view cases[] = {
      "",
      " ",
      ".",
      "+",
      "-",
      "e3",
      ",5",
      "+,5",
      "1.,5",
      "1.5,0",
      "1e",
      "1e+",
      "1e3.5",
      "1e,3",
      "1.2.3",
      "NaN",
      "nan",
      "Infinity",
      "-Infinity",
      "inf",
      "0x10",
      "0x1p3",
      "1e400",
      "-1e400",
      "1e99999999999999999999999",
      "1 2",
      "+-1",
      "--1",
      "1f",
      "1d",
      "\xE2\x88\x9E",  // U+221E
      "1\xC2\xA0",
  };
  for (std::string_view text : cases) {
    EXPECT_EQ(TryParseDecimal(text), std::nullopt) << "'" << text << "'";
  }
  // Far too large even though it is plain digits.
  EXPECT_EQ(TryParseDecimal(std::string(400, '9')), std::nullopt);
}

// Ticks are seconds × 10,000,000, truncated: "0.00000015" is 1.5 ticks and gives 1. "0.00000001"
// gives 0 ticks yet is accepted, since the test is on the seconds being above zero. "1,5" follows
// the decimal grammar, so it is 15 s, or 150,000,000 ticks.
TEST(NumbersTest, TimeoutSeconds) {
  const Case<int64_t> cases[] = {
      {"12", 120'000'000},
      {"3600", 36'000'000'000},
      {"1e3", 10'000'000'000},
      {"1,5", 150'000'000},
      {"0.5", 5'000'000},
      {" 2.25 ", 22'500'000},
      {"+1", 10'000'000},
      {"0.00000001", 0},  // positive, but below one tick
      {"0.00000015", 1},  // truncated, not rounded
      {"3600.0000001", std::nullopt},
      {"3601", std::nullopt},
      {"0", std::nullopt},
      {"-0", std::nullopt},
      {"0.0", std::nullopt},
      {"-1", std::nullopt},
      {"1e-400", std::nullopt},  // reads as zero
      {"NaN", std::nullopt},
      {"Infinity", std::nullopt},
      {"1e400", std::nullopt},
      {"", std::nullopt},
      {"five", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<Ticks> ticks = TryParseTimeoutSeconds(c.text);
    // Left empty when the reader refuses, so a refusal compares equal to a std::nullopt row.
    std::optional<int64_t> count;
    if (ticks) {
      count = ticks->count();
    }
    EXPECT_EQ(count, c.expected) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor::numbers
