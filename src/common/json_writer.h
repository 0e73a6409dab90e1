#ifndef PELLICOR_COMMON_JSON_WRITER_H_
#define PELLICOR_COMMON_JSON_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"

namespace Varnel::Livewire::Pellicor::json {

// How a JSON text is laid out: indented (two spaces a level, CR LF line
// ends) for the report, compact (no white space at all) for the capture.
enum class Layout { kIndented, kCompact };

// Appends `text` (valid UTF-8) as a JSON string with the tool's escaping:
// pure ASCII out, \uXXXX in upper case for every character outside printable
// ASCII and for " & ' + < > `, short escapes for \b \t \n \f \r and \\.
void AppendQuoted(std::string& out, std::string_view text);

// Writes one JSON text into a buffer it owns. The writer places "," and
// ":" and the layout's white space itself; property names are written as
// given, so they must need no escaping (every name the tool writes is ASCII
// letters and digits).
class JsonWriter {
 public:
  explicit JsonWriter(Layout layout) : layout_(layout) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void StartObject();
  void EndObject();
  void StartArray();
  void EndArray();
  // Writes a property name; the next value written is its value.
  void Name(std::string_view name);

  void String(std::string_view utf8);
  void Number(int64_t value);
  void Number(uint64_t value);
  void Number(int32_t value) { Number(static_cast<int64_t>(value)); }
  void Number(uint32_t value) { Number(static_cast<uint64_t>(value)); }
  void Number(uint16_t value) { Number(static_cast<uint64_t>(value)); }
  void Number(uint8_t value) { Number(static_cast<uint64_t>(value)); }
  void Bool(bool value);
  void Null();
  // A date-time string, written as formatted (its "+" is not escaped).
  void DateTime(UtcTime value);

  // The value of an optional property, or null when it is absent.
  void OptionalString(const std::optional<std::string>& utf8) {
    if (utf8) {
      String(*utf8);
    } else {
      Null();
    }
  }
  template <typename Integer>
  void OptionalNumber(const std::optional<Integer>& value) {
    if (value) {
      Number(*value);
    } else {
      Null();
    }
  }
  void OptionalBool(std::optional<bool> value) {
    if (value) {
      Bool(*value);
    } else {
      Null();
    }
  }

  // Reserves room for `bytes` more bytes of output.
  void Reserve(size_t bytes) { out_.reserve(out_.size() + bytes); }
  // Hands over the text written so far; the writer is empty afterwards.
  std::string Finish();

 private:
  // Before a value or a container start: separator and layout.
  void BeforeValue();
  void NewLine(size_t depth);

  struct Level {
    bool has_members = false;
  };

  Layout layout_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_name_ = false;
};

}  // namespace Varnel::Livewire::Pellicor::json

#endif  // PELLICOR_COMMON_JSON_WRITER_H_
