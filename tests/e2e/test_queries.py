"""ADVD queries on the wire: what the tool asks, in which order, how often."""

import json
import struct
import time
import unittest

import netns
from device_sim import Device, Simulator, WireTap, allocation_read, \
    detail_read

A = "192.0.2.10"
B = "192.0.2.11"
SILENT = "192.0.2.50"  # advertised, but nobody has this address


def devices():
    a = Device(A, 0x00C5, "Studio B Node", request_port=4010,
               sources={4101: ("Mic 1", None), 4103: ("Mic 3", None)})
    b = Device(B, 0x00C6, "Newsroom Node",  # no UDPC: port 4000
               sources={4102: ("Presenter", None)})
    silent = Device(SILENT, 0x00D0, "Gone", request_port=4010,
                    sources={4200: ("Nobody", None)})
    return a, b, silent


def sequence_of(query):
    return struct.unpack(">I", query[4:8])[0]


def uptime_milliseconds():
    with open("/proc/uptime") as uptime:
        return int(float(uptime.read().split()[0]) * 1000)


class QueryTest(netns.NetworkTestCase):
    device_addresses = (A, B)

    def setUp(self):
        super().setUp()
        self.sim = Simulator(self.net.lan, netns.HOST_ADDRESS)
        self.addCleanup(self.sim.close)
        self.tap = WireTap(self.net.lan, netns.LAN_LINK, netns.HOST_ADDRESS)
        self.addCleanup(self.tap.close)
        for address, port in ((A, 4010), (B, 4000), (A, 4000), (B, 4010)):
            self.sim.listen(address, port)
        a, b, silent = devices()
        self.sim.repeat(lambda: [
            (a.sources_advertisement(), A, "multicast"),
            (b.sources_advertisement(), B, "multicast"),
            (silent.sources_advertisement(), netns.LAN_ADDRESS, "multicast"),
        ])

    def by_endpoint(self):
        found = {}
        for query in self.sim.queries():
            found.setdefault((query.port, query.sender[0]), [])
            found[(query.port, query.sender[0])].append(query)
        return found

    def test_each_device_and_channel_is_asked_once_in_order(self):
        uptime_before = uptime_milliseconds()
        started = time.monotonic()
        code, _, err = self.pellicor("--all", "--timeout", "2").finish()
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual((code, err), (1, ""))
        time.sleep(0.3)  # let the last queries land

        queries = self.sim.queries()
        at_a = [q.data for q in queries if q.port == 4010]
        at_b = [q.data for q in queries if q.port == 4000]
        for query in queries:
            self.assertEqual(query.sender, (netns.HOST_ADDRESS, 4001))
        # Only device A listens on 4010 and only B on 4000 for their reads.
        self.assertEqual(len(at_a), 3, at_a)
        self.assertEqual(len(at_b), 2, at_b)

        # A: detail read, then channels 4101 and 4103 with the next counter
        # values; the detail read carries the low 16 bits.
        first = sequence_of(at_a[1]) - 1
        self.assertEqual(at_a, [detail_read(first & 0xFFFF),
                                allocation_read(4101, first + 1),
                                allocation_read(4103, first + 2)])
        second = sequence_of(at_b[1]) - 1
        self.assertEqual(at_b, [detail_read(second & 0xFFFF),
                                allocation_read(4102, second + 1)])

        # One counter for the whole run, seeded from the system's uptime in
        # milliseconds: what reached the wire carries consecutive values.
        # (The reads for the silent device wait for an address nobody
        # answers, never reach the wire and hold nothing up.)
        on_wire = [p for p in self.tap.udp if p[2] in (4000, 4010)]
        self.assertEqual(len(on_wire), 5, on_wire)
        self.assertTrue(all(p[1] in (A, B) for p in on_wire))
        self.assertTrue(all(p[0] == 4001 for p in self.tap.udp))
        # A heard first (or the silent device, then A): B is 3 values on;
        # B heard first: the silent device and then A follow it.
        self.assertIn(second - first, (3, -4))
        self.assertLess((first - uptime_before) % (1 << 32), 3_600_000,
                        (first, uptime_before))

    def test_selected_channel_limits_the_allocation_reads(self):
        code, _, _ = self.pellicor("4103", "--timeout", "2").finish()
        self.assertEqual(code, 1)
        time.sleep(0.3)
        at_a = [q.data for q in self.sim.queries() if q.port == 4010]
        at_b = [q.data for q in self.sim.queries() if q.port == 4000]
        self.assertEqual(len(at_a), 2)
        self.assertEqual(at_a[1], allocation_read(4103,
                                                  sequence_of(at_a[1])))
        self.assertEqual(len(at_b), 1)
        self.assertEqual(len(at_b[0]), 28)  # the detail read only

    def test_passive_run_sends_nothing(self):
        code, _, _ = self.pellicor("--sources", "--passive", "--timeout",
                                   "2").finish()
        self.assertEqual(code, 0)
        time.sleep(0.3)
        self.assertEqual(self.sim.queries(), [])
        self.assertEqual(self.tap.udp, [])


class UnreachableDeviceTest(netns.NetworkTestCase):
    device_addresses = (A,)

    def setUp(self):
        # Anyone can advertise a device at an address without a route
        # (203.0.113.7), at the broadcast address, or with request port 0:
        # those queries are dropped, and the real device is still asked.
        super().setUp()
        self.sim = Simulator(self.net.lan, netns.HOST_ADDRESS)
        self.addCleanup(self.sim.close)
        self.sim.listen(A, 4010)
        a, _, _ = devices()
        strays = [Device(address, 0x00E0 + i, "Stray", request_port=port,
                         sources={4300 + i: ("Stray", None)})
                  for i, (address, port) in enumerate((
                      ("203.0.113.7", 4010),
                      ("255.255.255.255", 4010),
                      (netns.LAN_ADDRESS, 0)))]
        self.sim.repeat(lambda: [
            *[(stray.sources_advertisement(), netns.LAN_ADDRESS, "multicast")
              for stray in strays],
            (a.sources_advertisement(), A, "multicast"),
        ])

    def assert_device_a_asked(self):
        time.sleep(0.3)
        at_a = [q.data for q in self.sim.queries()]
        self.assertEqual(len(at_a), 3, at_a)
        self.assertEqual(len(at_a[0]), 28)

    def test_devices_at_addresses_the_host_cannot_send_to_end_nothing(self):
        code, out, err = self.pellicor("--sources", "--json", "--timeout",
                                       "2").finish()
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(sorted(row["Channel"] for row in json.loads(out)),
                         [4101, 4103, 4300, 4301, 4302])
        self.assert_device_a_asked()

    def test_watch_mode_keeps_running_past_them(self):
        run = self.pellicor("--sources", "--watch")
        time.sleep(1.5)
        self.assertIsNone(run.process.poll(), "the watch run ended early")
        run.interrupt()
        code, out, err = run.finish()
        self.assertEqual((code, err), (0, ""))
        self.assertIn("4302", out)
        self.assert_device_a_asked()


if __name__ == "__main__":
    unittest.main()
