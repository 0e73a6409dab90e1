#ifndef PELLICOR_COMMON_DATE_TIME_H_
#define PELLICOR_COMMON_DATE_TIME_H_

#include <chrono>
#include <cstdint>
#include <ratio>
#include <string>

namespace Varnel::Livewire::Pellicor {

// A duration counted in units of 100 nanoseconds, the resolution of every
// time the tool reads, stores or prints.
using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;

// An instant on the UTC wall clock at 100-nanosecond resolution.
using UtcTime = std::chrono::time_point<std::chrono::system_clock, Ticks>;

// Appends `time` as the date-time text of both JSON outputs, for example
// 2025-03-14T09:26:53.58+00:00: trailing zeros of the seven-digit fraction
// dropped (with the point when nothing is left), offset always +00:00.
void AppendDateTime(std::string& out, UtcTime time);

// Returns the date-time text of `time` (see AppendDateTime).
std::string FormatDateTime(UtcTime time);

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_COMMON_DATE_TIME_H_
