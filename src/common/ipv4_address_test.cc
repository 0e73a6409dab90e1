/*
 * Pins down what TryParse takes and refuses, and how addresses print, compare and hash.
 */
#include "common/ipv4_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace Varnel::Livewire::Pellicor {
namespace {

struct AcceptedCase {
  std::string_view text;
  Ipv4Address expected;
};

// Covers one to four parts, each base, both cases of the hex prefix, the widest last part for each
// part count, and long runs of leading zeros that must not count as overflow.
TEST(Ipv4AddressTest, TryParseAcceptsEveryForm) {
  // Each expected address follows the packing rule. "1.0x10000" puts 1 in the first byte and
  // 0x010000 into the last three, giving 1.1.0.0. "3232235777" is 0xC0A80101, giving 192.168.1.1.
  const AcceptedCase cases[] = {
      {"10.0.0.1", Ipv4Address::FromBytes(10, 0, 0, 1)},
      {"0.0.0.0", Ipv4Address::FromBytes(0, 0, 0, 0)},
      {"255.255.255.255", Ipv4Address::FromBytes(255, 255, 255, 255)},
      {"239.192.255.3", Ipv4Address::FromBytes(239, 192, 255, 3)},
      // Fewer parts: the last one fills the remaining bytes.
      {"10", Ipv4Address::FromBytes(0, 0, 0, 10)},
      {"10.5", Ipv4Address::FromBytes(10, 0, 0, 5)},
      {"10.1.258", Ipv4Address::FromBytes(10, 1, 1, 2)},
      {"1.2.65535", Ipv4Address::FromBytes(1, 2, 255, 255)},
      {"1.16777215", Ipv4Address::FromBytes(1, 255, 255, 255)},
      {"4294967295", Ipv4Address::FromBytes(255, 255, 255, 255)},
      {"3232235777", Ipv4Address::FromBytes(192, 168, 1, 1)},
      // Octal and hexadecimal parts.
      {"0x0A.0.0.1", Ipv4Address::FromBytes(10, 0, 0, 1)},
      {"0X0a.0.0.1", Ipv4Address::FromBytes(10, 0, 0, 1)},
      {"012.0.0.1", Ipv4Address::FromBytes(10, 0, 0, 1)},
      {"0377.0xff.00.0", Ipv4Address::FromBytes(255, 255, 0, 0)},
      {"0xFFFFFFFF", Ipv4Address::FromBytes(255, 255, 255, 255)},
      {"037777777777", Ipv4Address::FromBytes(255, 255, 255, 255)},
      {"1.0x10000", Ipv4Address::FromBytes(1, 1, 0, 0)},
      {"0x000000000000000001.2.3.4", Ipv4Address::FromBytes(1, 2, 3, 4)},
      {"0000000000000000000000012.0.0.1", Ipv4Address::FromBytes(10, 0, 0, 1)},
  };
  for (const auto& c : cases) {
    std::optional<Ipv4Address> parsed = Ipv4Address::TryParse(c.text);
    // ASSERT ends this test at the first refusal, so the dereference below never touches an empty
    // optional.
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(Ipv4AddressTest, TryParseRefusesEverythingElse) {
  // Refusals fall into groups: empty parts, too many parts, digits outside a part's base, values
  // over the room left, white space or signs, colons and non-ASCII bytes.
  const std::string_view cases[] = {
      "",
      ".",
      "1.2.3.",     // trailing "."
      ".1.2.3",     // empty first part
      "1..3.4",     // empty inner part
      "1.2.3.4.5",  // fifth part
      "1.2.3.4.",   // trailing "." after four parts
      "08.0.0.1",   // 8 is no octal digit
      "1.2.3.09",
      "1.2.3.4/24",  // slash
      "0x.1.2.3",    // hex prefix without digits
      "0x",
      "0xG",
      "256.0.0.1",   // inner part above 255
      "1.2.3.256",   // last of four above 255
      "1.2.65536",   // last of three above 65535
      "1.16777216",  // last of two above 16777215
      "4294967296",  // single part above 32 bits
      "0x100000000",
      "99999999999999999999999999999",
      " 1.2.3.4",  // white space anywhere
      "1.2.3.4 ",
      "1.2. 3.4",
      "\t10",
      "+1.2.3.4",
      "-1.2.3.4",
      "::1",  // IPv6 is never accepted
      "::ffff:1.2.3.4",
      "fe80::1",
      "1:2",
      "1.2.3.4:80",
      "localhost",
      "1.2.3.a",
      "1e3",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): a no-break space
      "\xC2\xA0"
      "1.2.3.4",
  };
  for (std::string_view text : cases) {
    // The text is quoted in the failure message so leading and trailing white space stays visible.
    EXPECT_FALSE(Ipv4Address::TryParse(text).has_value()) << "'" << text << "'";
  }
}

TEST(Ipv4AddressTest, TryParseRefusesEmbeddedNul) {
  // The length is given explicitly because building from the literal alone would stop at the NUL;
  // the eighth byte must reach the parser.
  const std::string text("1.2.3.4\0", 8);
  EXPECT_FALSE(Ipv4Address::TryParse(text).has_value());
}

TEST(Ipv4AddressTest, DottedDecimalHasNoLeadingZeros) {
  // Bytes such as 100 and 109 check that a zero tens digit is still printed between the hundreds
  // and units digits.
  const struct {
    Ipv4Address address;
    std::string_view expected;
  } cases[] = {
      {Ipv4Address::FromBytes(0, 0, 0, 0), "0.0.0.0"},
      {Ipv4Address::FromBytes(10, 20, 30, 99), "10.20.30.99"},
      {Ipv4Address::FromBytes(255, 255, 255, 255), "255.255.255.255"},
      {Ipv4Address::FromBytes(1, 100, 109, 200), "1.100.109.200"},
      {Ipv4Address::FromUint32(0xC0A80001), "192.168.0.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.address.ToString(), c.expected);
    std::string out = "ip=";
    // AppendTo must add to existing text, not replace it.
    c.address.AppendTo(out);
    EXPECT_EQ(out, "ip=" + std::string(c.expected));
  }
}

TEST(Ipv4AddressTest, UintRoundTripAndOrderFollowNetworkBytes) {
  const Ipv4Address a = Ipv4Address::FromBytes(10, 0, 0, 1);
  EXPECT_EQ(a.ToUint32(), 0x0A000001u);
  EXPECT_EQ(Ipv4Address::FromUint32(0x0A000001u), a);
  EXPECT_LT(Ipv4Address::FromBytes(9, 255, 255, 255), a);
  EXPECT_TRUE(Ipv4Address{}.IsAny());
  EXPECT_FALSE(a.IsAny());
  // The two equal addresses hash alike and leave one entry.
  std::unordered_set<Ipv4Address> set{a, Ipv4Address::FromBytes(10, 0, 0, 1)};
  EXPECT_EQ(set.size(), 1u);
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
