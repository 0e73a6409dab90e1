#ifndef PELLICOR_COMMON_NUMBERS_H_
#define PELLICOR_COMMON_NUMBERS_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/date_time.h"

// Culture-independent number reading: "+" and "-" are the only signs, "."
// the only decimal point and "," the only group separator.
namespace Varnel::Livewire::Pellicor::numbers {

// Unsigned decimal with optional ASCII white space at both ends and an
// optional leading "+"; no separators or point; at most 4294967295.
std::optional<uint32_t> TryParseUnsigned32(std::string_view text);

// Decimal digits only (leading zeros allowed), at most 4294967295.
std::optional<uint32_t> TryParseDigits32(std::string_view text);

// Signed 32-bit: optional ASCII white space at both ends, optional "+" or
// "-", one or more digits.
std::optional<int32_t> TryParseInt32(std::string_view text);

// Unsigned 8-bit: optional ASCII white space at both ends, optional "+" or
// "-", digits, value 0 to 255 ("-0" reads as 0).
std::optional<uint8_t> TryParseUnsigned8(std::string_view text);

// A floating-point number: optional ASCII white space at both ends, optional
// sign, digits with "," group separators anywhere after the first digit of
// the integer part, optional "." and fraction, optional exponent. NaN,
// infinities and values too large for a double are refused.
std::optional<double> TryParseDecimal(std::string_view text);

// A listening period in seconds, greater than 0 and at most 3600, as the
// duration seconds x 10,000,000 ticks truncated toward zero.
std::optional<Ticks> TryParseTimeoutSeconds(std::string_view text);

}  // namespace Varnel::Livewire::Pellicor::numbers

#endif  // PELLICOR_COMMON_NUMBERS_H_
