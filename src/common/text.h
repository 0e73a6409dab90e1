#ifndef PELLICOR_COMMON_TEXT_H_
#define PELLICOR_COMMON_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Text inside the tool is always valid UTF-8 held in std::string. Widths and
// cuts are counted in UTF-16 code units, as the reports require.
namespace Varnel::Livewire::Pellicor::text {

// Decodes bytes as UTF-8 and never fails: each maximal ill-formed
// subsequence becomes U+FFFD, and a byte-order mark stays U+FEFF.
std::string DecodeUtf8(std::span<const uint8_t> bytes);
// Same as DecodeUtf8 for bytes held in a string.
std::string DecodeUtf8(std::string_view bytes);
// Appends the decoded text of `bytes` to `out` (see DecodeUtf8).
void AppendDecodedUtf8(std::string& out, std::span<const uint8_t> bytes);

// How many bytes at the end of `bytes` (0 to 3) begin a well-formed
// sequence whose last bytes have not arrived yet. The bytes before them
// decode to the same text now as they would with the rest.
size_t IncompleteUtf8Tail(std::span<const uint8_t> bytes);

// Reads the code point at `pos` of valid UTF-8 and advances `pos` past it.
char32_t NextCodePoint(std::string_view utf8, size_t& pos);
// Appends `code_point` encoded as UTF-8.
void AppendUtf8(std::string& out, char32_t code_point);

// The length of valid UTF-8 text in UTF-16 code units.
size_t Utf16Length(std::string_view utf8);
// The first `units` UTF-16 code units of valid UTF-8 text; a cut that falls
// between the two halves of a surrogate pair keeps U+FFFD in place of the
// lone half, so the result is still `units` code units long.
std::string Utf16Prefix(std::string_view utf8, size_t units);

// The Unicode White_Space property.
bool IsWhiteSpace(char32_t code_point);
// `utf8` without Unicode white space at either end.
std::string_view TrimWhiteSpace(std::string_view utf8);
// True when `utf8` is empty or only Unicode white space.
bool IsBlank(std::string_view utf8);
// `text` without the ASCII white space of number reading (tab, line feed,
// vertical tab, form feed, carriage return, space) at either end.
std::string_view TrimAsciiWhiteSpace(std::string_view text);

// ASCII letters compared without regard to case; every other byte exactly.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
// Position of the first match of `needle` in `haystack`, ASCII letters
// compared without regard to case; npos when none.
size_t FindIgnoreAsciiCase(std::string_view haystack, std::string_view needle);
bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix);

}  // namespace Varnel::Livewire::Pellicor::text

#endif  // PELLICOR_COMMON_TEXT_H_
