// Feeds arbitrary bytes, as a received datagram, to the ADVD decoder and to
// the capture's field projection. Neither may crash, throw or leak, and what
// they return must keep within the decoder's limits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "advd/advd_parser.h"
#include "advd/raw_field_capture.h"
#include "common/date_time.h"

namespace pellicor = Varnel::Livewire::Pellicor;

// The lowest stack address reached by code built with stack-depth coverage
// (the library, in fuzz builds); the fuzzing runtime defines it.
extern "C" thread_local uintptr_t __sancov_lowest_stack;

namespace {

// Stack the decoder and the projection may use below this function. Their
// recursion is bounded by the nesting limit to a few kilobytes even with
// sanitizer red zones; unbounded recursion on a datagram of a few kilobytes
// would go far past it.
constexpr uintptr_t kStackLimit = 64 * 1024;

// Counts the fields of a projected tree and checks its depth and shape.
void CheckTree(const std::vector<pellicor::RawFieldCapture>& fields, int level,
               int& count) {
  // A leaf on the deepest level has an empty child list one level further.
  if (!fields.empty() && level > pellicor::AdvdParser::kMaxNestingLevel) {
    __builtin_trap();
  }
  for (const pellicor::RawFieldCapture& field : fields) {
    ++count;
    if (field.TagHex.size() != 8) __builtin_trap();
    if (field.ValueHex.size() != 2 * static_cast<size_t>(field.Length)) {
      __builtin_trap();
    }
    if (field.Type != 6 && !field.Children.empty()) __builtin_trap();
    CheckTree(field.Children, level + 1, count);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto entry = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  __sancov_lowest_stack = entry;
  const std::span<const uint8_t> datagram(data, size);
  const pellicor::AdvdParser parser;
  const pellicor::UtcTime received{};

  std::vector<pellicor::DeviceIdentity> devices;
  std::vector<pellicor::SourceIdentity> sources;
  std::vector<pellicor::AllocationObservation> allocations;
  const bool parsed =
      parser.TryParse(datagram, received, devices, sources, allocations);
  if (!parsed &&
      (!devices.empty() || !sources.empty() || !allocations.empty())) {
    __builtin_trap();
  }
  if (devices.size() > 1) __builtin_trap();
  for (const auto& device : devices) {
    if (device.Address.IsAny() || device.LastSeen != received) __builtin_trap();
  }
  for (const auto& source : sources) {
    if (source.Channel == 0 || source.SourceAddress.IsAny()) __builtin_trap();
  }
  for (const auto& allocation : allocations) {
    if (allocation.Channel == 0 || (allocation.AdvertisementType != 3 &&
                                    allocation.AdvertisementType != 4)) {
      __builtin_trap();
    }
  }

  const std::vector<pellicor::RawFieldCapture> fields =
      parser.InspectFields(datagram);
  int count = 0;
  CheckTree(fields, 0, count);
  if (count > pellicor::AdvdParser::kMaxFields) __builtin_trap();
  // An understood datagram carries at least its ADVT field.
  if (parsed && fields.empty()) __builtin_trap();

  // The owning decoder must agree with the projection on the same bytes.
  if (size >= pellicor::AdvdParser::kHeaderSize) {
    int32_t field_count = 0;
    pellicor::FieldList decoded;
    const bool decodes = pellicor::AdvdParser::TryParseFields(
        0, field_count, datagram.subspan(pellicor::AdvdParser::kHeaderSize),
        decoded);
    if (decoded.size() != fields.size() || (decodes && field_count != count)) {
      __builtin_trap();
    }
  }

  (void)pellicor::AdvdParser::ReadMessageSequence(datagram);
  if (entry - __sancov_lowest_stack > kStackLimit) __builtin_trap();
  return 0;
}
