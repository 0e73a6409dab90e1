#include "usage/usage_json_context.h"

#include <optional>

namespace Varnel::Livewire::Pellicor {
namespace {

// A typical row takes about 700 bytes of indented JSON; reserving for it
// keeps a large report from being copied while it grows.
constexpr size_t kBytesPerRow = 768;

template <typename T>
void OptionalNumber(json::JsonWriter& writer, const std::optional<T>& value) {
  if (value) {
    writer.Number(*value);
  } else {
    writer.Null();
  }
}

void OptionalString(json::JsonWriter& writer,
                    const std::optional<std::string>& value) {
  if (value) {
    writer.String(*value);
  } else {
    writer.Null();
  }
}

}  // namespace

std::string UsageJsonContext::ChannelUsageList(
    std::span<const ChannelUsage> rows) {
  json::JsonWriter writer(json::Layout::kIndented);
  writer.Reserve(2 + rows.size() * kBytesPerRow);
  ChannelUsageListSerializeHandler(writer, rows);
  return writer.Finish();
}

void UsageJsonContext::ChannelUsageListSerializeHandler(
    json::JsonWriter& writer, std::span<const ChannelUsage> rows) {
  writer.StartArray();
  for (const ChannelUsage& row : rows) {
    ChannelUsageSerializeHandler(writer, row);
  }
  writer.EndArray();
}

void UsageJsonContext::ChannelUsageSerializeHandler(json::JsonWriter& writer,
                                                    const ChannelUsage& row) {
  writer.StartObject();
  writer.Name("Channel");
  writer.Number(row.Channel);
  writer.Name("AllocationKnown");
  writer.Bool(row.AllocationKnown);
  writer.Name("IsUsed");
  writer.Bool(row.IsUsed);
  writer.Name("SourceName");
  OptionalString(writer, row.SourceName);
  writer.Name("SourceNode");
  OptionalString(writer, row.SourceNode);
  writer.Name("SourceIp");
  OptionalString(writer, row.SourceIp);
  writer.Name("SourceHardwareId");
  writer.String(row.SourceHardwareId);
  writer.Name("OwnerToken");
  writer.String(row.OwnerToken);
  writer.Name("OwnerIp");
  OptionalString(writer, row.OwnerIp);
  writer.Name("OwnerElement");
  OptionalNumber(writer, row.OwnerElement);
  writer.Name("ControlProtocol");
  OptionalString(writer, row.ControlProtocol);
  writer.Name("ControlChannelMatches");
  if (row.ControlChannelMatches) {
    writer.Bool(*row.ControlChannelMatches);
  } else {
    writer.Null();
  }
  writer.Name("FaderSourceProfileId");
  OptionalNumber(writer, row.FaderSourceProfileId);
  writer.Name("FaderSourceProfileName");
  OptionalString(writer, row.FaderSourceProfileName);
  writer.Name("FaderSourceChannel");
  OptionalNumber(writer, row.FaderSourceChannel);
  writer.Name("FaderSourceStatus");
  OptionalNumber(writer, row.FaderSourceStatus);
  writer.Name("AdvertisementType");
  writer.Number(row.AdvertisementType);
  writer.Name("LastSeen");
  writer.DateTime(row.LastSeen);
  writer.EndObject();
}

}  // namespace Varnel::Livewire::Pellicor
