#ifndef PELLICOR_TESTING_CAPTURE_EXAMPLE_H_
#define PELLICOR_TESTING_CAPTURE_EXAMPLE_H_

#include <chrono>

#include "common/date_time.h"

namespace Varnel::Livewire::Pellicor::testing {

// 2025-06-01T12:30:45.125+00:00: the receive time of the capture examples.
inline constexpr UtcTime kExampleReceived = UtcTime(
    std::chrono::sys_days(std::chrono::year(2025) / std::chrono::June / 1) +
    std::chrono::hours(12) + std::chrono::minutes(30) +
    std::chrono::seconds(45) + std::chrono::milliseconds(125));

}  // namespace Varnel::Livewire::Pellicor::testing

#endif  // PELLICOR_TESTING_CAPTURE_EXAMPLE_H_
