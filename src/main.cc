#include <exception>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/program.h"
#include "monitor/livewire_monitor.h"
#include "monitor/monitor_environment.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/tcp_connection.h"
#include "platform/udp_socket.h"

namespace {

using Varnel::Livewire::Pellicor::CommandLine;
using Varnel::Livewire::Pellicor::LivewireMonitor;
using Varnel::Livewire::Pellicor::MonitorEnvironment;
using Varnel::Livewire::Pellicor::MonitorRunner;
using Varnel::Livewire::Pellicor::Program;
namespace platform = Varnel::Livewire::Pellicor::platform;

// Ends the process for a failure nobody handled; distinct from every exit
// code the tool documents (0, 1, 2, 4, 5).
constexpr int kExitUnhandled = 70;

// The monitor run on this host's own network, clocks and console.
class LiveMonitor : public MonitorRunner {
 public:
  explicit LiveMonitor(platform::Console& console) : console_(console) {}

  int RunAsync(const CommandLine& options, std::stop_token token) override {
    MonitorEnvironment environment{console_, platform::SystemClock(),
                                   platform::SystemUdpNetwork(),
                                   platform::SystemTcpConnector()};
    return LivewireMonitor::RunAsync(options, token, environment);
  }

 private:
  platform::Console& console_;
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
    LiveMonitor monitor(console);
    return Program::Main(arguments, console, interrupts, monitor);
  } catch (const std::exception& failure) {
    console.Err(std::string("pellicor: ") + failure.what());
  } catch (...) {
    console.Err("pellicor: unexpected failure");
  }
  return kExitUnhandled;
}
