/*
 * Decodes ADVD datagrams: a header of kHeaderSize bytes, then a sequence of tagged fields, each a
 * 4-byte tag, a 1-byte type and a value whose size the type fixes or a 2-byte big-endian length
 * gives. ParseSequence builds every field of one datagram into a single vector reserved in
 * advance, so the spans that fields and callers hold into it stay valid, and one field counter is
 * shared by all levels. TryParse, InspectFields and TryParseFields all decode through it. TryParse
 * then reads the ADVT code and hands the top level to the device, details or allocation readers,
 * which look fields up with Find and the typed Try readers. InspectFields projects the tree into
 * RawFieldCapture records, and FieldList owns the byte copy and the storage its spans view.
 */
#include "advd/advd_parser.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "advd/field_type.h"
#include "common/encoding.h"
#include "common/text.h"

namespace Varnel::Livewire::Pellicor {
namespace {

using advd::kTypeByte;
using advd::kTypeContainer;
using advd::kTypeOwner;
using advd::kTypeText;
using advd::kTypeU16;
using advd::kTypeU32;
using advd::kTypeU8;

// Every field claims at least a tag, a type and one value byte that no other
// field's header or value overlaps (a container claims its 7 header bytes),
// so a sequence of n bytes holds at most n / 6 fields at all levels.
constexpr size_t kSmallestField = 6;

// Request port given to a device whose TERM block has no usable UDPC field.
constexpr uint16_t kDefaultRequestPort = 4000;

// Big-endian: bytes 0x12 0x34 give 0x1234. The caller must have checked that two bytes are
// readable.
uint16_t ReadU16(const uint8_t* bytes) {
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Big-endian: bytes 0x0A 0x00 0x02 0x01 give 0x0A000201. Four bytes must be readable.
uint32_t ReadU32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
         (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

// Most advertised text is plain ASCII, which needs no decoding pass.
std::string DecodeText(std::span<const uint8_t> bytes) {
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](uint8_t byte) { return byte < 0x80; })) {
    return std::string(reinterpret_cast<const char*>(bytes.data()),
                       bytes.size());
  }
  // A single byte of 0x80 or above sends the whole value through text::DecodeUtf8.
  return text::DecodeUtf8(bytes);
}

// The human-readable form of a value for the capture. Numbers are written in decimal and owners as
// OwnerToken hex, but only when the value has its type's exact length. A container, an unknown
// type, a wrong length, or text that is empty after trimming gives none.
std::optional<std::string> DecodedValue(uint8_t type,
                                        std::span<const uint8_t> value) {
  std::string decoded;
  switch (type) {
    case kTypeByte:
    case kTypeU8:
      if (value.size() == 1) {
        AppendDecimal(decoded, uint64_t{value[0]});
      }
      break;
    case kTypeU16:
      if (value.size() == 2) {
        AppendDecimal(decoded, uint64_t{ReadU16(value.data())});
      }
      break;
    case kTypeU32:
      if (value.size() == 4) {
        AppendDecimal(decoded, uint64_t{ReadU32(value.data())});
      }
      break;
    case kTypeOwner:
      if (value.size() == 8) {
        decoded =
            OwnerToken{ReadU32(value.data()), ReadU32(value.data() + 4)}.Hex();
      }
      break;
    case kTypeText: {
      decoded = DecodeText(value);
      // Zero padding at the ends is framing, not text; zeros inside stay.
      const size_t first = decoded.find_first_not_of('\0');
      if (first == std::string::npos) {
        decoded.clear();
      } else {
        decoded.erase(decoded.find_last_not_of('\0') + 1);
        decoded.erase(0, first);
      }
      break;
    }
    default:
      break;
  }
  // An empty result counts as no value, so a zero-length or all-zero text field has no Decoded
  // entry.
  if (decoded.empty()) {
    return std::nullopt;
  }
  return decoded;
}

// Fills the record in place: records are large, and moving one per field
// costs more than building it.
void ProjectInto(const AdvdParser::Field& field, RawFieldCapture& capture) {
  const std::span<const uint8_t> value = field.Value();
  capture.TagHex = field.TagHex();
  if (const auto tag = field.Tag()) {
    capture.Tag = *tag;
  } else {
    // A tag with a non-printable byte is shown by its hex instead, so the tag bytes 01 02 03 04
    // become "0x01020304".
    capture.Tag = "0x" + capture.TagHex;
  }
  capture.Type = field.Type();
  // The cast cannot overflow, because a value is at most 65535 bytes long, the most its 16-bit
  // length can give.
  capture.Length = static_cast<int32_t>(value.size());
  // The record arrives freshly value-initialized from resize, so these appends yield exactly 2 *
  // Length hex digits.
  AppendHex(capture.ValueHex, value);
  AppendBase64(capture.ValueBase64, value);
  capture.Decoded = DecodedValue(field.Type(), value);
  // Depth is bounded by the nesting limit the decoder enforced.
  const std::span<const AdvdParser::Field> children = field.Children();
  // Children are sized first and then filled by index, so each child record is built in place.
  capture.Children.resize(children.size());
  for (size_t index = 0; index < children.size(); ++index) {
    ProjectInto(children[index], capture.Children[index]);
  }
}

// Byte 1 is not examined. A datagram shorter than the header fails before any byte is read.
bool PassesHeaderRule(std::span<const uint8_t> datagram) {
  return datagram.size() >= AdvdParser::kHeaderSize && datagram[0] == 0x03 &&
         datagram[2] == 0x02 && datagram[3] == 0x07;
}

}  // namespace

AdvdParser::Field::Field(Key /*key*/, const uint8_t* tag, uint8_t type,
                         std::span<const uint8_t> value)
    : type_(type), value_(value) {
  // The tag is copied, so Tag and TagHex never read the source bytes again. Printability is worked
  // out once here, so Find and Tag need not scan the tag each time.
  std::memcpy(tag_.data(), tag, tag_.size());
  tag_printable_ = std::all_of(tag, tag + tag_.size(), [](uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E;
  });
}

std::string AdvdParser::Field::TagHex() const {
  return ToHex(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(tag_.data()), tag_.size()));
}

// A deep comparison: values are compared by their bytes, not their addresses, and ranges::equal on
// the children calls this operator again for each nested level.
bool operator==(const AdvdParser::Field& a, const AdvdParser::Field& b) {
  return a.tag_ == b.tag_ && a.type_ == b.type_ &&
         std::ranges::equal(a.value_, b.value_) &&
         std::ranges::equal(a.children_, b.children_);
}

// Examples: 60 bytes with 1000 fields already used give min(10, 24) = 10. 60 bytes with 1020 used
// give 4. Once kMaxFields is reached, the result is 0. The difference is taken in int64_t so that
// it never becomes a huge size_t.
size_t AdvdParser::FieldCapacity(size_t bytes, int32_t field_count) {
  const int64_t remaining = int64_t{kMaxFields} - field_count;
  if (remaining <= 0) {
    return 0;
  }
  return std::min(bytes / kSmallestField, static_cast<size_t>(remaining));
}

bool AdvdParser::ParseSequence(int32_t level, int32_t& field_count,
                               std::span<const uint8_t> bytes,
                               std::vector<Field>& storage,
                               std::span<const Field>& fields) {
  // The view is reset first, so a false result never leaves a partial or stale sequence behind.
  fields = {};
  if (level > kMaxNestingLevel) {
    return false;
  }
  const size_t first = storage.size();
  const size_t size = bytes.size();
  size_t position = 0;
  while (position < size) {
    // Fewer than five leftover bytes cannot hold a tag and a type, so trailing bytes fail the
    // whole sequence instead of being ignored.
    if (size - position < 5) {
      return false;
    }
    if (field_count >= kMaxFields) {
      return false;
    }
    // A field is counted before it is validated, so after a refusal field_count may exceed the
    // fields actually stored. Callers drop everything on false.
    ++field_count;
    const uint8_t type = bytes[position + 4];
    size_t value_start = position + 5;
    size_t value_size = 0;
    switch (type) {
      case kTypeByte:
      case kTypeU8:
        value_size = 1;
        break;
      case kTypeU16:
        value_size = 2;
        break;
      case kTypeU32:
        value_size = 4;
        break;
      case kTypeOwner:
        value_size = 8;
        break;
      case kTypeText:
      case kTypeContainer:
        // Text and containers carry a 2-byte length: the bytes 0x00 0x05 at value_start mean five
        // value bytes follow them.
        if (size - value_start < 2) {
          return false;
        }
        value_size = ReadU16(bytes.data() + value_start);
        value_start += 2;
        break;
      default:
        return false;
    }
    // The check is written as a subtraction so that it cannot wrap. The checks above keep
    // value_start no greater than size.
    if (size - value_start < value_size) {
      return false;
    }
    // The storage never grows, so the views handed out earlier stay valid.
    if (storage.size() == storage.capacity()) {
      // A full vector would have to reallocate, which would move every field that earlier spans
      // and children_ already view, so the decode fails instead.
      return false;
    }
    storage.emplace_back(Field::Key(), bytes.data() + position, type,
                         bytes.subspan(value_start, value_size));
    // A sequence succeeds only if its last field ends exactly at the end of the bytes.
    position = value_start + value_size;
  }
  // Containers are decoded only now, so that this level's fields stay
  // contiguous in the storage; the limits do not depend on the order.
  const size_t end = storage.size();
  // Nested fields are appended after this level's end. With three top-level fields at indices 0 to
  // 2, the first container's children start at 3 and the next container's follow after them.
  for (size_t index = first; index < end; ++index) {
    if (storage[index].type_ != kTypeContainer) {
      continue;
    }
    std::span<const Field> children;
    // The level check at the top stops recursion past kMaxNestingLevel. The shared field_count
    // keeps the total limit across every level.
    if (!ParseSequence(level + 1, field_count, storage[index].value_, storage,
                       children)) {
      return false;
    }
    // storage[index] is still valid here, because the capacity check ruled out any reallocation
    // during the recursive call.
    storage[index].children_ = children;
  }
  fields = std::span<const Field>(storage.data() + first, end - first);
  return true;
}

bool AdvdParser::TryParseFields(int32_t level, int32_t& field_count,
                                std::span<const uint8_t> bytes,
                                FieldList& fields) {
  fields = FieldList();
  FieldList decoded;
  // The list keeps its own copy of the bytes. Spans into a vector's heap buffer survive moving
  // that vector, which is what lets a moved FieldList keep its fields valid.
  decoded.bytes_.assign(bytes.begin(), bytes.end());
  // The capacity takes account of fields already counted by the caller, so the reserved room
  // matches the budget that remains.
  decoded.storage_.reserve(FieldCapacity(bytes.size(), field_count));
  std::span<const Field> top;
  if (!ParseSequence(level, field_count, decoded.bytes_, decoded.storage_,
                     top)) {
    return false;
  }
  decoded.fields_ = top;
  fields = std::move(decoded);
  return true;
}

const AdvdParser::Field* AdvdParser::Find(std::span<const Field> fields,
                                          std::string_view tag, uint8_t type) {
  // A tag of any other length finds nothing, even if a field's tag starts with the same bytes.
  if (tag.size() != 4) {
    return nullptr;
  }
  for (const Field& field : fields) {
    // Equal bytes imply a printable tag only when the field's tag is one.
    if (field.type_ == type && field.tag_printable_ &&
        std::memcmp(field.tag_.data(), tag.data(), 4) == 0) {
      return &field;
    }
  }
  return nullptr;
}

bool AdvdParser::IsSourceField(const Field& field) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // "S001" as a container matches; "S01A", "s001" or an "S001" of another type does not.
  return field.type_ == kTypeContainer && field.tag_printable_ &&
         field.tag_[0] == 'S' && is_digit(field.tag_[1]) &&
         is_digit(field.tag_[2]) && is_digit(field.tag_[3]);
}

namespace {

// The value bytes of the first field of `tag` and `type` when they are
// exactly `size` bytes long; null otherwise.
const uint8_t* FixedValue(std::span<const AdvdParser::Field> fields,
                          std::string_view tag, uint8_t type, size_t size) {
  const AdvdParser::Field* field = AdvdParser::Find(fields, tag, type);
  if (field == nullptr || field->Value().size() != size) {
    return nullptr;
  }
  return field->Value().data();
}

}  // namespace

bool AdvdParser::TryU8(std::span<const Field> fields, std::string_view tag,
                       uint8_t& value) {
  const uint8_t* bytes = FixedValue(fields, tag, kTypeU8, 1);
  // On absence the output is still set, to 0, so callers never read an indeterminate value.
  value = bytes != nullptr ? bytes[0] : 0;
  return bytes != nullptr;
}

bool AdvdParser::TryU16(std::span<const Field> fields, std::string_view tag,
                        uint16_t& value) {
  const uint8_t* bytes = FixedValue(fields, tag, kTypeU16, 2);
  value = bytes != nullptr ? ReadU16(bytes) : 0;
  return bytes != nullptr;
}

bool AdvdParser::TryU32(std::span<const Field> fields, std::string_view tag,
                        uint32_t& value) {
  const uint8_t* bytes = FixedValue(fields, tag, kTypeU32, 4);
  value = bytes != nullptr ? ReadU32(bytes) : 0;
  return bytes != nullptr;
}

bool AdvdParser::TryOwner(std::span<const Field> fields, std::string_view tag,
                          OwnerToken& value) {
  const uint8_t* bytes = FixedValue(fields, tag, kTypeOwner, 8);
  value = bytes != nullptr ? OwnerToken{ReadU32(bytes), ReadU32(bytes + 4)}
                           : OwnerToken{};
  return bytes != nullptr;
}

bool AdvdParser::TryIp(std::span<const Field> fields, std::string_view tag,
                       std::optional<Ipv4Address>& value) {
  value.reset();
  const uint8_t* bytes = FixedValue(fields, tag, kTypeU32, 4);
  // A missing field, a wrong length or the value 0 all give false and leave the output empty.
  if (bytes == nullptr || ReadU32(bytes) == 0) {
    return false;
  }
  value = Ipv4Address::FromUint32(ReadU32(bytes));
  return true;
}

bool AdvdParser::TryText(std::span<const Field> fields, std::string_view tag,
                         std::optional<std::string>& value) {
  value.reset();
  const Field* field = Find(fields, tag, kTypeText);
  if (field == nullptr) {
    return false;
  }
  const std::span<const uint8_t> bytes = field->value_;
  // The text ends at the first zero byte, so "AB\0CD" gives "AB". A value with no zero byte is
  // used whole, and a leading zero gives an empty string with a true result.
  const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  value = DecodeText(bytes.first(static_cast<size_t>(zero - bytes.begin())));
  return true;
}

bool AdvdParser::TryParse(
    std::span<const uint8_t> datagram, UtcTime received,
    std::vector<DeviceIdentity>& devices, std::vector<SourceIdentity>& sources,
    std::vector<AllocationObservation>& allocations) const {
  devices.clear();
  sources.clear();
  allocations.clear();
  if (!PassesHeaderRule(datagram)) {
    return false;
  }

  // The fields live only for this call and the records copy what they keep,
  // so the fields can view the datagram itself instead of a copy of it.
  const std::span<const uint8_t> body = datagram.subspan(kHeaderSize);
  std::vector<Field> storage;
  // The storage is local and its fields view the caller's datagram, which is why every record
  // copies what it keeps before this call returns.
  storage.reserve(FieldCapacity(body.size(), 0));
  int32_t field_count = 0;
  std::span<const Field> top_level;
  if (!ParseSequence(0, field_count, body, storage, top_level)) {
    return false;
  }

  uint8_t advertisement_type = 0;
  // ADVT must be a top-level one-byte field of the u8 type; without it nothing is understood.
  if (!TryU8(top_level, "ADVT", advertisement_type)) {
    return false;
  }

  bool understood = false;
  switch (advertisement_type) {
    case 1:
    case 2: {
      std::optional<DeviceIdentity> device;
      if (TryReadDevice(top_level, received, device)) {
        devices.push_back(std::move(*device));
      }
      // Type 2 is understood even when no device could be read. Type 1 also needs a TERM block
      // with a hardware id and a non-zero INIP address.
      understood = advertisement_type == 2 ||
                   TryParseDetails(top_level, received, sources);
      break;
    }
    case 3:
    case 4:
      understood = TryParseAllocations(top_level, advertisement_type, received,
                                       allocations);
      break;
    default:
      break;
  }
  if (!understood) {
    // This clearing is what keeps every output empty whenever the result is false.
    devices.clear();
    sources.clear();
    allocations.clear();
  }
  return understood;
}

bool AdvdParser::TryReadDevice(std::span<const Field> top_level,
                               UtcTime received,
                               std::optional<DeviceIdentity>& device) {
  device.reset();
  const Field* term = Find(top_level, "TERM", kTypeContainer);
  if (term == nullptr) {
    return false;
  }
  const std::span<const Field> block = term->children_;
  uint16_t hardware_id = 0;
  std::optional<Ipv4Address> address;
  if (!TryU16(block, "HWID", hardware_id) || !TryIp(block, "INIP", address)) {
    return false;
  }
  uint16_t request_port = 0;
  if (!TryU16(block, "UDPC", request_port)) {
    // A missing UDPC field, or one of the wrong length, falls back to port 4000.
    request_port = kDefaultRequestPort;
  }
  std::optional<std::string> node_name;
  // ATRN is optional; without it the device has an empty node name.
  TryText(block, "ATRN", node_name);
  device =
      DeviceIdentity{*address, hardware_id, request_port,
                     std::move(node_name).value_or(std::string()), received};
  return true;
}

bool AdvdParser::TryParseDetails(std::span<const Field> top_level,
                                 UtcTime received,
                                 std::vector<SourceIdentity>& sources) {
  sources.clear();
  const Field* term = Find(top_level, "TERM", kTypeContainer);
  if (term == nullptr) {
    return false;
  }
  const std::span<const Field> block = term->children_;
  uint16_t hardware_id = 0;
  std::optional<Ipv4Address> address;
  if (!TryU16(block, "HWID", hardware_id) || !TryIp(block, "INIP", address)) {
    return false;
  }
  std::optional<std::string> node_name;
  TryText(block, "ATRN", node_name);
  if (!node_name) {
    node_name.emplace();
  }

  std::optional<std::string> label;
  std::optional<std::string> name;
  // Only top-level source containers are read. Two containers with the same channel both produce
  // records, and a container with no PSID or with channel 0 is skipped without failing the
  // advertisement.
  for (const Field& field : top_level) {
    if (!IsSourceField(field)) {
      continue;
    }
    const std::span<const Field> source = field.children_;
    uint32_t channel = 0;
    if (!TryU32(source, "PSID", channel) || channel == 0) {
      continue;
    }
    std::string chosen;
    // A label is preferred unless it is blank, then PSNM; with neither, the name is empty. TryText
    // resets label and name at each call, so no earlier container's value carries over.
    if (TryText(source, "LABL", label) && !text::IsBlank(*label)) {
      chosen = std::move(*label);
    } else if (TryText(source, "PSNM", name)) {
      chosen = std::move(*name);
    }
    sources.push_back(SourceIdentity{channel, std::move(chosen), *node_name,
                                     *address, hardware_id, received});
  }
  // True even when no source container qualified, leaving `sources` empty.
  return true;
}

bool AdvdParser::TryParseAllocations(
    std::span<const Field> top_level, uint8_t advertisement_type,
    UtcTime received, std::vector<AllocationObservation>& allocations) {
  allocations.clear();
  const Field* term = Find(top_level, "TERM", kTypeContainer);
  if (term == nullptr) {
    return false;
  }
  uint16_t hardware_id = 0;
  // Allocations need only a hardware id from TERM; unlike devices, they need no address.
  if (!TryU16(term->children_, "HWID", hardware_id)) {
    return false;
  }

  for (const Field& field : top_level) {
    if (!IsSourceField(field)) {
      continue;
    }
    const std::span<const Field> source = field.children_;
    uint32_t channel = 0;
    if (!TryU32(source, "PSID", channel) || channel == 0) {
      continue;
    }
    OwnerToken owner;
    // A source with no 8-byte BUSY owner field is skipped.
    if (!TryOwner(source, "BUSY", owner)) {
      continue;
    }
    allocations.push_back(AllocationObservation{channel, hardware_id, owner,
                                                advertisement_type, received});
  }
  return true;
}

std::vector<RawFieldCapture> AdvdParser::InspectFields(
    std::span<const uint8_t> datagram) const {
  std::vector<RawFieldCapture> projected;
  // The header bytes are not checked here, so a datagram that TryParse refuses may still have a
  // non-empty projection.
  if (datagram.size() < kHeaderSize) {
    return projected;
  }
  const std::span<const uint8_t> body = datagram.subspan(kHeaderSize);
  std::vector<Field> storage;
  storage.reserve(FieldCapacity(body.size(), 0));
  int32_t field_count = 0;
  std::span<const Field> top_level;
  if (!ParseSequence(0, field_count, body, storage, top_level)) {
    return projected;
  }
  projected.resize(top_level.size());
  for (size_t index = 0; index < top_level.size(); ++index) {
    ProjectInto(top_level[index], projected[index]);
  }
  return projected;
}

RawFieldCapture AdvdParser::ProjectRawField(const Field& field) {
  RawFieldCapture capture;
  ProjectInto(field, capture);
  return capture;
}

std::optional<uint32_t> AdvdParser::ReadMessageSequence(
    std::span<const uint8_t> datagram) {
  if (datagram.size() < 8) {
    return std::nullopt;
  }
  // Bytes 4 to 7 are read whether or not the datagram passes the header rule.
  return ReadU32(datagram.data() + 4);
}

FieldList::FieldList(FieldList&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      storage_(std::move(other.storage_)),
      fields_(std::exchange(other.fields_, {})) {}

FieldList& FieldList::operator=(FieldList&& other) noexcept {
  // Without this check, a self-move would move the vectors out of themselves and leave fields_
  // viewing storage that may be gone.
  if (this != &other) {
    bytes_ = std::move(other.bytes_);
    storage_ = std::move(other.storage_);
    fields_ = std::exchange(other.fields_, {});
  }
  return *this;
}

}  // namespace Varnel::Livewire::Pellicor
