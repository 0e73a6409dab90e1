#ifndef PELLICOR_CAPTURE_RAW_CAPTURE_RECORDS_H_
#define PELLICOR_CAPTURE_RAW_CAPTURE_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "advd/observations.h"
#include "advd/raw_field_capture.h"
#include "common/date_time.h"

namespace Varnel::Livewire::Pellicor {

// A device identity as the capture file writes it: the address as
// dotted-decimal text.
struct RawDeviceIdentity {
  std::string Address;
  uint16_t HardwareId = 0;
  uint16_t RequestPort = 0;
  std::string NodeName;
  UtcTime LastSeen;

  friend bool operator==(const RawDeviceIdentity&,
                         const RawDeviceIdentity&) = default;
};

// A source identity as the capture file writes it: the address as
// dotted-decimal text.
struct RawSourceIdentity {
  uint32_t Channel = 0;
  std::string Name;
  std::string NodeName;
  std::string SourceAddress;
  uint16_t SourceHardwareId = 0;
  UtcTime LastSeen;

  friend bool operator==(const RawSourceIdentity&,
                         const RawSourceIdentity&) = default;
};

// One received datagram as one line of the capture file: its bytes in two
// text forms beside what the codec made of them, so that a capture can be
// examined without the codec.
struct RawPacketCapture {
  UtcTime ReceivedAt;
  std::string RemoteIp;
  int32_t RemotePort = 0;
  int32_t DatagramLength = 0;
  std::string HeaderHex;
  std::string DatagramHex;
  std::string DatagramBase64;
  bool Parsed = false;
  std::optional<uint32_t> MessageSequence;
  std::optional<uint8_t> AdvertisementType;
  std::vector<RawDeviceIdentity> Devices;
  std::vector<RawSourceIdentity> Sources;
  std::vector<AllocationObservation> Allocations;
  std::vector<RawFieldCapture> Fields;

  friend bool operator==(const RawPacketCapture&,
                         const RawPacketCapture&) = default;
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_CAPTURE_RAW_CAPTURE_RECORDS_H_
