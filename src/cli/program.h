#ifndef PELLICOR_CLI_PROGRAM_H_
#define PELLICOR_CLI_PROGRAM_H_

#include <span>
#include <stop_token>
#include <string>

#include "cli/command_line.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace Varnel::Livewire::Pellicor {

// The monitor run as the program entry starts it.
class MonitorRunner {
 public:
  virtual ~MonitorRunner() = default;
  // Runs once with the options until done or cancelled; returns 0 or 1, or
  // throws SocketError, FileError or OperationCancelled.
  virtual int RunAsync(const CommandLine& options, std::stop_token token) = 0;
};

// The tool's entry: parses, prints help or banner, runs the monitor and maps
// its result or failure to the exit code.
class Program {
 public:
  static int Main(std::span<const std::string> arguments,
                  platform::Console& console,
                  platform::InterruptSource& interrupts, MonitorRunner& runner);
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_CLI_PROGRAM_H_
