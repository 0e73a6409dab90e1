/*
 * Checks CommandLine::TryParse, the usage text and the banner using tables of argument lists and
 * their expected results. Every call goes through Parse. Parse presets both outputs with stale
 * values, so a parser that leaves either one untouched is caught. It then checks that exactly one
 * output comes back and that it agrees with the returned flag. Failure cases compare the single
 * user message. Success cases compare a whole CommandLine built from a default one, so any extra
 * field the parser sets breaks the equality. The last tests fix the usage text byte for byte, the
 * column where option descriptions start, and the banner as the text's first line.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Varnel::Livewire::Pellicor {
namespace {

using std::chrono::seconds;

// Both outputs of one TryParse call; Parse expects exactly one of them to be engaged.
struct Outcome {
  std::optional<CommandLine> options;
  std::optional<std::string> error;
};

Outcome Parse(const std::vector<std::string>& arguments) {
  // Preset outputs must be cleared by the parser, whatever it returns.
  Outcome outcome{CommandLine{}, std::string("stale")};
  const bool ok =
      CommandLine::TryParse(arguments, outcome.options, outcome.error);
  // The returned flag must match which output is set: true with options, false with an error.
  EXPECT_EQ(ok, outcome.options.has_value());
  // Options and error are never both present or both absent.
  EXPECT_NE(outcome.options.has_value(), outcome.error.has_value());
  return outcome;
}

// The messages are kept verbatim, so any change of wording in the parser shows up here. This one
// covers every bad channel argument, including a second channel even when it equals the first.
constexpr std::string_view kChannel =
    "Specify exactly one valid Livewire channel (1-32767).";
constexpr std::string_view kDevice = "--device requires an IPv4 address.";
constexpr std::string_view kInterface =
    "--interface requires a local IPv4 address.";
// The upper bound is inclusive: 3600 passes and 3600.0000001 fails. A typed 0 fails, yet
// 0.00000001 passes and comes out as zero ticks.
constexpr std::string_view kTimeout =
    "--timeout requires a value between 0 and 3600 seconds.";
constexpr std::string_view kRaw = "--raw requires a JSONL file path.";
constexpr std::string_view kNoSelection = "Specify a channel or use --all.";
constexpr std::string_view kChannelAndAll =
    "Use either a channel or --all, not both.";
constexpr std::string_view kConflict =
    "Do not use --query and --passive together.";

// An empty list gives Help instead of the missing-selection error, and every other field keeps its
// default, including Query on and the 12-second timeout.
TEST(CommandLineTest, NoArgumentsMeansHelp) {
  const Outcome outcome = Parse({});
  ASSERT_TRUE(outcome.options);
  CommandLine expected;
  expected.Help = true;
  EXPECT_EQ(*outcome.options, expected);
  EXPECT_TRUE(outcome.options->Query);
  EXPECT_EQ(outcome.options->Timeout, seconds(12));
}

// One rejected argument list and the exact message it must produce.
struct ErrorCase {
  std::vector<std::string> arguments;
  std::string_view message;
};

// Notable rules in the table below. Option names are case-sensitive. An equals form such as
// --timeout=5 is not recognised, and a bare -- is an unknown option, not an end marker. A value
// option takes the next argument even if it looks like an option, then rejects it. Help does not
// skip the final checks: -h with both a channel and --all still fails. --sources and --device
// count as --all, so either one with a channel fails, while --interface does not count as a
// selection.
TEST(CommandLineTest, EveryFailureHasItsMessage) {
  const ErrorCase cases[] = {
      // The channel argument.
      {{"7.0"}, kChannel},
      {{"1,000"}, kChannel},
      {{"0"}, kChannel},
      {{"32768"}, kChannel},
      {{"4294967296"}, kChannel},
      {{"99999999999999999999999999999999"}, kChannel},
      {{""}, kChannel},
      {{" "}, kChannel},
      {{"+"}, kChannel},
      {{"seven"}, kChannel},
      {{"\xD9\xA7"}, kChannel},  // an Arabic-Indic seven is no digit here
      {{"5", "5"}, kChannel},
      {{"5", "6"}, kChannel},
      {{"--all", "5", "6"}, kChannel},
      // Unknown options, as typed.
      {{"-7"}, "Unknown option: -7"},
      {{"-"}, "Unknown option: -"},
      {{"--"}, "Unknown option: --"},
      {{"-H"}, "Unknown option: -H"},
      {{"--ALL"}, "Unknown option: --ALL"},
      {{"--timeout=5"}, "Unknown option: --timeout=5"},
      {{"--bogus", "--all"}, "Unknown option: --bogus"},
      {{"-h", "--bogus"}, "Unknown option: --bogus"},
      {{"--all", "-\xC3\xA9"}, "Unknown option: -\xC3\xA9"},
      // Value options.
      {{"--device"}, kDevice},
      {{"--device", "--all"}, kDevice},
      {{"--device", "10.0.0.1 "}, kDevice},
      {{"--device", "::1"}, kDevice},
      {{"--device", "1.2.3.4/24"}, kDevice},
      {{"--device", ""}, kDevice},
      {{"--interface"}, kInterface},
      {{"--all", "--interface", "::1"}, kInterface},
      {{"--all", "--interface", "256.1.1.1"}, kInterface},
      {{"--all", "--timeout"}, kTimeout},
      {{"--all", "--timeout", "--json"}, kTimeout},
      {{"--all", "--timeout", "0"}, kTimeout},
      {{"--all", "--timeout", "-1"}, kTimeout},
      {{"--all", "--timeout", "3600.0000001"}, kTimeout},
      {{"--all", "--timeout", "NaN"}, kTimeout},
      {{"--all", "--timeout", "Infinity"}, kTimeout},
      {{"--all", "--timeout", "1e400"}, kTimeout},
      {{"--all", "--timeout", ""}, kTimeout},
      {{"--all", "--timeout", "5s"}, kTimeout},
      {{"--all", "--raw"}, kRaw},
      {{"--all", "--raw", ""}, kRaw},
      {{"--all", "--raw", " "}, kRaw},
      {{"--all", "--raw", "\t\xE3\x80\x80"}, kRaw},  // U+3000 is white space
      // Checks after the walk.
      {{"--watch"}, kNoSelection},
      {{"--raw", "out.jsonl"}, kNoSelection},
      {{"--interface", "10.0.0.2", "--json"}, kNoSelection},
      {{"--sources", "12"}, kChannelAndAll},
      {{"--device", "10.0.0.1", "12"}, kChannelAndAll},
      {{"12", "--all"}, kChannelAndAll},
      {{"-h", "--all", "7"}, kChannelAndAll},
      {{"--all", "--query", "--passive"}, kConflict},
      {{"--passive", "--query", "7"}, kConflict},
      {{"-h", "--passive", "--query"}, kConflict},
  };
  for (const ErrorCase& c : cases) {
    const Outcome outcome = Parse(c.arguments);
    // Each argument is wrapped in brackets, so an empty or space-only argument stays visible in a
    // failure message, for example [] or [ ].
    std::string shown;
    for (const std::string& argument : c.arguments) {
      shown += "[" + argument + "]";
    }
    // ASSERT stops at a case that unexpectedly parsed, because the error would otherwise be
    // dereferenced while empty.
    ASSERT_TRUE(outcome.error.has_value()) << shown;
    EXPECT_EQ(*outcome.error, c.message) << shown;
  }
}

TEST(CommandLineTest, FirstFailureWins) {
  // Later arguments are not looked at, and help suppresses nothing.
  EXPECT_EQ(*Parse({"0", "--bogus"}).error, kChannel);
  // The same two problems in the other order give the other message: whichever the parser meets
  // first is reported.
  EXPECT_EQ(*Parse({"--bogus", "0"}).error, "Unknown option: --bogus");
  EXPECT_EQ(*Parse({"--timeout", "0", "--device", "x"}).error, kTimeout);
  EXPECT_EQ(*Parse({"--device", "x", "--timeout", "0"}).error, kDevice);
  // Help is already set when --raw fails for lack of a value, yet the error is still returned;
  // Help only matters when the whole list parses.
  EXPECT_EQ(*Parse({"--help", "--raw"}).error, kRaw);
}

struct SuccessCase {
  std::vector<std::string> arguments;
  CommandLine expected;
};

// Builds an expected CommandLine by applying adjust to a default one, so each case names only the
// fields that differ from the defaults. The lambdas capture nothing, which lets them convert to
// this function pointer.
CommandLine Expect(void (*adjust)(CommandLine&)) {
  CommandLine options;
  adjust(options);
  return options;
}

TEST(CommandLineTest, AcceptedArgumentLists) {
  // The channel text may carry surrounding spaces, a plus sign or leading zeros. A repeated option
  // simply repeats, and a repeated value option keeps its last value.
  const SuccessCase cases[] = {
      {{"7"}, Expect([](CommandLine& o) { o.Channel = 7; })},
      {{" 7 "}, Expect([](CommandLine& o) { o.Channel = 7; })},
      {{"+7"}, Expect([](CommandLine& o) { o.Channel = 7; })},
      {{"007"}, Expect([](CommandLine& o) { o.Channel = 7; })},
      {{"1"}, Expect([](CommandLine& o) { o.Channel = 1; })},
      {{"32767"}, Expect([](CommandLine& o) { o.Channel = 32767; })},
      {{"-h", "7"}, Expect([](CommandLine& o) {
         // Help and a channel can both be set; the program decides which one wins.
         o.Channel = 7;
         o.Help = true;
       })},
      {{"--help", "--json"}, Expect([](CommandLine& o) {
         o.Help = true;
         o.Json = true;
       })},
      {{"--all"}, Expect([](CommandLine& o) { o.All = true; })},
      {{"--all", "--all"}, Expect([](CommandLine& o) { o.All = true; })},
      {{"--sources"}, Expect([](CommandLine& o) {
         // --sources sets All as well as Sources.
         o.All = true;
         o.Sources = true;
       })},
      {{"--device", "10.0.0.1"}, Expect([](CommandLine& o) {
         // --device on its own also sets All, so it is a complete selection.
         o.All = true;
         o.Device = Ipv4Address::FromBytes(10, 0, 0, 1);
       })},
      {{"--sources", "--device", "10.0.0.1"}, Expect([](CommandLine& o) {
         o.All = true;
         o.Sources = true;
         o.Device = Ipv4Address::FromBytes(10, 0, 0, 1);
       })},
      {{"--device", "1.1.1.1", "--device", "2.2.2.2"},
       Expect([](CommandLine& o) {
         o.All = true;
         // The later --device replaces the earlier one.
         o.Device = Ipv4Address::FromBytes(2, 2, 2, 2);
       })},
      {{"--device", "0x0A.0.0.1", "--all"}, Expect([](CommandLine& o) {
         o.All = true;
         // The 0x0A part is read as hexadecimal, giving 10.0.0.1.
         o.Device = Ipv4Address::FromBytes(10, 0, 0, 1);
       })},
      {{"4101", "--interface", "10.5"}, Expect([](CommandLine& o) {
         o.Channel = 4101;
         // In the two-part form 10.5 the last part fills the low bytes, giving 10.0.0.5.
         o.Interface = Ipv4Address::FromBytes(10, 0, 0, 5);
       })},
      {{"--all", "--timeout", "3600"}, Expect([](CommandLine& o) {
         o.All = true;
         o.Timeout = seconds(3600);
       })},
      {{"--all", "--timeout", "1e3"}, Expect([](CommandLine& o) {
         o.All = true;
         // Exponent notation is accepted: 1e3 is 1000 seconds.
         o.Timeout = seconds(1000);
       })},
      {{"--all", "--timeout", "1,5"}, Expect([](CommandLine& o) {
         o.All = true;
         // 1,5 gives 15 seconds, not one and a half, whereas a comma in a channel such as 1,000 is
         // rejected.
         o.Timeout = seconds(15);
       })},
      {{"--all", "--timeout", "0.00000001"}, Expect([](CommandLine& o) {
         o.All = true;
         // 0.00000001 seconds is a tenth of a 100 ns tick, which comes out as zero ticks and is
         // still accepted.
         o.Timeout = Ticks(0);
       })},
      {{"--all", "--timeout", " 2.5 "}, Expect([](CommandLine& o) {
         o.All = true;
         // Surrounding spaces are ignored, and 2.5 s times 10,000,000 ticks per second gives
         // 25,000,000 ticks.
         o.Timeout = Ticks(25'000'000);
       })},
      {{"--all", "--timeout", "5", "--timeout", "7"},
       Expect([](CommandLine& o) {
         o.All = true;
         // The last --timeout wins.
         o.Timeout = seconds(7);
       })},
      {{"--all", "--watch", "--json"}, Expect([](CommandLine& o) {
         o.All = true;
         o.Watch = true;
         o.Json = true;
       })},
      {{"--all", "--query"}, Expect([](CommandLine& o) { o.All = true; })},
      {{"--all", "--passive"}, Expect([](CommandLine& o) {
         o.All = true;
         o.Passive = true;
         // --passive turns Query off. --query alone, in the case above, changes nothing because
         // Query is already on by default.
         o.Query = false;
       })},
      {{"--all", "--raw", "out.jsonl", "--passive"}, Expect([](CommandLine& o) {
         o.All = true;
         o.RawPath = "out.jsonl";
         o.Passive = true;
         o.Query = false;
       })},
      // The path is taken exactly as typed, even when it looks like an option.
      {{"--raw", "--all", "--all"}, Expect([](CommandLine& o) {
         o.All = true;
         // --raw consumed the first --all as its path; only the second --all sets All.
         o.RawPath = "--all";
       })},
      {{"--all", "--raw", " a b.jsonl "}, Expect([](CommandLine& o) {
         o.All = true;
         // Spaces inside and around the path are kept.
         o.RawPath = " a b.jsonl ";
       })},
      {{"--all", "--raw", "~/\xC3\xA9t\xC3\xA9.jsonl"},
       Expect([](CommandLine& o) {
         o.All = true;
         // Non-ASCII bytes in the path are kept as given.
         o.RawPath = "~/\xC3\xA9t\xC3\xA9.jsonl";
       })},
  };
  for (const SuccessCase& c : cases) {
    const Outcome outcome = Parse(c.arguments);
    std::string shown;
    for (const std::string& argument : c.arguments) {
      shown += "[" + argument + "]";
    }
    // When a list is rejected, the parser's message is printed next to it.
    ASSERT_TRUE(outcome.options.has_value())
        << shown << ": " << outcome.error.value_or("");
    EXPECT_EQ(*outcome.options, c.expected) << shown;
  }
}

// Very large inputs still give a single outcome. Five thousand --all flags parse, and five
// thousand channel arguments fail with the same message that two would give.
TEST(CommandLineTest, HostileArgumentListsGetOneOutcome) {
  // Thousands of arguments, each walked once.
  std::vector<std::string> many(5000, "--all");
  many.push_back("--json");
  const Outcome all = Parse(many);
  ASSERT_TRUE(all.options);
  EXPECT_TRUE(all.options->Json);

  std::vector<std::string> channels(5000, "7");
  EXPECT_EQ(*Parse(channels).error, kChannel);

  // A huge argument: as a channel, as an option and as a value.
  const std::string digits(1'000'000, '9');
  // A million-digit number fails in each role: as a channel, as a timeout past 3600, and as a
  // --device address.
  EXPECT_EQ(*Parse({digits}).error, kChannel);
  EXPECT_EQ(*Parse({"--all", "--timeout", digits}).error, kTimeout);
  EXPECT_EQ(*Parse({"--device", digits}).error, kDevice);
  const std::string option = "--" + std::string(100'000, 'x');
  // The unknown-option message repeats the argument in full, even when it is 100,002 characters
  // long.
  EXPECT_EQ(*Parse({option}).error, "Unknown option: " + option);

  // Bytes that are no UTF-8 at all.
  EXPECT_EQ(*Parse({"\xFF\xFE"}).error, kChannel);
  const Outcome raw = Parse({"--all", "--raw", "\xFF"});
  ASSERT_TRUE(raw.options);
  EXPECT_EQ(*raw.options->RawPath, "\xFF");
}

TEST(CommandLineTest, UsageTextIsExact) {
  const std::vector<std::string_view> lines = {
      "pellicor 1.0.0 - Livewire ADVD source allocation diagnostics",
      "",
      "Usage:",
      "  pellicor <channel> [options]",
      "  pellicor --all [options]",
      "  pellicor --sources [options]",
      "  pellicor --device <ipv4> [options]",
      "",
      "Options:",
      "  --all                 List channels whose usage status is known",
      "  --sources             List all advertised Livewire sources/channels",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one long line
      "  --device <ipv4>       Filter by source IP with --sources; otherwise "
      "by owner IP",
      "  --interface <ipv4>    Local NIC on which multicast is received",
      "  --timeout <seconds>   One-shot listening period (default: 12)",
      "  --watch               Keep listening and show changes until Ctrl+C",
      "  --json                Machine-readable JSON output",
      "  --query               Explicitly enable the default active query mode",
      "  --passive             Send nothing; only listen for multicast state",
      "  --raw <file.jsonl>    Append every received raw datagram as JSONL",
      "  -h, --help            Show this help",
      "",
      "Selection modes:",
      "  --sources answers \"Which sources/channels are being advertised?\"",
      "  --all answers \"For which channels is allocation state known?\"",
      "  A source can be FREE, USED or UNKNOWN. Active queries usually make "
      "both lists",
      "  overlap, but they answer different questions.",
      "",
      "By default, every command requests ADVD details and allocation state.",
      "For USED channels, it also reads the owner fader over TCP 4010 (LWCP).",
      "As a fallback, the TCP 4040 subset (LWCPss) reads srcn/onsw.",
      "No SET commands are sent.",
      "Use --passive to disable every ADVD/LWCP/LWCPss network request.",
      "--raw does not change query mode and is safe to combine with --passive.",
  };
  std::string expected;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      expected += '\n';
    }
    expected += lines[i];
  }
  EXPECT_EQ(UsageText, expected);
  // Lines are separated by line feeds only, and the text has no final line end.
  EXPECT_EQ(UsageText.find('\r'), std::string_view::npos);
  EXPECT_NE(UsageText.back(), '\n');
}

TEST(CommandLineTest, OptionDescriptionsStartInColumn25) {
  const std::string_view options_block =
      UsageText.substr(UsageText.find("Options:\n") + 9);
  const std::string_view block =
      options_block.substr(0, options_block.find("\n\n"));
  size_t start = 0;
  int count = 0;
  while (start < block.size()) {
    size_t end = block.find('\n', start);
    if (end == std::string_view::npos) {
      end = block.size();
    }
    const std::string_view line = block.substr(start, end - start);
    // Counting from zero, columns 22 and 23 are spaces and column 24 holds the first character of
    // the description.
    EXPECT_EQ(line.substr(22, 2), "  ") << line;
    EXPECT_NE(line[24], ' ') << line;
    ++count;
    start = end + 1;
  }
  // Eleven option lines, because -h and --help share one line.
  EXPECT_EQ(count, 11);
}

TEST(CommandLineTest, BannerIsTheUsageTitle) {
  EXPECT_EQ(BannerText,
            "pellicor 1.0.0 - Livewire ADVD source allocation diagnostics");
  // The banner equals the first usage line, followed by the line feed that leads into the blank
  // line.
  EXPECT_EQ(UsageText.substr(0, BannerText.size() + 1),
            std::string(BannerText) + "\n");
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
