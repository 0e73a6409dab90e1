/*
 * Builds the two query datagrams byte by byte: a 16-byte header that opens with four fixed bytes
 * and carries a big-endian sequence number, then fields made of a 4-character tag, a type code and
 * a value. CreateAllocationRead builds its container's content first so that the content's length
 * can be written ahead of it.
 */
#include "advd/advd_requests.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "advd/field_type.h"

namespace Varnel::Livewire::Pellicor {
namespace {

using advd::kHeaderSize;
using advd::kTypeByte;
using advd::kTypeContainer;
using advd::kTypeOwner;
using advd::kTypeU32;
using advd::kTypeU8;

// The 16 header bytes plus two 6-byte fields (tag 4, type 1, value 1) make 28.
constexpr size_t kDetailReadSize = 28;

void WriteHeaderStart(uint8_t* out) {
  out[0] = 0x03;
  out[1] = 0x00;
  out[2] = 0x02;
  out[3] = 0x07;
}

}  // namespace

std::vector<uint8_t> AdvdRequests::CreateDetailRead(uint16_t sequence) {
  std::vector<uint8_t> datagram(kDetailReadSize, 0);
  WriteHeaderStart(datagram.data());
  // The 16-bit sequence lands big-endian in bytes 6 and 7, and bytes 4 and 5 stay zero: 0x1234
  // gives 00 00 12 34.
  datagram[6] = static_cast<uint8_t>(sequence >> 8);
  datagram[7] = static_cast<uint8_t>(sequence);
  constexpr uint8_t kFields[] = {'R', 'E', 'A', 'D', kTypeByte, 1,
                                 'A', 'D', 'V', 'D', kTypeU8,   1};
  std::copy(std::begin(kFields), std::end(kFields),
            datagram.begin() + kHeaderSize);
  return datagram;
}

std::vector<uint8_t> AdvdRequests::CreateAllocationRead(uint32_t channel,
                                                        uint32_t sequence) {
  // The content adds up to 6 + 9 + 13 = 28 bytes, and its size must be known before the container
  // length is written.
  std::vector<uint8_t> content;
  WriteTag(content, "INDI");
  content.push_back(kTypeByte);
  content.push_back(2);
  WriteTag(content, "PSID");
  content.push_back(kTypeU32);
  WriteU32(content, channel);
  WriteTag(content, "BUSY");
  content.push_back(kTypeOwner);
  content.insert(content.end(), 8, 0);

  // Here the sequence takes all of bytes 4 to 7, and the resize zero-fills bytes 8 to 15.
  std::vector<uint8_t> datagram = {0x03, 0x00, 0x02, 0x07};
  datagram.reserve(kHeaderSize + 10 + content.size());
  WriteU32(datagram, sequence);
  datagram.resize(kHeaderSize, 0);
  WriteTag(datagram, "READ");
  datagram.push_back(kTypeByte);
  datagram.push_back(1);
  WriteTag(datagram, "S000");
  datagram.push_back(kTypeContainer);
  // A length of 28 becomes 00 1C, and the datagram ends at 16 + 6 + 7 + 28 = 57 bytes.
  datagram.push_back(static_cast<uint8_t>(content.size() >> 8));
  datagram.push_back(static_cast<uint8_t>(content.size()));
  datagram.insert(datagram.end(), content.begin(), content.end());
  return datagram;
}

void AdvdRequests::WriteTag(std::vector<uint8_t>& buffer,
                            std::string_view tag) {
  for (const char c : tag) {
    buffer.push_back(static_cast<uint8_t>(c));
  }
}

void AdvdRequests::WriteU32(std::vector<uint8_t>& buffer, uint32_t value) {
  buffer.push_back(static_cast<uint8_t>(value >> 24));
  buffer.push_back(static_cast<uint8_t>(value >> 16));
  buffer.push_back(static_cast<uint8_t>(value >> 8));
  buffer.push_back(static_cast<uint8_t>(value));
}

}  // namespace Varnel::Livewire::Pellicor
