#ifndef PELLICOR_CAPTURE_RAW_CAPTURE_JSON_CONTEXT_H_
#define PELLICOR_CAPTURE_RAW_CAPTURE_JSON_CONTEXT_H_

#include <span>
#include <string>

#include "advd/observations.h"
#include "advd/raw_field_capture.h"
#include "capture/raw_capture_records.h"
#include "common/json_writer.h"

namespace Varnel::Livewire::Pellicor {

// The capture line: one capture record as compact JSON, every property in
// declaration order under its declared name. Holds no state, so every line
// is encoded independently.
class RawCaptureJsonContext {
 public:
  // Encodes one capture as its line, without the line end.
  static std::string Encode(const RawPacketCapture& capture);

  // The object writers: each writes one record where the JSON text expects
  // a value.
  static void RawPacketCaptureSerializeHandler(json::JsonWriter& writer,
                                               const RawPacketCapture& value);
  static void RawDeviceIdentitySerializeHandler(json::JsonWriter& writer,
                                                const RawDeviceIdentity& value);
  static void RawSourceIdentitySerializeHandler(json::JsonWriter& writer,
                                                const RawSourceIdentity& value);
  static void AllocationObservationSerializeHandler(
      json::JsonWriter& writer, const AllocationObservation& value);
  static void OwnerTokenSerializeHandler(json::JsonWriter& writer,
                                         const OwnerToken& value);
  static void RawFieldCaptureSerializeHandler(json::JsonWriter& writer,
                                              const RawFieldCapture& value);

  // The list writers: "[", each element through its object writer, "]".
  static void RawDeviceIdentityListSerializeHandler(
      json::JsonWriter& writer, std::span<const RawDeviceIdentity> values);
  static void RawSourceIdentityListSerializeHandler(
      json::JsonWriter& writer, std::span<const RawSourceIdentity> values);
  static void AllocationObservationListSerializeHandler(
      json::JsonWriter& writer, std::span<const AllocationObservation> values);
  static void RawFieldCaptureListSerializeHandler(
      json::JsonWriter& writer, std::span<const RawFieldCapture> values);
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_CAPTURE_RAW_CAPTURE_JSON_CONTEXT_H_
