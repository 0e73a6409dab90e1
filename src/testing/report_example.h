#ifndef PELLICOR_TESTING_REPORT_EXAMPLE_H_
#define PELLICOR_TESTING_REPORT_EXAMPLE_H_

#include <cstdint>

#include "common/date_time.h"
#include "usage/channel_usage.h"

// The rows of the worked allocation-mode report, shared by the tests that
// build it from observations and the tests that print it.
namespace Varnel::Livewire::Pellicor::testing {

// 14 March 2025 at the given time of day (UTC), plus `ticks` of 100 ns.
UtcTime At(int hour, int minute, int second, int64_t ticks = 0);

// Channel 4101: used by element 7 of the console at 10.20.30.99, whose
// fader has this very source and answered over LWCP.
ChannelUsage UsedRow();
// Channel 4102: free, with a source name of 34 code units.
ChannelUsage FreeRow();
// Channel 4104: used by element 2 of the same console; no source, no answer.
ChannelUsage UnsourcedRow();

}  // namespace Varnel::Livewire::Pellicor::testing

#endif  // PELLICOR_TESTING_REPORT_EXAMPLE_H_
