#ifndef PELLICOR_COMMON_ENCODING_H_
#define PELLICOR_COMMON_ENCODING_H_

#include <cstdint>
#include <span>
#include <string>

namespace Varnel::Livewire::Pellicor {

// Appends `bytes` as upper-case hexadecimal, two digits a byte, no separators.
void AppendHex(std::string& out, std::span<const uint8_t> bytes);
// Returns `bytes` as upper-case hexadecimal (see AppendHex).
std::string ToHex(std::span<const uint8_t> bytes);
// Appends `value` as exactly `digits` upper-case hexadecimal digits.
void AppendHexNumber(std::string& out, uint32_t value, int digits);

// Appends `bytes` as RFC 4648 Base64: standard alphabet, padded with "=",
// no line breaks.
void AppendBase64(std::string& out, std::span<const uint8_t> bytes);
// Returns `bytes` as RFC 4648 Base64 (see AppendBase64).
std::string ToBase64(std::span<const uint8_t> bytes);

// Appends `value` in plain decimal: no sign, grouping or leading zeros.
void AppendDecimal(std::string& out, uint64_t value);
// Appends `value` in decimal with a leading "-" when negative.
void AppendDecimal(std::string& out, int64_t value);

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_COMMON_ENCODING_H_
