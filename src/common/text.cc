#include "common/text.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Varnel::Livewire::Pellicor::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Number of continuation bytes a well-formed sequence led by `lead` has, and
// the range its first continuation byte must fall in (which rules out
// overlong forms, surrogates and values above U+10FFFF); -1 for a byte that
// can never lead.
struct LeadInfo {
  int continuation_count;
  uint8_t second_low;
  uint8_t second_high;
};

LeadInfo ClassifyLead(uint8_t lead) {
  if (lead < 0x80) {
    return {0, 0, 0};
  }
  if (lead < 0xC2) {
    return {-1, 0, 0};
  }
  if (lead < 0xE0) {
    return {1, 0x80, 0xBF};
  }
  if (lead == 0xE0) {
    return {2, 0xA0, 0xBF};
  }
  if (lead == 0xED) {
    return {2, 0x80, 0x9F};
  }
  if (lead < 0xF0) {
    return {2, 0x80, 0xBF};
  }
  if (lead == 0xF0) {
    return {3, 0x90, 0xBF};
  }
  if (lead < 0xF4) {
    return {3, 0x80, 0xBF};
  }
  if (lead == 0xF4) {
    return {3, 0x80, 0x8F};
  }
  return {-1, 0, 0};
}

// Length of the well-formed sequence at `pos`, or 0 when the bytes there
// start an ill-formed one; `consumed` is then the length of its maximal
// subpart (at least 1), which becomes one U+FFFD.
size_t WellFormedLength(const uint8_t* data, size_t size, size_t pos,
                        size_t& consumed) {
  const LeadInfo info = ClassifyLead(data[pos]);
  if (info.continuation_count < 0) {
    consumed = 1;
    return 0;
  }
  for (int i = 1; i <= info.continuation_count; ++i) {
    const size_t at = pos + static_cast<size_t>(i);
    const uint8_t low = i == 1 ? info.second_low : 0x80;
    const uint8_t high = i == 1 ? info.second_high : 0xBF;
    if (at >= size || data[at] < low || data[at] > high) {
      consumed = static_cast<size_t>(i);
      return 0;
    }
  }
  consumed = static_cast<size_t>(info.continuation_count) + 1;
  return consumed;
}

bool IsAsciiNumberSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Start of the code point that ends just before `end` in valid UTF-8.
size_t PreviousCodePointStart(std::string_view utf8, size_t end) {
  size_t start = end - 1;
  while (start > 0 && end - start < 4 &&
         (static_cast<uint8_t>(utf8[start]) & 0xC0) == 0x80) {
    --start;
  }
  return start;
}

}  // namespace

void AppendDecodedUtf8(std::string& out, std::span<const uint8_t> bytes) {
  const uint8_t* data = bytes.data();
  const size_t size = bytes.size();
  out.reserve(out.size() + size);
  size_t pos = 0;
  while (pos < size) {
    // Runs of ASCII are by far the common case in datagrams and replies.
    if (data[pos] < 0x80) {
      size_t end = pos + 1;
      while (end < size && data[end] < 0x80) {
        ++end;
      }
      out.append(reinterpret_cast<const char*>(data + pos), end - pos);
      pos = end;
      continue;
    }
    size_t consumed = 0;
    const size_t length = WellFormedLength(data, size, pos, consumed);
    if (length > 0) {
      out.append(reinterpret_cast<const char*>(data + pos), length);
    } else {
      out.append(kReplacement);
    }
    pos += consumed;
  }
}

std::string DecodeUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  AppendDecodedUtf8(out, bytes);
  return out;
}

std::string DecodeUtf8(std::string_view bytes) {
  return DecodeUtf8(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

size_t IncompleteUtf8Tail(std::span<const uint8_t> bytes) {
  const size_t size = bytes.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const size_t pos = size - back;
    const uint8_t byte = bytes[pos];
    if (byte >= 0x80 && byte < 0xC0) {
      continue;  // a continuation byte: its lead lies further back
    }
    // Only a lead whose sequence is longer than what is there, and whose
    // bytes so far all fit it, waits for more.
    const LeadInfo info = ClassifyLead(byte);
    size_t consumed = 0;
    if (info.continuation_count >= static_cast<int>(back) &&
        WellFormedLength(bytes.data(), size, pos, consumed) == 0 &&
        pos + consumed == size) {
      return back;
    }
    return 0;
  }
  return 0;
}

char32_t NextCodePoint(std::string_view utf8, size_t& pos) {
  const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
  const uint8_t lead = data[pos];
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  // Text should already be valid; anything else still reads safely, one
  // replacement character per maximal ill-formed subsequence.
  size_t consumed = 0;
  const size_t length = WellFormedLength(data, utf8.size(), pos, consumed);
  if (length == 0) {
    pos += consumed;
    return U'\uFFFD';
  }
  char32_t code_point = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < length; ++i) {
    code_point = (code_point << 6) | (data[pos + i] & 0x3F);
  }
  pos += length;
  return code_point;
}

void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    out.append(kReplacement);
    return;
  }
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  size_t pos = 0;
  while (pos < utf8.size()) {
    units += NextCodePoint(utf8, pos) > 0xFFFF ? 2 : 1;
  }
  return units;
}

std::string Utf16Prefix(std::string_view utf8, size_t units) {
  size_t taken = 0;
  size_t pos = 0;
  while (pos < utf8.size() && taken < units) {
    size_t next = pos;
    const char32_t code_point = NextCodePoint(utf8, next);
    const size_t width = code_point > 0xFFFF ? 2 : 1;
    if (taken + width > units) {
      // The cut splits a surrogate pair: the lone high half that would be
      // left cannot be encoded, so U+FFFD holds its place.
      std::string out(utf8.substr(0, pos));
      out.append(kReplacement);
      return out;
    }
    taken += width;
    pos = next;
  }
  return std::string(utf8.substr(0, pos));
}

bool IsWhiteSpace(char32_t code_point) {
  switch (code_point) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return code_point >= 0x2000 && code_point <= 0x200A;
  }
}

std::string_view TrimWhiteSpace(std::string_view utf8) {
  size_t begin = 0;
  while (begin < utf8.size()) {
    size_t next = begin;
    if (!IsWhiteSpace(NextCodePoint(utf8, next))) {
      break;
    }
    begin = next;
  }
  size_t end = utf8.size();
  while (end > begin) {
    const size_t start = PreviousCodePointStart(utf8, end);
    size_t next = start;
    const char32_t code_point = NextCodePoint(utf8, next);
    if (next != end || !IsWhiteSpace(code_point)) {
      break;
    }
    end = start;
  }
  return utf8.substr(begin, end - begin);
}

bool IsBlank(std::string_view utf8) { return TrimWhiteSpace(utf8).empty(); }

std::string_view TrimAsciiWhiteSpace(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsAsciiNumberSpace(text[begin])) {
    ++begin;
  }
  while (end > begin && IsAsciiNumberSpace(text[end - 1])) {
    --end;
  }
  return text.substr(begin, end - begin);
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) {
      return false;
    }
  }
  return true;
}

size_t FindIgnoreAsciiCase(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) {
    return std::string_view::npos;
  }
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (EqualsIgnoreAsciiCase(haystack.substr(i, needle.size()), needle)) {
      return i;
    }
  }
  return std::string_view::npos;
}

bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace Varnel::Livewire::Pellicor::text
