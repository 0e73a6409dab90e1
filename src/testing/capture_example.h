/*
 * Fixtures of one worked example for the capture tests: the receive time, the raw datagram, the
 * field tree the capture should project from it, and the JSON line it should write. They agree
 * with each other: the line's DatagramLength 45 is the vector's size, its HeaderHex is the
 * datagram's first 16 bytes, and its Fields array is ExampleFields written in the same member
 * order.
 */
#ifndef PELLICOR_TESTING_CAPTURE_EXAMPLE_H_
#define PELLICOR_TESTING_CAPTURE_EXAMPLE_H_

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "advd/raw_field_capture.h"
#include "common/date_time.h"

namespace Varnel::Livewire::Pellicor::testing {

// 2025-06-01T12:30:45.125+00:00: the receive time of the capture examples.
inline constexpr UtcTime kExampleReceived = UtcTime(
    std::chrono::sys_days(std::chrono::year(2025) / std::chrono::June / 1) +
    std::chrono::hours(12) + std::chrono::minutes(30) +
    std::chrono::seconds(45) + std::chrono::milliseconds(125));

// The 45-byte datagram of the worked example, from 192.0.2.10 port 4001:
// header with message sequence 42, ADVT 2, and a TERM block with HWID 1000
// and INIP 192.0.2.10.
inline const std::vector<uint8_t> kExampleDatagram = {
    0x03, 0x00, 0x02, 0x07, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 'A',  'D',  'V',  'T',  0x07, 0x02, 'T',  'E',
    'R',  'M',  0x06, 0x00, 0x10, 'H',  'W',  'I',  'D',  0x08, 0x03, 0xE8,
    'I',  'N',  'I',  'P',  0x01, 0xC0, 0x00, 0x02, 0x0A};

// The fields of the worked example as the capture projects them.
inline std::vector<RawFieldCapture> ExampleFields() {
  return {
      RawFieldCapture{"ADVT", "41445654", 7, 1, "02", "Ag==", "2", {}},
      RawFieldCapture{
          "TERM",
          "5445524D",
          6,
          16,
          "485749440803E8494E495001C000020A",
          "SFdJRAgD6ElOSVABwAACCg==",
          std::nullopt,
          {RawFieldCapture{
               "HWID", "48574944", 8, 2, "03E8", "A+g=", "1000", {}},
           RawFieldCapture{"INIP",
                           "494E4950",
                           1,
                           4,
                           "C000020A",
                           "wAACCg==",
                           "3221225994",
                           {}}}},
  };
}

// The capture line of the worked example, without its line feed.
inline constexpr std::string_view kExampleLine =
    R"({"ReceivedAt":"2025-06-01T12:30:45.125+00:00","RemoteIp":"192.0.2.10","RemotePort":4001,"DatagramLength":45,"HeaderHex":"030002070000002A0000000000000000","DatagramHex":"030002070000002A00000000000000004144565407025445524D060010485749440803E8494E495001C000020A","DatagramBase64":"AwACBwAAACoAAAAAAAAAAEFEVlQHAlRFUk0GABBIV0lECAPoSU5JUAHAAAIK","Parsed":true,"MessageSequence":42,"AdvertisementType":2,"Devices":[{"Address":"192.0.2.10","HardwareId":1000,"RequestPort":4000,"NodeName":"","LastSeen":"2025-06-01T12:30:45.125+00:00"}],"Sources":[],"Allocations":[],"Fields":[{"Tag":"ADVT","TagHex":"41445654","Type":7,"Length":1,"ValueHex":"02","ValueBase64":"Ag==","Decoded":"2","Children":[]},{"Tag":"TERM","TagHex":"5445524D","Type":6,"Length":16,"ValueHex":"485749440803E8494E495001C000020A","ValueBase64":"SFdJRAgD6ElOSVABwAACCg==","Decoded":null,"Children":[{"Tag":"HWID","TagHex":"48574944","Type":8,"Length":2,"ValueHex":"03E8","ValueBase64":"A\u002Bg=","Decoded":"1000","Children":[]},{"Tag":"INIP","TagHex":"494E4950","Type":1,"Length":4,"ValueHex":"C000020A","ValueBase64":"wAACCg==","Decoded":"3221225994","Children":[]}]}]})";

}  // namespace Varnel::Livewire::Pellicor::testing

#endif  // PELLICOR_TESTING_CAPTURE_EXAMPLE_H_
