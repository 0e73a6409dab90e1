#ifndef PELLICOR_MONITOR_MONITOR_ENVIRONMENT_H_
#define PELLICOR_MONITOR_MONITOR_ENVIRONMENT_H_

#include "platform/append_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/tcp_connection.h"
#include "platform/udp_socket.h"

namespace Varnel::Livewire::Pellicor {

// The platform facilities one monitor run works with: the process's own in
// the program, fakes in the tests.
struct MonitorEnvironment {
  platform::Console& console;
  platform::Clock& clock;
  platform::UdpNetwork& network;
  // The console probes' TCP client; reaches nobody unless a run is given one.
  platform::TcpConnector& tcp = platform::UnreachableTcpConnector();
  // Where a --raw capture file is opened.
  platform::FileSystem& files = platform::SystemFileSystem();
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_MONITOR_MONITOR_ENVIRONMENT_H_
