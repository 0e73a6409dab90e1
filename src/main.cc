#include <exception>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/program.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace {

using Varnel::Livewire::Pellicor::CommandLine;
using Varnel::Livewire::Pellicor::MonitorRunner;
using Varnel::Livewire::Pellicor::Program;
namespace platform = Varnel::Livewire::Pellicor::platform;

// Ends the process for a failure nobody handled; distinct from every exit
// code the tool documents (0, 1, 2, 4, 5).
constexpr int kExitUnhandled = 70;

// Stands in for the network run until this build has one; it refuses rather
// than print a report it cannot have.
class UnavailableMonitor : public MonitorRunner {
 public:
  int RunAsync(const CommandLine& /*options*/,
               std::stop_token /*token*/) override {
    throw std::runtime_error("Monitoring is not available in this build.");
  }
};

}  // namespace

int main(int argc, char** argv) {
  platform::Console& console = platform::StandardConsole();
  try {
    // First, before anything can start a thread: the interrupt signals must
    // be blocked in every thread but the one that waits for them.
    platform::InterruptSource& interrupts = platform::ProcessInterrupts();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0),
                                             argv + argc);
    UnavailableMonitor monitor;
    return Program::Main(arguments, console, interrupts, monitor);
  } catch (const std::exception& failure) {
    console.Err(std::string("pellicor: ") + failure.what());
  } catch (...) {
    console.Err("pellicor: unexpected failure");
  }
  return kExitUnhandled;
}
