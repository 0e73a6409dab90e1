#include "common/json_writer.h"

#include <array>
#include <cstring>

#include "common/encoding.h"

namespace Varnel::Livewire::Pellicor::json {
namespace {

// True for the printable ASCII characters that are written as themselves.
constexpr bool IsPlainCharacter(unsigned char c) {
  return c >= 0x20 && c <= 0x7E && c != '"' && c != '&' && c != '\'' &&
         c != '+' && c != '<' && c != '>' && c != '\\' && c != '`';
}

// The same test as one look-up: the capture line runs long hex and Base64
// texts through here a byte at a time.
constexpr std::array<bool, 256> kPlain = [] {
  // The table is built at compile time from IsPlainCharacter, so the two tests cannot disagree.
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = IsPlainCharacter(static_cast<unsigned char>(c));
  }
  return table;
}();

constexpr bool IsPlain(unsigned char c) { return kPlain[c]; }

// Sixteen bytes tested at once: the capture line is mostly long hex and
// Base64 texts, and a byte-at-a-time scan was the larger part of its cost.
using Bytes16 = uint8_t __attribute__((vector_size(16)));

// The length of the run of plain characters at the start of `text`.
size_t PlainRun(std::string_view text) {
  size_t run = 0;
  for (; run + 16 <= text.size(); run += 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, text.data() + run, sizeof bytes);
    // Each comparison sets a lane to all ones when true and zero when false. The lanes are
    // unsigned, so every byte from 0x80 up counts as escaped.
    const auto escaped = (bytes < 0x20) | (bytes > 0x7E) | (bytes == '"') |
                         (bytes == '&') | (bytes == '\'') | (bytes == '+') |
                         (bytes == '<') | (bytes == '>') | (bytes == '\\') |
                         (bytes == '`');
    uint64_t halves[2];
    std::memcpy(halves, &escaped, sizeof halves);
    if ((halves[0] | halves[1]) != 0) {
      // Stopping leaves `run` at the start of this block, and the byte loop below then finds the
      // exact position within it.
      break;
    }
  }
  while (run < text.size() && IsPlain(static_cast<unsigned char>(text[run]))) {
    ++run;
  }
  return run;
}

void AppendUnicodeEscape(std::string& out, uint32_t unit) {
  out.append("\\u");
  AppendHexNumber(out, unit, 4);
}

// Reads one code point of UTF-8 at `pos`; an ill-formed sequence yields
// U+FFFD and advances one byte, so even text that bypassed decoding is
// written as valid JSON.
char32_t ReadCodePoint(std::string_view text, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  size_t length;
  char32_t value;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return U'\uFFFD';
  }
  // A sequence cut off by the end of the text is never read past the end; only its lead byte is
  // replaced.
  if (pos + length > text.size()) {
    ++pos;
    return U'\uFFFD';
  }
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return U'\uFFFD';
    }
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms, values above U+10FFFF and surrogates are refused after decoding. ED A0 80
  // decodes to 0xD800, so it yields U+FFFD, and each of its two continuation bytes yields another,
  // three in all.
  if (value < minimum || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    ++pos;
    return U'\uFFFD';
  }
  pos += length;
  return value;
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t run = pos + PlainRun(text.substr(pos));
    out.append(text.data() + pos, run - pos);
    pos = run;
    if (pos == text.size()) {
      break;
    }

    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      ++pos;
      switch (c) {
        case '\\':
          out.append("\\\\");
          break;
        case '\b':
          out.append("\\b");
          break;
        case '\t':
          out.append("\\t");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\f':
          out.append("\\f");
          break;
        case '\r':
          out.append("\\r");
          break;
        default:
          AppendUnicodeEscape(out, c);
          break;
      }
      continue;
    }
    char32_t code_point = ReadCodePoint(text, pos);
    // Code points above U+FFFF become a surrogate pair. For U+1F600 the offset is 0xF600, the high
    // unit is 0xD800 + 0x3D = D83D and the low unit is 0xDC00 + 0x200 = DE00.
    if (code_point > 0xFFFF) {
      uint32_t offset = code_point - 0x10000;
      AppendUnicodeEscape(out, 0xD800 + (offset >> 10));
      AppendUnicodeEscape(out, 0xDC00 + (offset & 0x3FF));
    } else {
      AppendUnicodeEscape(out, code_point);
    }
  }
  out.push_back('"');
}

void JsonWriter::NewLine(size_t depth) {
  out_.append("\r\n");
  out_.append(depth * 2, ' ');
}

void JsonWriter::BeforeValue() {
  // A value right after Name belongs to that property, and Name already wrote its separator and
  // line.
  if (after_name_) {
    after_name_ = false;
    return;
  }
  if (levels_.empty()) {
    return;
  }
  Level& level = levels_.back();
  if (level.has_members) {
    out_.push_back(',');
  }
  if (layout_ == Layout::kIndented) {
    // Members sit one level deeper than their container's brackets, so the depth is the number of
    // open containers.
    NewLine(levels_.size());
  }
  level.has_members = true;
}

void JsonWriter::Name(std::string_view name) {
  Level& level = levels_.back();
  if (level.has_members) {
    out_.push_back(',');
  }
  if (layout_ == Layout::kIndented) {
    NewLine(levels_.size());
  }
  level.has_members = true;
  out_.push_back('"');
  out_.append(name);
  out_.append(layout_ == Layout::kIndented ? std::string_view("\": ")
                                           : std::string_view("\":"));
  after_name_ = true;
}

void JsonWriter::StartObject() {
  BeforeValue();
  out_.push_back('{');
  levels_.push_back({});
}

void JsonWriter::EndObject() {
  bool had_members = levels_.back().has_members;
  levels_.pop_back();
  // Only a container with members gets a line break before its closing bracket, indented to the
  // parent's depth. An empty container therefore stays "{}" or "[]".
  if (had_members && layout_ == Layout::kIndented) {
    NewLine(levels_.size());
  }
  out_.push_back('}');
}

void JsonWriter::StartArray() {
  BeforeValue();
  out_.push_back('[');
  levels_.push_back({});
}

void JsonWriter::EndArray() {
  bool had_members = levels_.back().has_members;
  levels_.pop_back();
  if (had_members && layout_ == Layout::kIndented) {
    NewLine(levels_.size());
  }
  out_.push_back(']');
}

void JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  AppendQuoted(out_, utf8);
}

void JsonWriter::Number(int64_t value) {
  BeforeValue();
  AppendDecimal(out_, value);
}

void JsonWriter::Number(uint64_t value) {
  BeforeValue();
  AppendDecimal(out_, value);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_.append(value ? "true" : "false");
}

void JsonWriter::Null() {
  BeforeValue();
  out_.append("null");
}

void JsonWriter::DateTime(UtcTime value) {
  BeforeValue();
  out_.push_back('"');
  AppendDateTime(out_, value);
  out_.push_back('"');
}

std::string JsonWriter::Finish() {
  levels_.clear();
  after_name_ = false;
  // The moved-from string is left in an unspecified state, so clearing it makes the writer empty
  // for reuse.
  std::string text = std::move(out_);
  out_.clear();
  return text;
}

}  // namespace Varnel::Livewire::Pellicor::json
