/*
 * Turns one received datagram and the codec's decoded records into a RawPacketCapture, encodes it
 * as a single JSON line and appends it to the file opened at construction. CreateCapture converts
 * addresses to dotted text through the ToRawIdentity overloads. It takes the advertisement type
 * from the first allocation, or through FindAdvertisementType from the field tree when there is
 * none. WriteAsync builds and encodes the whole line before it checks the stop token, so a stop
 * requested beforehand writes nothing.
 */
#include "capture/raw_packet_recorder.h"

#include <algorithm>
#include <utility>

#include "advd/advd_parser.h"
#include "capture/raw_capture_json_context.h"
#include "common/encoding.h"
#include "common/failures.h"
#include "common/numbers.h"

namespace Varnel::Livewire::Pellicor {

RawPacketRecorder::RawPacketRecorder(platform::FileSystem& files,
                                     std::string_view path)
    : path_(files.FullPath(path)) {
  // stream_ is declared before path_, so it is opened here in the body from the already resolved
  // path_; an opening failure leaves the constructor as an exception.
  stream_ = files.OpenForAppend(path_);
}

void RawPacketRecorder::WriteAsync(
    UtcTime received_at, const Ipv4Endpoint& sender,
    std::span<const uint8_t> datagram, bool parsed,
    std::span<const DeviceIdentity> devices,
    std::span<const SourceIdentity> sources,
    std::span<const AllocationObservation> allocations,
    std::vector<RawFieldCapture> fields, const std::stop_token& token) {
  RawPacketCapture capture =
      CreateCapture(received_at, sender, datagram, parsed, devices, sources,
                    allocations, std::move(fields));
  std::string line = RawCaptureJsonContext::Encode(capture);
  // The newline is added here, not by the encoder, so each record ends in exactly one "\n".
  line.push_back('\n');
  // Checked after encoding and before any byte reaches the file, so a stop that comes before the
  // call leaves the file unchanged.
  if (token.stop_requested()) {
    throw OperationCancelled();
  }
  // The token is also passed to the write itself, so a stop can end a write that is stalled.
  stream_->Write(line, token);
}

void RawPacketRecorder::DisposeAsync() {
  // A moved-from recorder holds a null stream_.
  if (stream_) {
    stream_->Close();
  }
}

RawPacketCapture RawPacketRecorder::CreateCapture(
    UtcTime received_at, const Ipv4Endpoint& sender,
    std::span<const uint8_t> datagram, bool parsed,
    std::span<const DeviceIdentity> devices,
    std::span<const SourceIdentity> sources,
    std::span<const AllocationObservation> allocations,
    std::vector<RawFieldCapture> fields) {
  RawPacketCapture capture;
  capture.ReceivedAt = received_at;
  capture.RemoteIp = sender.address.ToString();
  capture.RemotePort = sender.port;
  capture.DatagramLength = static_cast<int32_t>(datagram.size());
  // At most the first 16 bytes: a 7-byte datagram gives its 14 hex digits and an empty one gives
  // "".
  capture.HeaderHex =
      ToHex(datagram.first(std::min<size_t>(16, datagram.size())));
  capture.DatagramHex = ToHex(datagram);
  capture.DatagramBase64 = ToBase64(datagram);
  capture.Parsed = parsed;
  // As the tests show, datagrams under 8 bytes give no sequence, and from 8 bytes on it is bytes 4
  // to 7 read big-endian.
  capture.MessageSequence = AdvdParser::ReadMessageSequence(datagram);
  // When allocations are present, the first one's type is used and the fields are not searched.
  capture.AdvertisementType = allocations.empty()
                                  ? FindAdvertisementType(fields)
                                  : allocations.front().AdvertisementType;
  capture.Devices.reserve(devices.size());
  for (const DeviceIdentity& device : devices) {
    capture.Devices.push_back(ToRawIdentity(device));
  }
  capture.Sources.reserve(sources.size());
  for (const SourceIdentity& source : sources) {
    capture.Sources.push_back(ToRawIdentity(source));
  }
  // Allocations are copied unchanged; they carry no address to convert.
  capture.Allocations.assign(allocations.begin(), allocations.end());
  capture.Fields = std::move(fields);
  return capture;
}

RawDeviceIdentity RawPacketRecorder::ToRawIdentity(
    const DeviceIdentity& device) {
  return RawDeviceIdentity{device.Address.ToString(), device.HardwareId,
                           device.RequestPort, device.NodeName,
                           device.LastSeen};
}

RawSourceIdentity RawPacketRecorder::ToRawIdentity(
    const SourceIdentity& source) {
  return RawSourceIdentity{
      source.Channel,          source.Name,
      source.NodeName,         source.SourceAddress.ToString(),
      source.SourceHardwareId, source.LastSeen};
}

std::optional<uint8_t> RawPacketRecorder::FindAdvertisementType(
    std::span<const RawFieldCapture> fields) {
  for (const RawFieldCapture& field : fields) {
    // The tag comparison is exact and case-sensitive, and the field must have decoded text.
    if (field.Tag == "ADVT" && field.Decoded) {
      if (std::optional<uint8_t> type =
              numbers::TryParseUnsigned8(*field.Decoded)) {
        return type;
      }
    }
    // Pre-order and depth first: the children are searched before later siblings, even under a
    // matching tag whose text failed to parse.
    if (std::optional<uint8_t> type = FindAdvertisementType(field.Children)) {
      return type;
    }
  }
  return std::nullopt;
}

}  // namespace Varnel::Livewire::Pellicor
