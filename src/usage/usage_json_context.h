#ifndef PELLICOR_USAGE_USAGE_JSON_CONTEXT_H_
#define PELLICOR_USAGE_USAGE_JSON_CONTEXT_H_

#include <span>
#include <string>

#include "common/json_writer.h"
#include "usage/channel_usage.h"

namespace Varnel::Livewire::Pellicor {

// Writes report rows as the report JSON: an indented array of objects with
// every property of a row, in member order, an absent value as null.
class UsageJsonContext {
 public:
  UsageJsonContext() = delete;

  // The whole report JSON of `rows`, without a line end after it.
  static std::string ChannelUsageList(std::span<const ChannelUsage> rows);

  // Writes `rows` as an array of row objects.
  static void ChannelUsageListSerializeHandler(
      json::JsonWriter& writer, std::span<const ChannelUsage> rows);

  // Writes one row as an object of its 18 properties.
  static void ChannelUsageSerializeHandler(json::JsonWriter& writer,
                                           const ChannelUsage& row);
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_USAGE_USAGE_JSON_CONTEXT_H_
