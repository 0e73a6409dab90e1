/*
 * Turns one capture record into a single compact JSON line. Encode reserves the writer's buffer
 * from a size estimate, then the packet writer emits each property as a name followed by one
 * value. Nested lists go to list writers, which call the matching object writer for each element,
 * and field captures recurse through their Children. The writer is the only state and is passed by
 * reference to every handler, so each Start must be matched by its End, in the same order.
 */
#include "capture/raw_capture_json_context.h"

#include <cstddef>

namespace Varnel::Livewire::Pellicor {
namespace {

// Room for the names, punctuation, numbers and date-times of one object.
constexpr size_t kObjectOverhead = 192;

// The size a field's object will take, its children included; the text of a
// line is dominated by the value dumps, so this keeps the writer's buffer
// from growing step by step through a long line.
size_t EstimateField(const RawFieldCapture& field) {
  // A field counts its fixed overhead plus its tag and value dumps; Decoded adds its length only
  // when it is present.
  size_t size = kObjectOverhead + field.Tag.size() + field.ValueHex.size() +
                field.ValueBase64.size() +
                (field.Decoded ? field.Decoded->size() : 0);
  // Recurses once per nesting level, so a deeply nested field costs a matching depth of calls.
  for (const RawFieldCapture& child : field.Children) {
    size += EstimateField(child);
  }
  return size;
}

// Sums the overhead and text of each object, then adds an eighth for escaping: a sum of 1600 bytes
// reserves 1800.
size_t EstimateLine(const RawPacketCapture& capture) {
  size_t size = kObjectOverhead + capture.HeaderHex.size() +
                capture.DatagramHex.size() + capture.DatagramBase64.size();
  for (const RawDeviceIdentity& device : capture.Devices) {
    size += kObjectOverhead + device.NodeName.size();
  }
  for (const RawSourceIdentity& source : capture.Sources) {
    size += kObjectOverhead + source.Name.size() + source.NodeName.size();
  }
  // Allocations carry only numbers and a date-time, so each one costs the overhead alone.
  size += capture.Allocations.size() * kObjectOverhead;
  for (const RawFieldCapture& field : capture.Fields) {
    size += EstimateField(field);
  }
  // Base64 "+" and any escaped character grow on the way out.
  return size + size / 8;
}

}  // namespace

std::string RawCaptureJsonContext::Encode(const RawPacketCapture& capture) {
  json::JsonWriter writer(json::Layout::kCompact);
  // The estimate is handed over before anything is written, so the buffer is sized once, up front.
  writer.Reserve(EstimateLine(capture));
  RawPacketCaptureSerializeHandler(writer, capture);
  return writer.Finish();
}

void RawCaptureJsonContext::RawPacketCaptureSerializeHandler(
    json::JsonWriter& writer, const RawPacketCapture& value) {
  // The order of the Name calls here fixes the property order in the line, and each Name is
  // followed by exactly one value call.
  writer.StartObject();
  writer.Name("ReceivedAt");
  writer.DateTime(value.ReceivedAt);
  writer.Name("RemoteIp");
  writer.String(value.RemoteIp);
  writer.Name("RemotePort");
  writer.Number(value.RemotePort);
  writer.Name("DatagramLength");
  writer.Number(value.DatagramLength);
  writer.Name("HeaderHex");
  writer.String(value.HeaderHex);
  writer.Name("DatagramHex");
  writer.String(value.DatagramHex);
  writer.Name("DatagramBase64");
  writer.String(value.DatagramBase64);
  writer.Name("Parsed");
  writer.Bool(value.Parsed);
  // These names are written unconditionally, so both properties appear in every line whether or
  // not a value is held.
  writer.Name("MessageSequence");
  writer.OptionalNumber(value.MessageSequence);
  writer.Name("AdvertisementType");
  writer.OptionalNumber(value.AdvertisementType);
  // Lists go through StartArray and EndArray even when empty, so every line carries all four
  // arrays.
  writer.Name("Devices");
  RawDeviceIdentityListSerializeHandler(writer, value.Devices);
  writer.Name("Sources");
  RawSourceIdentityListSerializeHandler(writer, value.Sources);
  writer.Name("Allocations");
  AllocationObservationListSerializeHandler(writer, value.Allocations);
  writer.Name("Fields");
  RawFieldCaptureListSerializeHandler(writer, value.Fields);
  writer.EndObject();
}

void RawCaptureJsonContext::RawDeviceIdentitySerializeHandler(
    json::JsonWriter& writer, const RawDeviceIdentity& value) {
  writer.StartObject();
  writer.Name("Address");
  writer.String(value.Address);
  writer.Name("HardwareId");
  writer.Number(value.HardwareId);
  writer.Name("RequestPort");
  writer.Number(value.RequestPort);
  writer.Name("NodeName");
  writer.String(value.NodeName);
  writer.Name("LastSeen");
  writer.DateTime(value.LastSeen);
  writer.EndObject();
}

void RawCaptureJsonContext::RawSourceIdentitySerializeHandler(
    json::JsonWriter& writer, const RawSourceIdentity& value) {
  writer.StartObject();
  writer.Name("Channel");
  writer.Number(value.Channel);
  writer.Name("Name");
  writer.String(value.Name);
  writer.Name("NodeName");
  writer.String(value.NodeName);
  writer.Name("SourceAddress");
  writer.String(value.SourceAddress);
  writer.Name("SourceHardwareId");
  writer.Number(value.SourceHardwareId);
  writer.Name("LastSeen");
  writer.DateTime(value.LastSeen);
  writer.EndObject();
}

void RawCaptureJsonContext::AllocationObservationSerializeHandler(
    json::JsonWriter& writer, const AllocationObservation& value) {
  writer.StartObject();
  writer.Name("Channel");
  writer.Number(value.Channel);
  writer.Name("SourceHardwareId");
  writer.Number(value.SourceHardwareId);
  writer.Name("Owner");
  // Only the two raw words are written; the token's hex, address and element forms are left out.
  OwnerTokenSerializeHandler(writer, value.Owner);
  writer.Name("AdvertisementType");
  writer.Number(value.AdvertisementType);
  writer.Name("LastSeen");
  writer.DateTime(value.LastSeen);
  writer.EndObject();
}

void RawCaptureJsonContext::OwnerTokenSerializeHandler(
    json::JsonWriter& writer, const OwnerToken& value) {
  writer.StartObject();
  writer.Name("Word1");
  writer.Number(value.Word1);
  writer.Name("Word2");
  writer.Number(value.Word2);
  writer.EndObject();
}

// Recurses through RawFieldCaptureListSerializeHandler on Children, so the JSON nests as deeply as
// the captured fields do.
void RawCaptureJsonContext::RawFieldCaptureSerializeHandler(
    json::JsonWriter& writer, const RawFieldCapture& value) {
  writer.StartObject();
  writer.Name("Tag");
  writer.String(value.Tag);
  writer.Name("TagHex");
  writer.String(value.TagHex);
  writer.Name("Type");
  writer.Number(value.Type);
  writer.Name("Length");
  writer.Number(value.Length);
  writer.Name("ValueHex");
  writer.String(value.ValueHex);
  writer.Name("ValueBase64");
  writer.String(value.ValueBase64);
  writer.Name("Decoded");
  // Decoded is optional, but its name is written even when it holds no value.
  writer.OptionalString(value.Decoded);
  writer.Name("Children");
  RawFieldCaptureListSerializeHandler(writer, value.Children);
  writer.EndObject();
}

// A span lets each vector pass as a view, without copying its elements.
void RawCaptureJsonContext::RawDeviceIdentityListSerializeHandler(
    json::JsonWriter& writer, std::span<const RawDeviceIdentity> values) {
  writer.StartArray();
  for (const RawDeviceIdentity& value : values) {
    RawDeviceIdentitySerializeHandler(writer, value);
  }
  writer.EndArray();
}

void RawCaptureJsonContext::RawSourceIdentityListSerializeHandler(
    json::JsonWriter& writer, std::span<const RawSourceIdentity> values) {
  writer.StartArray();
  for (const RawSourceIdentity& value : values) {
    RawSourceIdentitySerializeHandler(writer, value);
  }
  writer.EndArray();
}

void RawCaptureJsonContext::AllocationObservationListSerializeHandler(
    json::JsonWriter& writer, std::span<const AllocationObservation> values) {
  writer.StartArray();
  for (const AllocationObservation& value : values) {
    AllocationObservationSerializeHandler(writer, value);
  }
  writer.EndArray();
}

// Serves both the packet's top-level Fields and each field's Children.
void RawCaptureJsonContext::RawFieldCaptureListSerializeHandler(
    json::JsonWriter& writer, std::span<const RawFieldCapture> values) {
  writer.StartArray();
  for (const RawFieldCapture& value : values) {
    RawFieldCaptureSerializeHandler(writer, value);
  }
  writer.EndArray();
}

}  // namespace Varnel::Livewire::Pellicor
