#ifndef PELLICOR_CAPTURE_RAW_PACKET_RECORDER_H_
#define PELLICOR_CAPTURE_RAW_PACKET_RECORDER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "advd/observations.h"
#include "advd/raw_field_capture.h"
#include "capture/raw_capture_records.h"
#include "common/date_time.h"
#include "common/ipv4_address.h"
#include "platform/append_file.h"

namespace Varnel::Livewire::Pellicor {

// Appends one JSON line for every received datagram to the capture file
// that `--raw` names. The file is only ever appended to: never read,
// truncated or rotated. Only the run's single flow uses a recorder.
class RawPacketRecorder {
 public:
  // Resolves `path` to its full path, creates the missing directories and
  // opens the file for appending. Throws FileError.
  RawPacketRecorder(platform::FileSystem& files, std::string_view path);
  RawPacketRecorder(RawPacketRecorder&&) = default;
  RawPacketRecorder& operator=(RawPacketRecorder&&) = default;
  ~RawPacketRecorder() = default;

  // The capture file's full path.
  const std::string& Path() const { return path_; }

  // Writes the line of one datagram and returns once it is on the storage
  // device. A stop on `token` ends the write with OperationCancelled, also
  // while it waits for a FIFO that nobody reads: a regular file then keeps
  // nothing of the line, a FIFO keeps what it already took. Throws
  // FileError when the write fails.
  void WriteAsync(UtcTime received_at, const Ipv4Endpoint& sender,
                  std::span<const uint8_t> datagram, bool parsed,
                  std::span<const DeviceIdentity> devices,
                  std::span<const SourceIdentity> sources,
                  std::span<const AllocationObservation> allocations,
                  std::vector<RawFieldCapture> fields,
                  const std::stop_token& token);

  // Closes the file; the recorder is not used afterwards. Throws FileError.
  void DisposeAsync();

  // Builds the capture record of one datagram.
  static RawPacketCapture CreateCapture(
      UtcTime received_at, const Ipv4Endpoint& sender,
      std::span<const uint8_t> datagram, bool parsed,
      std::span<const DeviceIdentity> devices,
      std::span<const SourceIdentity> sources,
      std::span<const AllocationObservation> allocations,
      std::vector<RawFieldCapture> fields);

  // A device or source identity with its address as dotted-decimal text.
  static RawDeviceIdentity ToRawIdentity(const DeviceIdentity& device);
  static RawSourceIdentity ToRawIdentity(const SourceIdentity& source);

  // The first "ADVT" field, depth first, whose decoded text reads as a
  // number from 0 to 255; absent when there is none.
  static std::optional<uint8_t> FindAdvertisementType(
      std::span<const RawFieldCapture> fields);

 private:
  std::unique_ptr<platform::AppendFile> stream_;
  std::string path_;
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_CAPTURE_RAW_PACKET_RECORDER_H_
