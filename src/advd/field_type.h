#ifndef PELLICOR_ADVD_FIELD_TYPE_H_
#define PELLICOR_ADVD_FIELD_TYPE_H_

#include <cstddef>
#include <cstdint>

// The wire layout shared by the decoder and the queries.
namespace Varnel::Livewire::Pellicor::advd {

// Bytes before the first field of a datagram.
inline constexpr size_t kHeaderSize = 16;

// The type codes of a field; any other code makes a datagram malformed.
inline constexpr uint8_t kTypeByte = 0;
inline constexpr uint8_t kTypeU32 = 1;
inline constexpr uint8_t kTypeText = 3;
inline constexpr uint8_t kTypeContainer = 6;
inline constexpr uint8_t kTypeU8 = 7;
inline constexpr uint8_t kTypeU16 = 8;
inline constexpr uint8_t kTypeOwner = 9;

}  // namespace Varnel::Livewire::Pellicor::advd

#endif  // PELLICOR_ADVD_FIELD_TYPE_H_
