#ifndef PELLICOR_CLI_COMMAND_LINE_H_
#define PELLICOR_CLI_COMMAND_LINE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/date_time.h"
#include "common/ipv4_address.h"

namespace Varnel::Livewire::Pellicor {

// The options of one run, parsed once from the argument list and never
// changed afterwards.
struct CommandLine {
  std::optional<uint32_t> Channel;
  bool All = false;
  bool Sources = false;
  std::optional<Ipv4Address> Device;
  std::optional<Ipv4Address> Interface;
  Ticks Timeout = std::chrono::seconds(12);
  bool Watch = false;
  bool Json = false;
  bool Query = true;
  bool Passive = false;
  std::optional<std::string> RawPath;
  bool Help = false;

  // Parses the arguments (program name excluded). On success returns true
  // with `options` set; on failure returns false with `error` holding the one
  // message for the user. Never throws for bad input.
  static bool TryParse(std::span<const std::string> arguments,
                       std::optional<CommandLine>& options,
                       std::optional<std::string>& error);

  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// The usage text: lines joined by single line feeds, no final line end.
extern const std::string_view UsageText;
// The banner printed before a text report.
extern const std::string_view BannerText;

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_CLI_COMMAND_LINE_H_
