/*
 * Turns byte spans and integers into text appended to a caller's string: upper-case hex, padded
 * standard Base64 and decimal. The To* forms start from an empty string and delegate to the
 * Append* forms. The byte encoders size the output once and then fill it by index.
 */
#include "common/encoding.h"

#include <array>
#include <charconv>

namespace Varnel::Livewire::Pellicor {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void AppendHex(std::string& out, std::span<const uint8_t> bytes) {
  size_t at = out.size();
  // Each byte becomes exactly two characters, so the string grows once and is then filled by
  // index.
  out.resize(at + bytes.size() * 2);
  for (uint8_t byte : bytes) {
    out[at++] = kHexDigits[byte >> 4];
    out[at++] = kHexDigits[byte & 0x0F];
  }
}

std::string ToHex(std::span<const uint8_t> bytes) {
  std::string out;
  AppendHex(out, bytes);
  return out;
}

void AppendHexNumber(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kHexDigits[(value >> shift) & 0x0F]);
  }
}

void AppendBase64(std::string& out, std::span<const uint8_t> bytes) {
  size_t at = out.size();
  // Every started group of three bytes takes four characters; 4 bytes give (4 + 2) / 3 * 4 = 8,
  // ending in two characters and "==".
  out.resize(at + (bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t group = (uint32_t{bytes[i]} << 16) |
                     (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out[at++] = kBase64Alphabet[(group >> 18) & 0x3F];
    out[at++] = kBase64Alphabet[(group >> 12) & 0x3F];
    out[at++] = kBase64Alphabet[(group >> 6) & 0x3F];
    out[at++] = kBase64Alphabet[group & 0x3F];
  }
  size_t rest = bytes.size() - i;
  if (rest == 0) {
    return;
  }
  // One or two bytes remain, and the missing bytes stay zero in the 24-bit group. One byte yields
  // two characters and "==", two bytes yield three characters and "=".
  uint32_t group = uint32_t{bytes[i]} << 16;
  if (rest == 2) {
    group |= uint32_t{bytes[i + 1]} << 8;
  }
  out[at++] = kBase64Alphabet[(group >> 18) & 0x3F];
  out[at++] = kBase64Alphabet[(group >> 12) & 0x3F];
  out[at++] = rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
  out[at++] = '=';
}

std::string ToBase64(std::span<const uint8_t> bytes) {
  std::string out;
  AppendBase64(out, bytes);
  return out;
}

void AppendDecimal(std::string& out, uint64_t value) {
  // Twenty characters fit the longest output of either overload: 18446744073709551615 and
  // -9223372036854775808 are both 20 long.
  std::array<char, 20> digits;
  auto result =
      std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), result.ptr);
}

void AppendDecimal(std::string& out, int64_t value) {
  std::array<char, 20> digits;
  auto result =
      std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), result.ptr);
}

}  // namespace Varnel::Livewire::Pellicor
