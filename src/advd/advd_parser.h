#ifndef PELLICOR_ADVD_ADVD_PARSER_H_
#define PELLICOR_ADVD_ADVD_PARSER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "advd/field_type.h"
#include "advd/observations.h"
#include "advd/raw_field_capture.h"
#include "common/date_time.h"
#include "common/ipv4_address.h"

namespace Varnel::Livewire::Pellicor {

class FieldList;

// The ADVD datagram codec: reads the tagged fields of a datagram and turns an
// advertisement into device, source and allocation observations. It has no
// state; nothing in it throws on any input, and every refusal is a false
// result (or an empty list) with all outputs empty.
class AdvdParser {
 public:
  // Length of the fixed header in front of the top-level field sequence.
  static constexpr size_t kHeaderSize = advd::kHeaderSize;
  // Deepest level a field sequence may stand on (top level is 0).
  static constexpr int32_t kMaxNestingLevel = 8;
  // Most fields, at all levels together, that one datagram may hold.
  static constexpr int32_t kMaxFields = 1024;

  // One decoded tagged field. Fields are made only by the decoder and live in
  // a FieldList (or inside one call of TryParse / InspectFields): `Value` and
  // `Children` view the list's own copy of the datagram and its storage, so a
  // field stays valid as long as its list and never refers to the buffer it
  // was decoded from.
  class Field {
   public:
    // The four tag characters when every tag byte is printable ASCII
    // (0x20 to 0x7E), else none.
    std::optional<std::string_view> Tag() const {
      if (!tag_printable_) {
        return std::nullopt;
      }
      return std::string_view(tag_.data(), tag_.size());
    }
    // The four tag bytes as 8 upper-case hexadecimal digits.
    std::string TagHex() const;
    // The type code.
    uint8_t Type() const { return type_; }
    // The value bytes; for a container its whole encoded content.
    std::span<const uint8_t> Value() const { return value_; }
    // For a container the decoded content in datagram order, else empty.
    std::span<const Field> Children() const { return children_; }

    friend bool operator==(const Field& a, const Field& b);

    // Only the decoder holds a key, so only the decoder makes fields; the
    // constructor is public so that they can be built in place.
    class Key {
      friend class AdvdParser;
      Key() = default;
    };
    Field(Key key, const uint8_t* tag, uint8_t type,
          std::span<const uint8_t> value);

   private:
    friend class AdvdParser;

    std::array<char, 4> tag_{};
    uint8_t type_ = 0;
    bool tag_printable_ = false;
    std::span<const uint8_t> value_;
    std::span<const Field> children_;
  };

  // Decodes `bytes` as a field sequence on nesting level `level` into
  // `fields`, which takes its own copy of the bytes. `field_count` is shared
  // by all levels of one datagram (start it at 0). False when the bytes are
  // not exactly a valid sequence within the limits; `fields` is then empty.
  static bool TryParseFields(int32_t level, int32_t& field_count,
                             std::span<const uint8_t> bytes, FieldList& fields);

  // The first field of one level with this tag and this type, or null.
  static const Field* Find(std::span<const Field> fields, std::string_view tag,
                           uint8_t type);

  // True for a source container: type 6, tag "S" and three digits.
  static bool IsSourceField(const Field& field);

  // Typed readers: each finds `tag` with its own type on this one level and
  // reports whether a value of the right length is there. Absent values
  // leave 0 (numbers, owner) or none (address, text) in the output.
  static bool TryU8(std::span<const Field> fields, std::string_view tag,
                    uint8_t& value);
  static bool TryU16(std::span<const Field> fields, std::string_view tag,
                     uint16_t& value);
  static bool TryU32(std::span<const Field> fields, std::string_view tag,
                     uint32_t& value);
  static bool TryOwner(std::span<const Field> fields, std::string_view tag,
                       OwnerToken& value);
  // Also false for the address 0.0.0.0.
  static bool TryIp(std::span<const Field> fields, std::string_view tag,
                    std::optional<Ipv4Address>& value);
  // The UTF-8 text before the first zero byte; true even when it is empty.
  static bool TryText(std::span<const Field> fields, std::string_view tag,
                      std::optional<std::string>& value);

  // Decodes one received datagram. The three outputs are cleared first (the
  // caller may reuse them across datagrams) and stay empty on a false
  // result; every record carries `received` as its LastSeen and owns its
  // text, so `datagram` may be reused at once.
  bool TryParse(std::span<const uint8_t> datagram, UtcTime received,
                std::vector<DeviceIdentity>& devices,
                std::vector<SourceIdentity>& sources,
                std::vector<AllocationObservation>& allocations) const;

  // The device of the first top-level "TERM" block, when it has a hardware
  // id and a non-zero address.
  static bool TryReadDevice(std::span<const Field> top_level, UtcTime received,
                            std::optional<DeviceIdentity>& device);
  // The sources of an advertisement of type 1; false without a usable
  // device block.
  static bool TryParseDetails(std::span<const Field> top_level,
                              UtcTime received,
                              std::vector<SourceIdentity>& sources);
  // The allocation states of an advertisement of type 3 or 4; false
  // without a "TERM" block that holds a hardware id.
  static bool TryParseAllocations(
      std::span<const Field> top_level, uint8_t advertisement_type,
      UtcTime received, std::vector<AllocationObservation>& allocations);

  // Every top-level field of a datagram in its capture form, in datagram
  // order; empty when the datagram is shorter than the header or its fields
  // do not decode. The header bytes themselves are not tested.
  std::vector<RawFieldCapture> InspectFields(
      std::span<const uint8_t> datagram) const;

  // One field and its children in their capture form.
  static RawFieldCapture ProjectRawField(const Field& field);

  // Header bytes 4 to 7 read big-endian; none below 8 bytes.
  static std::optional<uint32_t> ReadMessageSequence(
      std::span<const uint8_t> datagram);

 private:
  // Decodes one sequence into `storage`, whose capacity must hold every field
  // the bytes can carry (see FieldCapacity) so that no field moves once made.
  // The sequence's own fields are contiguous; containers are decoded after
  // the level that holds them.
  static bool ParseSequence(int32_t level, int32_t& field_count,
                            std::span<const uint8_t> bytes,
                            std::vector<Field>& storage,
                            std::span<const Field>& fields);
  // The most fields that `bytes` can hold with `field_count` already used.
  static size_t FieldCapacity(size_t bytes, int32_t field_count);
};

// The decoded fields of one sequence, owner of a copy of the bytes they were
// decoded from and of every nested field. Movable (the fields stay valid
// across a move), not copyable.
class FieldList {
 public:
  FieldList() = default;
  FieldList(FieldList&& other) noexcept;
  FieldList& operator=(FieldList&& other) noexcept;
  FieldList(const FieldList&) = delete;
  FieldList& operator=(const FieldList&) = delete;
  ~FieldList() = default;

  // The fields of the decoded sequence itself, in datagram order.
  std::span<const AdvdParser::Field> Fields() const { return fields_; }
  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  const AdvdParser::Field& operator[](size_t index) const {
    return fields_[index];
  }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  friend class AdvdParser;

  std::vector<uint8_t> bytes_;
  std::vector<AdvdParser::Field> storage_;
  std::span<const AdvdParser::Field> fields_;
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_ADVD_ADVD_PARSER_H_
