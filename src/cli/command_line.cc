/*
 * Parses the program's arguments into a CommandLine and holds the help and banner texts. TryParse
 * walks the arguments once from left to right: a bare argument is the channel, flags set fields,
 * and value options take the next argument. After the loop it checks the combinations. On the
 * first problem it stores a message in error and returns false with options empty; on success it
 * derives Query from Passive.
 */
#include "cli/command_line.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/ipv4_address.h"
#include "common/numbers.h"
#include "common/text.h"

namespace Varnel::Livewire::Pellicor {

const std::string_view UsageText =
    "pellicor 1.0.0 - Livewire ADVD source allocation diagnostics\n"
    "\n"
    "Usage:\n"
    "  pellicor <channel> [options]\n"
    "  pellicor --all [options]\n"
    "  pellicor --sources [options]\n"
    "  pellicor --device <ipv4> [options]\n"
    "\n"
    "Options:\n"
    "  --all                 List channels whose usage status is known\n"
    "  --sources             List all advertised Livewire sources/channels\n"
    "  --device <ipv4>       Filter by source IP with --sources; otherwise by "
    "owner IP\n"
    "  --interface <ipv4>    Local NIC on which multicast is received\n"
    "  --timeout <seconds>   One-shot listening period (default: 12)\n"
    "  --watch               Keep listening and show changes until Ctrl+C\n"
    "  --json                Machine-readable JSON output\n"
    "  --query               Explicitly enable the default active query mode\n"
    "  --passive             Send nothing; only listen for multicast state\n"
    "  --raw <file.jsonl>    Append every received raw datagram as JSONL\n"
    "  -h, --help            Show this help\n"
    "\n"
    "Selection modes:\n"
    "  --sources answers \"Which sources/channels are being advertised?\"\n"
    "  --all answers \"For which channels is allocation state known?\"\n"
    "  A source can be FREE, USED or UNKNOWN. Active queries usually make both "
    "lists\n"
    "  overlap, but they answer different questions.\n"
    "\n"
    "By default, every command requests ADVD details and allocation state.\n"
    "For USED channels, it also reads the owner fader over TCP 4010 (LWCP).\n"
    "As a fallback, the TCP 4040 subset (LWCPss) reads srcn/onsw.\n"
    "No SET commands are sent.\n"
    "Use --passive to disable every ADVD/LWCP/LWCPss network request.\n"
    "--raw does not change query mode and is safe to combine with --passive.";

const std::string_view BannerText =
    "pellicor 1.0.0 - Livewire ADVD source allocation diagnostics";

namespace {

constexpr std::string_view kChannelMessage =
    "Specify exactly one valid Livewire channel (1-32767).";
constexpr std::string_view kDeviceMessage =
    "--device requires an IPv4 address.";
constexpr std::string_view kInterfaceMessage =
    "--interface requires a local IPv4 address.";
constexpr std::string_view kTimeoutMessage =
    "--timeout requires a value between 0 and 3600 seconds.";
constexpr std::string_view kRawMessage = "--raw requires a JSONL file path.";
constexpr std::string_view kNoSelectionMessage =
    "Specify a channel or use --all.";
constexpr std::string_view kChannelAndAllMessage =
    "Use either a channel or --all, not both.";
constexpr std::string_view kQueryAndPassiveMessage =
    "Do not use --query and --passive together.";

// Channel 0 is also rejected, so channels run from 1 to 32767.
constexpr uint32_t kHighestChannel = 32767;

}  // namespace

bool CommandLine::TryParse(std::span<const std::string> arguments,
                           std::optional<CommandLine>& options,
                           std::optional<std::string>& error) {
  // Both outputs are reset, so values from an earlier call never survive a failure.
  options.reset();
  error.reset();
  // Stores the message and returns false, so each error path is a single return.
  const auto fail = [&error](std::string_view message) {
    error = std::string(message);
    return false;
  };

  CommandLine parsed;
  // No arguments at all means help, which also satisfies the selection check after the loop.
  parsed.Help = arguments.empty();
  // Only used for the conflict check with --passive; Query itself comes from Passive at the end.
  bool query_requested = false;

  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An empty argument or one not starting with '-' is a channel. A second channel fails with the
    // same message as an invalid one; "0" and "32768" fail, "101" passes.
    if (argument.empty() || argument[0] != '-') {
      if (parsed.Channel) {
        return fail(kChannelMessage);
      }
      const std::optional<uint32_t> channel =
          numbers::TryParseUnsigned32(argument);
      if (!channel || *channel == 0 || *channel > kHighestChannel) {
        return fail(kChannelMessage);
      }
      parsed.Channel = *channel;
      continue;
    }

    // A value option takes the next argument whatever it looks like.
    const auto next_value = [&]() -> const std::string* {
      if (i + 1 >= arguments.size()) {
        return nullptr;
      }
      return &arguments[++i];
    };
    const auto address_value = [&]() -> std::optional<Ipv4Address> {
      const std::string* value = next_value();
      if (value == nullptr) {
        return std::nullopt;
      }
      return Ipv4Address::TryParse(*value);
    };

    if (argument == "-h" || argument == "--help") {
      parsed.Help = true;
    } else if (argument == "--all") {
      parsed.All = true;
    } else if (argument == "--sources") {
      // --sources and --device both imply All, so either one together with a channel fails after
      // the loop.
      parsed.Sources = true;
      parsed.All = true;
    } else if (argument == "--device") {
      const std::optional<Ipv4Address> address = address_value();
      if (!address) {
        return fail(kDeviceMessage);
      }
      parsed.Device = *address;
      parsed.All = true;
    } else if (argument == "--interface") {
      const std::optional<Ipv4Address> address = address_value();
      if (!address) {
        return fail(kInterfaceMessage);
      }
      parsed.Interface = *address;
    } else if (argument == "--timeout") {
      const std::string* value = next_value();
      // A missing value and an unparsable or out-of-range one share the same message.
      const std::optional<Ticks> timeout =
          value == nullptr ? std::nullopt
                           : numbers::TryParseTimeoutSeconds(*value);
      if (!timeout) {
        return fail(kTimeoutMessage);
      }
      parsed.Timeout = *timeout;
    } else if (argument == "--watch") {
      parsed.Watch = true;
    } else if (argument == "--json") {
      parsed.Json = true;
    } else if (argument == "--query") {
      query_requested = true;
    } else if (argument == "--passive") {
      parsed.Passive = true;
    } else if (argument == "--raw") {
      const std::string* value = next_value();
      // A path made only of white space counts as missing.
      if (value == nullptr || text::IsBlank(*value)) {
        return fail(kRawMessage);
      }
      parsed.RawPath = *value;
    } else {
      return fail("Unknown option: " + argument);
    }
  }

  // Help alone is enough, so "--help" passes without a channel or --all.
  if (!parsed.Channel && !parsed.All && !parsed.Help) {
    return fail(kNoSelectionMessage);
  }
  // "101 --sources" fails here, because --sources set All.
  if (parsed.Channel && parsed.All) {
    return fail(kChannelAndAllMessage);
  }
  if (query_requested && parsed.Passive) {
    return fail(kQueryAndPassiveMessage);
  }

  // Query is on unless --passive was given, so --query changes nothing apart from the conflict
  // check.
  parsed.Query = !parsed.Passive;
  options = std::move(parsed);
  return true;
}

}  // namespace Varnel::Livewire::Pellicor
