// Feeds arbitrary bytes, as a received datagram, through everything a --raw
// capture does with it before the write: decoding, field projection, the
// capture record and its line. Whatever the bytes, the line must be one line
// of printable ASCII, one well-formed JSON object that gives the datagram
// back whole.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "advd/advd_parser.h"
#include "capture/raw_capture_json_context.h"
#include "capture/raw_packet_recorder.h"
#include "common/date_time.h"
#include "common/encoding.h"
#include "common/ipv4_address.h"

namespace pellicor = Varnel::Livewire::Pellicor;

namespace {

// Walks the line as JSON text: strings with their escapes, and the nesting
// of objects and arrays. Traps on anything a JSON reader would refuse at
// this level, and on nesting deeper than the deepest field tree allows.
void CheckLine(const std::string& line) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c > 0x7E) __builtin_trap();
    if (in_string) {
      if (c == '"') {
        in_string = false;
      } else if (c == '\\') {
        if (++i == line.size()) __builtin_trap();
        const char escaped = line[i];
        if (escaped == 'u') {
          if (i + 4 >= line.size()) __builtin_trap();
          for (int k = 1; k <= 4; ++k) {
            const char digit = line[i + k];
            if (!((digit >= '0' && digit <= '9') ||
                  (digit >= 'A' && digit <= 'F'))) {
              __builtin_trap();
            }
          }
          i += 4;
        } else if (std::string_view("\\bfnrt").find(escaped) ==
                   std::string_view::npos) {
          __builtin_trap();
        }
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > 20) __builtin_trap();
    } else if (c == '}' || c == ']') {
      if (--depth < 0) __builtin_trap();
    }
  }
  if (in_string || depth != 0) __builtin_trap();
  if (line.front() != '{' || line.back() != '}') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> datagram(data, size);
  const pellicor::AdvdParser parser;
  const pellicor::UtcTime received{};
  const pellicor::Ipv4Endpoint sender{
      pellicor::Ipv4Address::FromBytes(192, 0, 2, 10), 4001};

  std::vector<pellicor::DeviceIdentity> devices;
  std::vector<pellicor::SourceIdentity> sources;
  std::vector<pellicor::AllocationObservation> allocations;
  const bool parsed =
      parser.TryParse(datagram, received, devices, sources, allocations);
  const pellicor::RawPacketCapture capture =
      pellicor::RawPacketRecorder::CreateCapture(
          received, sender, datagram, parsed, devices, sources, allocations,
          parser.InspectFields(datagram));
  const std::string line = pellicor::RawCaptureJsonContext::Encode(capture);
  CheckLine(line);

  // The datagram is given back whole, in hexadecimal (which needs no
  // escaping) at its fixed place.
  const std::string dump =
      "\"DatagramHex\":\"" + pellicor::ToHex(datagram) + "\",";
  if (line.find(dump) == std::string::npos) __builtin_trap();
  return 0;
}
