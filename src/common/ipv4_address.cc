/*
 * Parses and prints IPv4 addresses. TryParse splits text at dots into at most four parts, and
 * ParsePart reads each part in its own base through DigitValue. The parts are then packed
 * big-endian into 32 bits: every part but the last is one byte, and the last fills whatever is
 * left. Printing writes each byte in decimal without leading zeros.
 */
#include "common/ipv4_address.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Varnel::Livewire::Pellicor {
namespace {

// Any value above this is refused by every part, whatever its position, so
// accumulating stops growing here and very long digit runs cannot overflow.
constexpr uint64_t kValueCap = uint64_t{1} << 33;

// Returns -1 for anything that is not a digit of `base`, so "8" in octal, letters in decimal,
// signs, spaces and NUL all end the parse.
int DigitValue(char c, int base) {
  int value;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else {
    return -1;
  }
  return value < base ? value : -1;
}

// Reads one part: decimal, octal with a leading 0, or hexadecimal with 0x.
std::optional<uint64_t> ParsePart(std::string_view part) {
  if (part.empty()) {
    return std::nullopt;
  }
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' &&
      (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
    if (part.empty()) {
      return std::nullopt;
    }
  } else if (part[0] == '0') {
    base = 8;
  }
  uint64_t value = 0;
  for (char c : part) {
    int digit = DigitValue(c, base);
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Clamping before the next multiply keeps the product small: 2^33 times 16 is 2^37, far from
    // uint64 overflow.
    if (value > kValueCap) {
      value = kValueCap;
    }
  }
  return value;
}

}  // namespace

std::string Ipv4Address::ToString() const {
  std::string out;
  out.reserve(15);
  AppendTo(out);
  return out;
}

void Ipv4Address::AppendTo(std::string& out) const {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      out.push_back('.');
    }
    uint8_t b = bytes[i];
    if (b >= 100) {
      out.push_back(static_cast<char>('0' + b / 100));
    }
    if (b >= 10) {
      out.push_back(static_cast<char>('0' + b / 10 % 10));
    }
    out.push_back(static_cast<char>('0' + b % 10));
  }
}

std::optional<Ipv4Address> Ipv4Address::TryParse(std::string_view text) {
  if (text.empty() || text.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  uint64_t parts[4];
  size_t count = 0;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos
                                                   ? std::string_view::npos
                                                   : dot - start);
    // A fifth part is refused before it is parsed, which also catches a trailing "." after four
    // parts.
    if (count == 4) {
      return std::nullopt;
    }
    std::optional<uint64_t> value = ParsePart(part);
    if (!value) {
      return std::nullopt;
    }
    parts[count++] = *value;
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }

  uint32_t result = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 255) {
      return std::nullopt;
    }
    result |= static_cast<uint32_t>(parts[i]) << (24 - 8 * i);
  }
  // The last part fills every byte the earlier parts left over.
  const int remaining_bits = 32 - 8 * static_cast<int>(count - 1);
  const uint64_t limit = (uint64_t{1} << remaining_bits) - 1;
  if (parts[count - 1] > limit) {
    return std::nullopt;
  }
  result |= static_cast<uint32_t>(parts[count - 1]);
  return FromUint32(result);
}

}  // namespace Varnel::Livewire::Pellicor
