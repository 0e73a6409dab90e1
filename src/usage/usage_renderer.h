#ifndef PELLICOR_USAGE_USAGE_RENDERER_H_
#define PELLICOR_USAGE_USAGE_RENDERER_H_

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "usage/channel_usage.h"

namespace Varnel::Livewire::Pellicor {

// Turns report rows into the text printed on standard output: the fixed-width
// table, or the report JSON. Widths count UTF-16 code units.
class UsageRenderer {
 public:
  UsageRenderer() = delete;

  // Printed instead of an empty table.
  static constexpr std::string_view kEmptyReport =
      "No allocation information was received within the listening period.";

  // The report of `rows`: the report JSON when `json` is set, else the table
  // (or the empty-report message). No line end follows the last line.
  static std::string Render(std::span<const ChannelUsage> rows, bool json);

  // The table line of one row.
  static std::string RenderRow(const ChannelUsage& row);

  // One table line of the 11 cell texts; the Element/Fader cell is
  // right-aligned when `right_align_element` is set.
  static std::string RenderColumns(
      const std::array<std::string_view, 11>& cells, bool right_align_element);

  // "UNKNOWN" without an allocation state, else "USED" or "FREE".
  static std::string_view GetState(const ChannelUsage& row);

  // "YES", "NO", or "-" when the console did not give its channel.
  static std::string_view GetControlMatch(std::optional<bool> matches);
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_USAGE_USAGE_RENDERER_H_
