"""Simulated Livewire devices, written from the ADVD byte layout alone.

Every datagram is assembled field by field here: a 16-byte header (03, any,
02, 07, a 32-bit message sequence, eight zero bytes) followed by tagged
fields (4 tag bytes, a type byte, for types 3 and 6 a 16-bit big-endian
length, then the value). Nothing here uses the product's codec.
"""

import ipaddress
import socket
import struct
import threading
import time

GROUP = "239.192.255.3"
ADVD_PORT = 4001

# --- Fields ---


def tag(name):
    data = name.encode("ascii")
    assert len(data) == 4
    return data


def u8(name, value):
    return tag(name) + bytes([0x07, value])


def u16(name, value):
    return tag(name) + b"\x08" + struct.pack(">H", value)


def u32(name, value):
    return tag(name) + b"\x01" + struct.pack(">I", value)


def ip(name, address):
    return tag(name) + b"\x01" + ipaddress.IPv4Address(address).packed


def text(name, value):
    data = value.encode("utf-8") if isinstance(value, str) else value
    return tag(name) + b"\x03" + struct.pack(">H", len(data)) + data


def container(name, *fields):
    content = b"".join(fields)
    return tag(name) + b"\x06" + struct.pack(">H", len(content)) + content


def owner(name, eight):
    assert len(eight) == 8
    return tag(name) + b"\x09" + bytes(eight)


def datagram(*fields, sequence=1):
    return (b"\x03\x00\x02\x07" + struct.pack(">I", sequence) + bytes(8) +
            b"".join(fields))


def owner_bytes(console_address, element):
    """The eight BUSY bytes naming element `element` of `console_address`."""
    a, b, c, d = ipaddress.IPv4Address(console_address).packed
    # Word1 = 00 00 c d, Word2 = (element-1) a b: the address reads bytes
    # 6, 7, 2, 3 and the element is Word2's upper half plus one.
    return bytes([0, 0, c, d]) + struct.pack(">H", element - 1) + bytes([a, b])


# --- Devices ---


class Device:
    """One device: its identity and the advertisements it sends.

    `sources` maps channel to (label, name); `request_port` None leaves
    UDPC out of the device block (queries then go to port 4000).
    """

    def __init__(self, address, hardware_id, node_name="", request_port=None,
                 sources=None):
        self.address = address
        self.hardware_id = hardware_id
        self.node_name = node_name
        self.request_port = request_port
        self.sources = dict(sources or {})
        self.allocations = {}  # channel -> eight BUSY bytes
        self.sequence = 1

    def _term(self, with_address=True):
        fields = [u16("HWID", self.hardware_id)]
        if with_address:
            fields.append(ip("INIP", self.address))
        if self.request_port is not None:
            fields.append(u16("UDPC", self.request_port))
        if self.node_name:
            fields.append(text("ATRN", self.node_name))
        return container("TERM", *fields)

    def _next_sequence(self):
        self.sequence += 1
        return self.sequence

    def sources_advertisement(self):
        """Advertisement type 1: the device block and one container per
        source."""
        containers = []
        for index, (channel, (label, name)) in enumerate(
                sorted(self.sources.items())):
            fields = [u32("PSID", channel)]
            if label is not None:
                fields.append(text("LABL", label))
            if name is not None:
                fields.append(text("PSNM", name))
            containers.append(container(f"S{index + 1:03d}", *fields))
        return datagram(u8("ADVT", 1), self._term(), *containers,
                        sequence=self._next_sequence())

    def device_advertisement(self):
        """Advertisement type 2: the device block alone."""
        return datagram(u8("ADVT", 2), self._term(),
                        sequence=self._next_sequence())

    def allocation_advertisement(self, advertisement_type=3):
        """Advertisement type 3 (or 4): one container per allocation."""
        containers = [
            container(f"S{index + 1:03d}", u32("PSID", channel),
                      owner("BUSY", busy))
            for index, (channel, busy) in enumerate(
                sorted(self.allocations.items()))
        ]
        return datagram(u8("ADVT", advertisement_type),
                        self._term(with_address=False), *containers,
                        sequence=self._next_sequence())


# --- Queries as the tool must send them ---


def detail_read(sequence16):
    return (b"\x03\x00\x02\x07\x00\x00" + struct.pack(">H", sequence16) +
            bytes(8) + b"READ\x00\x01" + b"ADVD\x07\x01")


def allocation_read(channel, sequence32):
    return (b"\x03\x00\x02\x07" + struct.pack(">I", sequence32) + bytes(8) +
            b"READ\x00\x01" + b"S000\x06\x00\x1c" + b"INDI\x00\x02" +
            b"PSID\x01" + struct.pack(">I", channel) + b"BUSY\x09" + bytes(8))


# --- Network side ---


class Received:
    """One datagram that arrived at a simulated device."""

    def __init__(self, data, sender, port, at):
        self.data = data
        self.sender = sender
        self.port = port
        self.at = at

    def __repr__(self):
        return f"Received({self.data.hex()}, {self.sender}, {self.port})"


class Simulator:
    """Sends advertisements into the lan namespace and records every query.

    Listens on each (device address, request port) given to listen(), and
    sends from (device address, 4001) as devices do.
    """

    def __init__(self, lan, host_address):
        self.lan = lan
        self.host_address = host_address
        self.received = []
        self._lock = threading.Lock()
        self._senders = {}
        self._listeners = []
        self._threads = []
        self._stop = threading.Event()

    def listen(self, address, port):
        listener = self.lan.socket(socket.AF_INET, socket.SOCK_DGRAM)
        listener.bind((address, port))
        listener.settimeout(0.1)
        self._listeners.append(listener)
        thread = threading.Thread(target=self._record, args=(listener, port),
                                  daemon=True)
        thread.start()
        self._threads.append(thread)

    def _record(self, listener, port):
        while not self._stop.is_set():
            try:
                data, sender = listener.recvfrom(65535)
            except socket.timeout:
                continue
            except OSError:
                return
            with self._lock:
                self.received.append(
                    Received(data, sender, port, time.monotonic()))

    def queries(self):
        with self._lock:
            return list(self.received)

    def _sender(self, address):
        if address not in self._senders:
            sender = self.lan.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sender.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sender.bind((address, ADVD_PORT))
            sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF,
                              socket.inet_aton(address))
            self._senders[address] = sender
        return self._senders[address]

    def multicast(self, data, source_address):
        self._sender(source_address).sendto(data, (GROUP, ADVD_PORT))

    def unicast(self, data, source_address, port=ADVD_PORT):
        self._sender(source_address).sendto(data, (self.host_address, port))

    def repeat(self, make_datagrams, interval=0.1):
        """Sends make_datagrams()'s (data, source, how) list every interval
        until close(); how is "multicast" or "unicast"."""
        def loop():
            while not self._stop.is_set():
                for data, source, how in make_datagrams():
                    getattr(self, how)(data, source)
                self._stop.wait(interval)
        thread = threading.Thread(target=loop, daemon=True)
        thread.start()
        self._threads.append(thread)

    def close(self):
        self._stop.set()
        for thread in self._threads:
            thread.join(timeout=5)
        for sock in [*self._listeners, *self._senders.values()]:
            sock.close()


class WireTap:
    """Every UDP datagram the host sends over the veth, seen on the lan end.

    A packet socket on the lan link sees what the host's kernel put on the
    wire, whatever its destination, so it also proves silence.
    """

    def __init__(self, lan, link, host_address):
        self.sock = lan.socket(socket.AF_PACKET, socket.SOCK_RAW,
                               socket.htons(0x0800))
        self.sock.bind((link, 0x0800))
        self.sock.settimeout(0.1)
        self.host_address = ipaddress.IPv4Address(host_address).packed
        self.udp = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            try:
                frame = self.sock.recv(65535)
            except socket.timeout:
                continue
            except OSError:
                return
            packet = frame[14:]
            if len(packet) < 28 or packet[9] != 17:
                continue
            if packet[12:16] != self.host_address:
                continue
            header = (packet[0] & 0x0F) * 4
            source_port, destination_port = struct.unpack(
                ">HH", packet[header:header + 4])
            destination = str(ipaddress.IPv4Address(packet[16:20]))
            self.udp.append((source_port, destination, destination_port,
                             packet[header + 8:]))

    def close(self):
        self._stop.set()
        self._thread.join(timeout=5)
        self.sock.close()
