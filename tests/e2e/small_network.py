"""The small Livewire network most end-to-end tests listen to.

Device A advertises two sources and the allocation of one of them (used by
element 7 of the console at 198.51.100.99); device B advertises a source with
a long name whose channel is free; device C advertises only the allocation of
a channel without a source (element 2 of the same console). No address in
198.51.100.0/24 exists anywhere, so nothing is ever sent there.
"""

from device_sim import Device, owner_bytes

A_ADDRESS = "192.0.2.10"
B_ADDRESS = "192.0.2.11"
C_ADDRESS = "192.0.2.12"
CONSOLE = "198.51.100.99"
ADDRESSES = (A_ADDRESS, B_ADDRESS, C_ADDRESS)


def devices():
    a = Device(A_ADDRESS, 0x00C5, "Studio B Node", request_port=4010,
               sources={4101: ("Studio B Mic 2", "MIC2"),
                        4103: ("   ", "Talkback")})
    a.allocations[4101] = owner_bytes(CONSOLE, 7)
    b = Device(B_ADDRESS, 0x00C6, "Newsroom Node",
               sources={4102: (None, "Newsroom Presenter Microphone Left")})
    b.allocations[4102] = bytes(8)
    c = Device(C_ADDRESS, 0x00C8, "Rack Node")
    c.allocations[4104] = owner_bytes(CONSOLE, 2)
    return a, b, c


def advertisements(a, b, c):
    """One round of the network's multicast advertisements, as
    (datagram, sender address, "multicast") triples."""
    return [
        (a.sources_advertisement(), A_ADDRESS, "multicast"),
        (a.device_advertisement(), A_ADDRESS, "multicast"),
        (a.allocation_advertisement(3), A_ADDRESS, "multicast"),
        (b.sources_advertisement(), B_ADDRESS, "multicast"),
        (b.allocation_advertisement(4), B_ADDRESS, "multicast"),
        (c.allocation_advertisement(3), C_ADDRESS, "multicast"),
    ]
