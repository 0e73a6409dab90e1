#include "cli/program.h"

#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "cli/command_line.h"
#include "common/failures.h"

namespace Varnel::Livewire::Pellicor {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitUsage = 2;
constexpr int kExitNetwork = 4;
constexpr int kExitFile = 5;

}  // namespace

int Program::Main(std::span<const std::string> arguments,
                  platform::Console& console,
                  platform::InterruptSource& interrupts,
                  MonitorRunner& runner) {
  std::optional<CommandLine> options;
  std::optional<std::string> error;
  if (!CommandLine::TryParse(arguments, options, error)) {
    console.Err(*error);
    // The exit code already says what went wrong; an output that cannot
    // take the usage text changes nothing about it.
    try {
      console.Out(UsageText);
    } catch (const FileError&) {
    }
    return kExitUsage;
  }
  // Standard output that cannot be written is a failure even here: help
  // that never arrived, or a run whose report could not arrive, must not
  // look like success.
  try {
    if (options->Help) {
      console.Out(UsageText);
      return kExitSuccess;
    }
    if (!options->Json) {
      console.Out(BannerText);
      console.Out("");
    }
  } catch (const FileError& failure) {
    console.Err(std::string("File error: ") + failure.what());
    return kExitFile;
  }

  // The run's one cancellation source; an interrupt only requests stop on it,
  // and a second request has no further effect.
  std::stop_source cancellation;
  interrupts.Attach(cancellation);

  // Only the run's failures are mapped here; anything else, and anything
  // before this point, is left to the process entry as unhandled.
  try {
    return runner.RunAsync(*options, cancellation.get_token());
  } catch (const SocketError& failure) {
    // A socket torn down by the user's interrupt is no network error.
    if (cancellation.stop_requested()) {
      return kExitSuccess;
    }
    console.Err(std::string("Network error: ") + failure.what());
    return kExitNetwork;
  } catch (const FileError& failure) {
    console.Err(std::string("File error: ") + failure.what());
    return kExitFile;
  } catch (const OperationCancelled&) {
    return kExitSuccess;
  }
}

}  // namespace Varnel::Livewire::Pellicor
