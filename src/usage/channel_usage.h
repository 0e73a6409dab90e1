#ifndef PELLICOR_USAGE_CHANNEL_USAGE_H_
#define PELLICOR_USAGE_CHANNEL_USAGE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "common/date_time.h"

namespace Varnel::Livewire::Pellicor {

// One report row: an advertised source and its allocation state for one
// (channel, hardware id), with the owning console fader's answer. The member
// order is the order of the report JSON.
struct ChannelUsage {
  uint32_t Channel = 0;
  bool AllocationKnown = false;
  bool IsUsed = false;
  std::optional<std::string> SourceName;
  std::optional<std::string> SourceNode;
  std::optional<std::string> SourceIp;
  // "0x" and four upper-case hex digits.
  std::string SourceHardwareId;
  // The owner token's Hex form; empty text when no allocation is known.
  std::string OwnerToken;
  std::optional<std::string> OwnerIp;
  std::optional<int32_t> OwnerElement;
  std::optional<std::string> ControlProtocol;
  std::optional<bool> ControlChannelMatches;
  std::optional<int32_t> FaderSourceProfileId;
  std::optional<std::string> FaderSourceProfileName;
  std::optional<uint32_t> FaderSourceChannel;
  std::optional<int32_t> FaderSourceStatus;
  // 0 when no allocation is known.
  uint8_t AdvertisementType = 0;
  UtcTime LastSeen;

  friend bool operator==(const ChannelUsage&, const ChannelUsage&) = default;
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_USAGE_CHANNEL_USAGE_H_
