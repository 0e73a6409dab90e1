#ifndef PELLICOR_CONTROL_CONTROL_OBSERVATION_H_
#define PELLICOR_CONTROL_CONTROL_OBSERVATION_H_

#include <cstdint>
#include <optional>
#include <string>

#include "common/date_time.h"
#include "common/ipv4_address.h"

namespace Varnel::Livewire::Pellicor {

// One console answer: which source a fader of the owning console has
// selected, and over which protocol ("LWCP" or "LWCPss") it was learnt.
struct ControlObservation {
  Ipv4Address OwnerAddress;
  int32_t Fader = 0;
  std::string Protocol;
  std::optional<int32_t> SourceProfileId;
  std::optional<std::string> SourceProfileName;
  std::optional<uint32_t> SourceChannel;
  std::optional<int32_t> SourceStatus;
  UtcTime ObservedAt;

  friend bool operator==(const ControlObservation&,
                         const ControlObservation&) = default;
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_CONTROL_CONTROL_OBSERVATION_H_
