#ifndef PELLICOR_ADVD_ADVD_REQUESTS_H_
#define PELLICOR_ADVD_ADVD_REQUESTS_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace Varnel::Livewire::Pellicor {

// Builds the two read-only ADVD queries the tool sends. Neither builder
// checks its arguments; each call returns a fresh buffer owned by the caller.
class AdvdRequests {
 public:
  AdvdRequests() = delete;

  // The 28-byte detail read that asks a device for its advertisement.
  static std::vector<uint8_t> CreateDetailRead(uint16_t sequence);
  // The 57-byte allocation read that asks a device about one channel.
  static std::vector<uint8_t> CreateAllocationRead(uint32_t channel,
                                                   uint32_t sequence);

  // Appends the tag's characters as one byte each.
  static void WriteTag(std::vector<uint8_t>& buffer, std::string_view tag);
  // Appends `value` as 4 bytes, big-endian.
  static void WriteU32(std::vector<uint8_t>& buffer, uint32_t value);
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_ADVD_ADVD_REQUESTS_H_
