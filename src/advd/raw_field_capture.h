#ifndef PELLICOR_ADVD_RAW_FIELD_CAPTURE_H_
#define PELLICOR_ADVD_RAW_FIELD_CAPTURE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Varnel::Livewire::Pellicor {

// One tagged field of a datagram in the text forms of the capture file,
// nested as in the datagram.
struct RawFieldCapture {
  std::string Tag;
  std::string TagHex;
  uint8_t Type = 0;
  int32_t Length = 0;
  std::string ValueHex;
  std::string ValueBase64;
  std::optional<std::string> Decoded;
  std::vector<RawFieldCapture> Children;

  friend bool operator==(const RawFieldCapture&,
                         const RawFieldCapture&) = default;
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_ADVD_RAW_FIELD_CAPTURE_H_
