/*
 * Serializes report rows as indented JSON. ChannelUsageList sizes the output buffer and hands off
 * to the list handler, which wraps one object per row, written by the row handler, in an array.
 * Each object carries the row's properties under fixed names in a fixed order; optional values go
 * through the writer's optional calls, and LastSeen through its date-time form. The handlers write
 * into a writer supplied by the caller, so a list or a single row can also go into a larger
 * document.
 */
#include "usage/usage_json_context.h"

namespace Varnel::Livewire::Pellicor {
namespace {

// A typical row takes about 700 bytes of indented JSON; reserving for it
// keeps a large report from being copied while it grows.
constexpr size_t kBytesPerRow = 768;

}  // namespace

std::string UsageJsonContext::ChannelUsageList(
    std::span<const ChannelUsage> rows) {
  json::JsonWriter writer(json::Layout::kIndented);
  // 2 covers the array brackets; for example, 1,000 rows reserve 768,002 bytes.
  writer.Reserve(2 + rows.size() * kBytesPerRow);
  ChannelUsageListSerializeHandler(writer, rows);
  return writer.Finish();
}

void UsageJsonContext::ChannelUsageListSerializeHandler(
    json::JsonWriter& writer, std::span<const ChannelUsage> rows) {
  // With no rows only the start and end of the array are written.
  writer.StartArray();
  for (const ChannelUsage& row : rows) {
    ChannelUsageSerializeHandler(writer, row);
  }
  writer.EndArray();
}

void UsageJsonContext::ChannelUsageSerializeHandler(json::JsonWriter& writer,
                                                    const ChannelUsage& row) {
  writer.StartObject();
  // Property names are written as literal text, so renaming a ChannelUsage member does not change
  // the report unless this text changes too.
  writer.Name("Channel");
  writer.Number(row.Channel);
  writer.Name("AllocationKnown");
  writer.Bool(row.AllocationKnown);
  writer.Name("IsUsed");
  writer.Bool(row.IsUsed);
  writer.Name("SourceName");
  writer.OptionalString(row.SourceName);
  writer.Name("SourceNode");
  writer.OptionalString(row.SourceNode);
  writer.Name("SourceIp");
  writer.OptionalString(row.SourceIp);
  writer.Name("SourceHardwareId");
  writer.String(row.SourceHardwareId);
  writer.Name("OwnerToken");
  writer.String(row.OwnerToken);
  writer.Name("OwnerIp");
  writer.OptionalString(row.OwnerIp);
  writer.Name("OwnerElement");
  writer.OptionalNumber(row.OwnerElement);
  writer.Name("ControlProtocol");
  writer.OptionalString(row.ControlProtocol);
  writer.Name("ControlChannelMatches");
  writer.OptionalBool(row.ControlChannelMatches);
  writer.Name("FaderSourceProfileId");
  writer.OptionalNumber(row.FaderSourceProfileId);
  writer.Name("FaderSourceProfileName");
  writer.OptionalString(row.FaderSourceProfileName);
  writer.Name("FaderSourceChannel");
  writer.OptionalNumber(row.FaderSourceChannel);
  writer.Name("FaderSourceStatus");
  writer.OptionalNumber(row.FaderSourceStatus);
  writer.Name("AdvertisementType");
  // Channel and AdvertisementType always appear, as plain numbers; the optional fields appear
  // through the optional calls.
  writer.Number(row.AdvertisementType);
  writer.Name("LastSeen");
  writer.DateTime(row.LastSeen);
  writer.EndObject();
}

}  // namespace Varnel::Livewire::Pellicor
