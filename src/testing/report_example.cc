#include "testing/report_example.h"

#include <chrono>

namespace Varnel::Livewire::Pellicor::testing {

UtcTime At(int hour, int minute, int second, int64_t ticks) {
  return UtcTime{std::chrono::sys_days{std::chrono::year{2025} /
                                       std::chrono::March / 14}} +
         std::chrono::hours{hour} + std::chrono::minutes{minute} +
         std::chrono::seconds{second} + Ticks{ticks};
}

// Channel 4101: used by element 7 of the console at 10.20.30.99, whose fader
// has this very source and answered over LWCP.
ChannelUsage UsedRow() {
  ChannelUsage row;
  row.Channel = 4101;
  row.AllocationKnown = true;
  row.IsUsed = true;
  row.SourceName = "Studio B Mic 2";
  row.SourceNode = "Studio B Node";
  row.SourceIp = "10.20.30.41";
  row.SourceHardwareId = "0x00C5";
  row.OwnerToken = "00001E63:00060A14";
  row.OwnerIp = "10.20.30.99";
  row.OwnerElement = 7;
  row.ControlProtocol = "LWCP";
  row.ControlChannelMatches = true;
  row.FaderSourceProfileId = 12;
  row.FaderSourceProfileName = "Studio B Mic 2";
  row.FaderSourceChannel = 4101;
  row.FaderSourceStatus = 0;
  row.AdvertisementType = 3;
  row.LastSeen = At(9, 26, 53, 5'800'000);
  return row;
}

// Channel 4102: free, with a source name of 34 code units.
ChannelUsage FreeRow() {
  ChannelUsage row;
  row.Channel = 4102;
  row.AllocationKnown = true;
  row.SourceName = "Newsroom Presenter Microphone Left";
  row.SourceNode = "Newsroom Node";
  row.SourceIp = "10.20.30.42";
  row.SourceHardwareId = "0x00C6";
  row.OwnerToken = "00000000:00000000";
  row.AdvertisementType = 3;
  row.LastSeen = At(9, 26, 54);
  return row;
}

// Channel 4104: used by element 2 of the same console; no source, no answer.
ChannelUsage UnsourcedRow() {
  ChannelUsage row;
  row.Channel = 4104;
  row.AllocationKnown = true;
  row.IsUsed = true;
  row.SourceHardwareId = "0x00C8";
  row.OwnerToken = "00001E63:00010A14";
  row.OwnerIp = "10.20.30.99";
  row.OwnerElement = 2;
  row.AdvertisementType = 3;
  row.LastSeen = At(9, 26, 55);
  return row;
}

}  // namespace Varnel::Livewire::Pellicor::testing
