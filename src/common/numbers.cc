#include "common/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/text.h"

namespace Varnel::Livewire::Pellicor::numbers {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one or more decimal digits and nothing else; reading stops as soon as
// the value passes `limit`, so any number of digits is safe.
std::optional<uint64_t> ReadDigits(std::string_view digits, uint64_t limit) {
  if (digits.empty()) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) {
      return std::nullopt;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > limit) {
      return std::nullopt;
    }
  }
  return value;
}

struct SignedDigits {
  bool negative = false;
  std::string_view digits;
};

// Splits trimmed text into an optional sign and the rest.
SignedDigits SplitSign(std::string_view text, bool allow_minus) {
  SignedDigits result;
  result.digits = text;
  if (!text.empty() && (text[0] == '+' || (allow_minus && text[0] == '-'))) {
    result.negative = text[0] == '-';
    result.digits.remove_prefix(1);
  }
  return result;
}

constexpr uint64_t kMaxUnsigned32 = 4294967295u;

}  // namespace

std::optional<uint32_t> TryParseUnsigned32(std::string_view text) {
  const SignedDigits parts =
      SplitSign(text::TrimAsciiWhiteSpace(text), /*allow_minus=*/false);
  const std::optional<uint64_t> value =
      ReadDigits(parts.digits, kMaxUnsigned32);
  if (!value) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(*value);
}

std::optional<uint32_t> TryParseDigits32(std::string_view text) {
  const std::optional<uint64_t> value = ReadDigits(text, kMaxUnsigned32);
  if (!value) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(*value);
}

std::optional<int32_t> TryParseInt32(std::string_view text) {
  const SignedDigits parts =
      SplitSign(text::TrimAsciiWhiteSpace(text), /*allow_minus=*/true);
  const uint64_t limit = parts.negative ? uint64_t{2147483648u} : 2147483647u;
  const std::optional<uint64_t> value = ReadDigits(parts.digits, limit);
  if (!value) {
    return std::nullopt;
  }
  const int64_t signed_value = parts.negative ? -static_cast<int64_t>(*value)
                                              : static_cast<int64_t>(*value);
  return static_cast<int32_t>(signed_value);
}

std::optional<uint8_t> TryParseUnsigned8(std::string_view text) {
  const SignedDigits parts =
      SplitSign(text::TrimAsciiWhiteSpace(text), /*allow_minus=*/true);
  // A minus sign is only good for zero.
  const std::optional<uint64_t> value =
      ReadDigits(parts.digits, parts.negative ? 0 : 255);
  if (!value) {
    return std::nullopt;
  }
  return static_cast<uint8_t>(*value);
}

std::optional<double> TryParseDecimal(std::string_view text) {
  const std::string_view s = text::TrimAsciiWhiteSpace(text);
  // The grammar is checked here, character by character, so that nothing
  // the conversion below would also take (hexadecimal, "inf", "nan") slips
  // through; the conversion then only sees digits, ".", "e" and signs.
  std::string cleaned;
  cleaned.reserve(s.size());
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    if (negative) {
      cleaned.push_back('-');
    }
    ++i;
  }

  // Decimal position of the first significant digit, kept to tell an
  // overflow from an underflow when the conversion reports "out of range".
  int64_t significant_integer_digits = 0;
  int64_t leading_fraction_zeros = 0;
  bool seen_nonzero = false;

  size_t integer_digits = 0;
  while (i < s.size()) {
    if (IsDigit(s[i])) {
      if (s[i] != '0') {
        seen_nonzero = true;
      }
      if (seen_nonzero) {
        ++significant_integer_digits;
      }
      cleaned.push_back(s[i]);
      ++integer_digits;
    } else if (s[i] != ',' || integer_digits == 0) {
      break;
    }
    ++i;
  }
  size_t fraction_digits = 0;
  if (i < s.size() && s[i] == '.') {
    cleaned.push_back('.');
    ++i;
    while (i < s.size() && IsDigit(s[i])) {
      if (!seen_nonzero) {
        if (s[i] == '0') {
          ++leading_fraction_zeros;
        } else {
          seen_nonzero = true;
        }
      }
      cleaned.push_back(s[i]);
      ++fraction_digits;
      ++i;
    }
  }
  if (integer_digits + fraction_digits == 0) {
    return std::nullopt;
  }

  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    cleaned.push_back('e');
    ++i;
    bool exponent_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exponent_negative = s[i] == '-';
      cleaned.push_back(s[i]);
      ++i;
    }
    size_t exponent_digits = 0;
    while (i < s.size() && IsDigit(s[i])) {
      if (exponent < 1'000'000'000) {
        exponent = exponent * 10 + (s[i] - '0');
      }
      cleaned.push_back(s[i]);
      ++exponent_digits;
      ++i;
    }
    if (exponent_digits == 0) {
      return std::nullopt;
    }
    if (exponent_negative) {
      exponent = -exponent;
    }
  }
  if (i != s.size()) {
    return std::nullopt;
  }

  double value = 0;
  const char* begin = cleaned.data();
  const char* end = begin + cleaned.size();
  const std::from_chars_result result =
      std::from_chars(begin, end, value, std::chars_format::general);
  if (result.ptr != end) {
    return std::nullopt;
  }
  if (result.ec == std::errc::result_out_of_range) {
    const int64_t magnitude = significant_integer_digits > 0
                                  ? significant_integer_digits + exponent
                                  : exponent - leading_fraction_zeros;
    if (magnitude > 0) {
      return std::nullopt;  // too large for a double
    }
    return negative ? -0.0 : 0.0;  // too small: rounds to zero
  }
  if (result.ec != std::errc() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<Ticks> TryParseTimeoutSeconds(std::string_view text) {
  const std::optional<double> seconds = TryParseDecimal(text);
  if (!seconds || !(*seconds > 0.0) || *seconds > 3600.0) {
    return std::nullopt;
  }
  // The product is taken in double precision and truncated toward zero.
  const double ticks = *seconds * 10'000'000.0;
  return Ticks(static_cast<int64_t>(ticks));
}

}  // namespace Varnel::Livewire::Pellicor::numbers
