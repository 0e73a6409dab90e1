#ifndef PELLICOR_COMMON_IPV4_ADDRESS_H_
#define PELLICOR_COMMON_IPV4_ADDRESS_H_

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Varnel::Livewire::Pellicor {

// An IPv4 address held as its four bytes in network order.
struct Ipv4Address {
  std::array<uint8_t, 4> bytes{};

  // Makes the address a.b.c.d.
  static constexpr Ipv4Address FromBytes(uint8_t a, uint8_t b, uint8_t c,
                                         uint8_t d) {
    return Ipv4Address{{a, b, c, d}};
  }
  // Makes the address whose bytes are `value` read big-endian.
  static constexpr Ipv4Address FromUint32(uint32_t value) {
    return FromBytes(
        static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value));
  }
  // The four bytes read big-endian.
  constexpr uint32_t ToUint32() const {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
           (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
  }
  constexpr bool IsAny() const { return ToUint32() == 0; }

  // Dotted-decimal text: the four bytes as decimal numbers joined by ".".
  std::string ToString() const;
  // Appends the dotted-decimal text.
  void AppendTo(std::string& out) const;

  // Reads IPv4 address text as the command line accepts it: one to four
  // parts, each decimal, octal (leading 0) or hexadecimal (0x), the last part
  // filling the remaining bytes. Never accepts IPv6.
  static std::optional<Ipv4Address> TryParse(std::string_view text);

  friend constexpr auto operator<=>(const Ipv4Address&,
                                    const Ipv4Address&) = default;
};

// An IPv4 address and a UDP or TCP port.
struct Ipv4Endpoint {
  Ipv4Address address;
  uint16_t port = 0;

  friend constexpr auto operator<=>(const Ipv4Endpoint&,
                                    const Ipv4Endpoint&) = default;
};

}  // namespace Varnel::Livewire::Pellicor

template <>
struct std::hash<Varnel::Livewire::Pellicor::Ipv4Address> {
  size_t operator()(
      const Varnel::Livewire::Pellicor::Ipv4Address& address) const noexcept {
    return std::hash<uint32_t>{}(address.ToUint32());
  }
};

#endif  // PELLICOR_COMMON_IPV4_ADDRESS_H_
