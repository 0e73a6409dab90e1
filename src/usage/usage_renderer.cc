#include "usage/usage_renderer.h"

#include <cstddef>
#include <cstdint>

#include "common/encoding.h"
#include "common/text.h"
#include "usage/usage_json_context.h"

namespace Varnel::Livewire::Pellicor {
namespace {

using Cells = std::array<std::string_view, 11>;

// Widths of the ten padded columns; the Owner token column is not padded.
constexpr std::array<size_t, 10> kWidths = {7, 7, 24, 15, 6, 15, 13, 24, 7, 5};
constexpr size_t kChannelColumn = 0;
constexpr size_t kElementColumn = 6;

// Source and Fader source cells longer than this are cut.
constexpr size_t kCutWidth = 24;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

constexpr Cells kTitles = {"Channel",       "State",        "Source",
                           "Source IP",     "HWID",         "Owner IP",
                           "Element/Fader", "Fader source", "Ctrl",
                           "Match",         "Owner token"};

constexpr std::string_view kDashRun = "------------------------";

constexpr Cells DashCells() {
  Cells cells{};
  for (size_t i = 0; i < kWidths.size(); ++i) {
    cells[i] = kDashRun.substr(0, kWidths[i]);
  }
  cells[10] = kDashRun.substr(0, 17);  // as wide as an owner token
  return cells;
}

constexpr std::string_view kLineEnd = "\r\n";
// Room for one table line, enough for every row with ASCII names.
constexpr size_t kBytesPerLine = 160;

// Names come from any device or console on the network; printed raw, a
// control character in one could retitle or recolour the terminal. Each C0
// control, DEL and C1 control becomes U+FFFD, one code unit for one, so the
// widths stay right.
void AppendPrintable(std::string& out, std::string_view cell) {
  size_t plain = 0;
  for (size_t pos = 0; pos < cell.size();) {
    const size_t start = pos;
    const char32_t code_point = text::NextCodePoint(cell, pos);
    if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
      out.append(cell.substr(plain, start - plain));
      text::AppendUtf8(out, U'\uFFFD');
      plain = pos;
    }
  }
  out.append(cell.substr(plain));
}

void AppendPadded(std::string& out, std::string_view cell, size_t width,
                  bool right) {
  const size_t length = text::Utf16Length(cell);
  const size_t fill = length < width ? width - length : 0;
  if (right) {
    out.append(fill, ' ');
  }
  AppendPrintable(out, cell);
  if (!right) {
    out.append(fill, ' ');
  }
}

void AppendColumns(std::string& out, const Cells& cells,
                   bool right_align_element) {
  for (size_t i = 0; i < kWidths.size(); ++i) {
    const bool right =
        i == kChannelColumn || (i == kElementColumn && right_align_element);
    AppendPadded(out, cells[i], kWidths[i], right);
    out.push_back(' ');
  }
  AppendPrintable(out, cells[10]);
}

// `text`, or its first 23 code units and an ellipsis (kept in `storage`)
// when it is longer than the column.
std::string_view Cut(std::string_view text, std::string& storage) {
  // A UTF-8 text has at least as many bytes as UTF-16 code units.
  if (text.size() <= kCutWidth || text::Utf16Length(text) <= kCutWidth) {
    return text;
  }
  storage = text::Utf16Prefix(text, kCutWidth - 1);
  storage.append(kEllipsis);
  return storage;
}

void AppendRow(std::string& out, const ChannelUsage& row) {
  std::string channel;
  AppendDecimal(channel, uint64_t{row.Channel});
  std::string element_digits;
  std::string_view element = "-";
  if (row.OwnerElement) {
    AppendDecimal(element_digits, int64_t{*row.OwnerElement});
    element = element_digits;
  }
  std::string source_cut;
  std::string fader_cut;
  const Cells cells = {
      channel,
      UsageRenderer::GetState(row),
      row.SourceName ? Cut(*row.SourceName, source_cut) : "?",
      row.SourceIp ? std::string_view(*row.SourceIp) : "?",
      row.SourceHardwareId,
      row.OwnerIp ? std::string_view(*row.OwnerIp) : "-",
      element,
      row.FaderSourceProfileName ? Cut(*row.FaderSourceProfileName, fader_cut)
                                 : "-",
      row.ControlProtocol ? std::string_view(*row.ControlProtocol) : "-",
      UsageRenderer::GetControlMatch(row.ControlChannelMatches),
      row.OwnerToken,
  };
  AppendColumns(out, cells, /*right_align_element=*/true);
}

}  // namespace

std::string UsageRenderer::Render(std::span<const ChannelUsage> rows,
                                  bool json) {
  if (json) {
    return UsageJsonContext::ChannelUsageList(rows);
  }
  if (rows.empty()) {
    return std::string(kEmptyReport);
  }

  std::string out;
  out.reserve((rows.size() + 2) * kBytesPerLine);
  AppendColumns(out, kTitles, /*right_align_element=*/false);
  out.append(kLineEnd);
  AppendColumns(out, DashCells(), /*right_align_element=*/false);
  for (const ChannelUsage& row : rows) {
    out.append(kLineEnd);
    AppendRow(out, row);
  }
  return out;
}

std::string UsageRenderer::RenderRow(const ChannelUsage& row) {
  std::string line;
  AppendRow(line, row);
  return line;
}

std::string UsageRenderer::RenderColumns(
    const std::array<std::string_view, 11>& cells, bool right_align_element) {
  std::string line;
  AppendColumns(line, cells, right_align_element);
  return line;
}

std::string_view UsageRenderer::GetState(const ChannelUsage& row) {
  if (!row.AllocationKnown) {
    return "UNKNOWN";
  }
  return row.IsUsed ? "USED" : "FREE";
}

std::string_view UsageRenderer::GetControlMatch(std::optional<bool> matches) {
  if (!matches) {
    return "-";
  }
  return *matches ? "YES" : "NO";
}

}  // namespace Varnel::Livewire::Pellicor
