"""Console probes on the wire: which console fader feeds a used channel,
asked over LWCP (TCP 4010) with a fallback to LWCPss (TCP 4040)."""

import json
import re
import time
import unittest

import console_sim
import netns
from console_sim import Console, answer, close_at_once, flood, in_pieces, \
    silent
from device_sim import Device, Simulator, container, datagram, owner, \
    owner_bytes, u8, u16, u32

DEVICE = "192.0.2.10"
CONSOLE = "192.0.2.20"
# Nine more consoles for the limit of eight probes at a time.
NINE = tuple(f"192.0.2.{30 + i}" for i in range(9))

LWCP_REQUEST = re.compile(
    rb"get FaCH#(\d+) src_id, src_name, src_lwch, src_stat\r\n")
LWCPSS_REQUESTS = re.compile(rb"get ch#(\d+) srcn\r\nget ch#\1 onsw\r\n")


def lwcp_reply(name, channel):
    return lambda fader: (f"indi FaCH#{fader} src_id=12, "
                          f"src_name=\"{name}\", src_lwch={channel}, "
                          "src_stat=0\r\n").encode("utf-8")


class ConsoleProbeTest(netns.NetworkTestCase):
    device_addresses = (DEVICE, CONSOLE, *NINE)

    def setUp(self):
        super().setUp()
        self.sim = Simulator(self.net.lan, netns.HOST_ADDRESS)
        self.addCleanup(self.sim.close)
        self.consoles = []
        self.device = Device(DEVICE, 0x00C5, "Studio Node",
                             sources={4101: ("Mic 1", None)})
        self.device.allocations[4101] = owner_bytes(CONSOLE, 3)
        self.sim.repeat(lambda: [
            (self.device.sources_advertisement(), DEVICE, "multicast"),
            (self.device.allocation_advertisement(3), DEVICE, "multicast"),
        ])
        self.addCleanup(self.assert_only_read_requests)

    def console(self, address=CONSOLE, lwcp=None, lwcpss=None):
        console = Console(self.net.lan, address, lwcp, lwcpss)
        self.addCleanup(console.close)
        self.consoles.append(console)
        return console

    def run_json(self, *args, timeout="1"):
        """A one-shot JSON run: (exit code, rows by channel, stderr, took)."""
        started = time.monotonic()
        code, out, err = self.pellicor(*args, "--json", "--timeout",
                                       timeout).finish()
        took = time.monotonic() - started
        rows = {row["Channel"]: row for row in json.loads(out)} if out else {}
        return code, rows, err, took

    def assert_only_read_requests(self):
        """Whatever a console said, the tool sent nothing but its reads (or
        nothing at all, when an interrupt came between connect and write)."""
        for console in self.consoles:
            for connection in console.connections:
                pattern = (LWCP_REQUEST if connection.port == 4010 else
                           LWCPSS_REQUESTS)
                if connection.received:
                    self.assertIsNotNone(
                        pattern.fullmatch(connection.received), connection)

    def test_lwcp_answer_fills_the_fader_columns(self):
        console = self.console(lwcp=answer(lwcp_reply("Mic 1, left", 4101)),
                               lwcpss=silent)
        code, out, err = self.pellicor("4101", "--timeout", "1").finish()
        self.assertEqual((code, err), (0, ""))
        row = [line for line in out.split("\r\n")
               if line.lstrip().startswith("4101 ")]
        self.assertEqual(len(row), 1, out)
        # The Fader source, Ctrl and Match columns.
        self.assertRegex(row[0], r" Mic 1, left +LWCP +YES ")
        self.assertEqual([c.port for c in console.connections], [4010])
        self.assertEqual(console.connections[0].received,
                         console_sim.lwcp_request(3))

    def test_refused_lwcp_falls_back_to_lwcpss(self):
        console = self.console(lwcpss=answer(
            lambda fader: (f"indi ch#{fader} srcn=\"Mic 1\"\r\n"
                           f"indi ch#{fader} onsw=1\r\n").encode("ascii"),
            requests=2))
        code, rows, err, _ = self.run_json("4101")
        self.assertEqual((code, err), (0, ""))
        row = rows[4101]
        self.assertEqual(row["ControlProtocol"], "LWCPss")
        self.assertEqual(row["FaderSourceProfileName"], "Mic 1")
        self.assertEqual(row["FaderSourceStatus"], 1)
        self.assertIsNone(row["FaderSourceChannel"])
        self.assertIsNone(row["FaderSourceProfileId"])
        self.assertEqual(console.connections[0].received,
                         console_sim.lwcpss_requests(3))

    def test_owner_at_address_zero_is_asked_nothing(self):
        # The system would take 0.0.0.0 to mean the host the tool runs on:
        # consoles listening there on every address must hear nothing.
        self.device.allocations[4101] = owner_bytes("0.0.0.0", 3)
        here = Console(self.net.host, "0.0.0.0",
                       lwcp=answer(lwcp_reply("Here", 4101)),
                       lwcpss=answer(lambda f: f"indi ch#{f} srcn=Here\r\n"
                                     .encode(), requests=2))
        self.addCleanup(here.close)
        code, rows, err, _ = self.run_json("4101")
        self.assertEqual((code, err), (0, ""))
        row = rows[4101]
        self.assertEqual((row["IsUsed"], row["OwnerIp"], row["OwnerElement"]),
                         (True, "0.0.0.0", 3))
        self.assertIsNone(row["ControlProtocol"])
        self.assertIsNone(row["FaderSourceProfileName"])
        time.sleep(0.2)
        self.assertEqual(here.connections, [])

    def test_silent_console_costs_both_budgets_about_three_seconds(self):
        console = self.console(lwcp=silent, lwcpss=silent)
        code, rows, err, _ = self.run_json("4101")
        ended = time.monotonic()
        self.assertEqual((code, err), (0, ""))
        self.assertIsNone(rows[4101]["ControlProtocol"])
        lwcp, = console.on(4010)
        lwcpss, = console.on(4040)
        self.assertGreater(lwcpss.accepted - lwcp.accepted, 1.3)
        self.assertLess(lwcpss.accepted - lwcp.accepted, 2.5)
        self.assertGreater(lwcpss.ended - lwcp.accepted, 2.8)
        self.assertLess(lwcpss.ended - lwcp.accepted, 4.5)
        # The one-shot report waited for the probe, and for nothing more.
        self.assertGreater(ended - lwcp.accepted, 2.8)
        self.assertLess(ended - lwcp.accepted, 6)

    def test_console_that_closes_at_once_sends_the_probe_to_lwcpss(self):
        console = self.console(
            lwcp=close_at_once,
            lwcpss=answer(lambda f: f"indi ch#{f} srcn=Desk\r\n".encode(),
                          requests=2))
        code, rows, err, _ = self.run_json("4101")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(rows[4101]["ControlProtocol"], "LWCPss")
        self.assertEqual(rows[4101]["FaderSourceProfileName"], "Desk")
        self.assertIsNone(rows[4101]["FaderSourceStatus"])
        lwcp, = console.on(4010)
        lwcpss, = console.on(4040)
        self.assertLess(lwcpss.accepted - lwcp.accepted, 1)

    def test_reply_in_pieces_with_invalid_utf8(self):
        self.console(lwcp=in_pieces([
            b"indi FaCH#3 src_id=12, src_na",
            b"me=\"Mic\xff 1\", src_l",
            b"wch=4101\r\n",
        ]))
        code, rows, err, _ = self.run_json("4101")
        self.assertEqual((code, err), (0, ""))
        row = rows[4101]
        self.assertEqual(row["ControlProtocol"], "LWCP")
        self.assertEqual(row["FaderSourceProfileName"], "Mic\ufffd 1")
        self.assertEqual(row["FaderSourceProfileId"], 12)
        self.assertEqual(row["FaderSourceChannel"], 4101)
        self.assertIs(row["ControlChannelMatches"], True)

    def test_character_split_between_segments_arrives_whole(self):
        self.console(lwcp=in_pieces([
            b"indi FaCH#3 src_name=\"Caf\xc3",
            b"\xa9\", src_lwch=4101\r\n",
        ]))
        code, rows, err, _ = self.run_json("4101")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(rows[4101]["FaderSourceProfileName"], "Caf\u00e9")

    def test_console_ending_lines_with_a_lone_cr_answers_without_closing(self):
        # The console keeps the connection open after its reply, so the
        # answer can only come from the carriage return ending the line.
        console = self.console(
            lwcp=answer(lambda f: f"indi FaCH#{f} src_name=\"Desk\", "
                        "src_lwch=4101\r".encode()),
            lwcpss=silent)
        code, rows, err, _ = self.run_json("4101")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(rows[4101]["ControlProtocol"], "LWCP")
        self.assertEqual(rows[4101]["FaderSourceProfileName"], "Desk")
        self.assertEqual([c.port for c in console.connections], [4010])

    def test_lwcpss_lines_ended_by_a_lone_cr(self):
        self.console(lwcpss=answer(
            lambda f: (f"indi ch#{f} onsw=0\r"
                       f"indi ch#{f} srcn=\"Mic 2\"\r").encode(),
            requests=2))
        code, rows, err, _ = self.run_json("4101")
        self.assertEqual((code, err), (0, ""))
        row = rows[4101]
        self.assertEqual(row["ControlProtocol"], "LWCPss")
        self.assertEqual(row["FaderSourceProfileName"], "Mic 2")
        self.assertEqual(row["FaderSourceStatus"], 0)

    def test_console_dripping_one_byte_at_a_time(self):
        reply = b"indi FaCH#3 src_name=\"Mic 1\", src_lwch=4101\r\n"
        self.console(lwcp=in_pieces([bytes([b]) for b in reply], pause=0.02))
        code, rows, err, _ = self.run_json("4101")
        self.assertEqual((code, err), (0, ""))
        # A line counts only once its line end has arrived, so the channel
        # is whole, not its first digit.
        self.assertEqual(rows[4101]["FaderSourceChannel"], 4101)
        self.assertEqual(rows[4101]["FaderSourceProfileName"], "Mic 1")
        self.assertIs(rows[4101]["ControlChannelMatches"], True)

    def test_flood_of_unusable_text_ends_at_the_limit(self):
        console = self.console(lwcp=flood, lwcpss=flood)
        code, rows, err, _ = self.run_json("4101")
        self.assertEqual((code, err), (0, ""))
        self.assertIsNone(rows[4101]["ControlProtocol"])
        lwcp, = console.on(4010)
        lwcpss, = console.on(4040)
        # Each connection ends at the text limit, long before its budget.
        self.assertLess(lwcp.ended - lwcp.accepted, 1)
        self.assertLess(lwcpss.ended - lwcpss.accepted, 1)

    def test_nine_silent_consoles_are_asked_eight_at_a_time(self):
        for channel, address in enumerate(NINE, start=4201):
            self.device.allocations[channel] = owner_bytes(address, 1)
        consoles = [self.console(address, lwcp=silent, lwcpss=silent)
                    for address in NINE]
        code, _, err, _ = self.run_json("4101")
        self.assertEqual((code, err), (0, ""))
        first = sorted((c.on(4010)[0].accepted, c) for c in consoles)
        self.assertEqual(len(first), 9)
        eighth_started = first[7][0]
        ninth_started = first[8][0]
        # The ninth starts when one of the eight has used its two budgets
        # and given its slot back, not before.
        earliest_end = min(c.on(4040)[0].ended for _, c in first[:8])
        self.assertGreater(ninth_started - eighth_started, 2.5)
        self.assertGreaterEqual(ninth_started, earliest_end - 0.2)
        self.assertLess(first[7][0] - first[0][0], 1)

    def test_console_element_is_asked_once_per_run(self):
        self.device.sources[4103] = ("Mic 3", None)
        self.device.allocations[4103] = owner_bytes(CONSOLE, 3)
        self.device.allocations[4105] = owner_bytes(CONSOLE, 4)
        console = self.console(lwcp=answer(lwcp_reply("Desk", 4101)))
        code, rows, err, _ = self.run_json("--all", timeout="2")
        self.assertEqual((code, err), (0, ""))
        requests = sorted(c.received for c in console.on(4010))
        self.assertEqual(requests, [console_sim.lwcp_request(3),
                                    console_sim.lwcp_request(4)])
        self.assertIs(rows[4101]["ControlChannelMatches"], True)
        self.assertIs(rows[4103]["ControlChannelMatches"], False)

    def test_passive_run_opens_no_connection(self):
        console = self.console(lwcp=answer(lwcp_reply("Desk", 4101)),
                               lwcpss=silent)
        code, rows, err, _ = self.run_json("4101", "--passive")
        self.assertEqual((code, err), (0, ""))
        self.assertIsNone(rows[4101]["ControlProtocol"])
        time.sleep(0.2)
        self.assertEqual(console.connections, [])

    def wait_for_connections(self, consoles, count):
        deadline = time.monotonic() + 10
        while sum(len(c.connections) for c in consoles) < count:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.02)

    def test_interrupt_while_probing_ends_with_the_report(self):
        console = self.console(lwcp=silent, lwcpss=silent)
        run = self.pellicor("4101", "--json", "--timeout", "3600")
        self.wait_for_connections([console], 1)
        run.interrupt()
        started = time.monotonic()
        code, out, err = run.finish()
        self.assertLess(time.monotonic() - started, 3)
        self.assertEqual((code, err), (0, ""))
        self.assertIsNone(json.loads(out)[0]["ControlProtocol"])
        # The run's cancellation reaches LWCPss too: no second connection.
        self.assertEqual(console.on(4040), [])

    def test_interrupt_with_a_probe_waiting_for_a_slot_ends_without_report(
            self):
        for channel, address in enumerate(NINE, start=4201):
            self.device.allocations[channel] = owner_bytes(address, 1)
        consoles = [self.console(address, lwcp=silent, lwcpss=silent)
                    for address in NINE]
        run = self.pellicor("4101", "--json", "--timeout", "3600")
        self.wait_for_connections(consoles, 8)
        run.interrupt()
        started = time.monotonic()
        self.assertEqual(run.finish(), (0, "", ""))
        self.assertLess(time.monotonic() - started, 3)
        self.assertEqual(sum(len(c.connections) for c in consoles), 8)

    def test_interrupt_in_watch_mode_does_not_wait_for_probes(self):
        consoles = [self.console(address, lwcp=silent, lwcpss=silent)
                    for address in (CONSOLE,)]
        run = self.pellicor("4101", "--json", "--watch")
        self.wait_for_connections(consoles, 1)
        run.interrupt()
        started = time.monotonic()
        code, out, err = run.finish()
        self.assertLess(time.monotonic() - started, 3)
        self.assertEqual((code, err), (0, ""))
        self.assertNotEqual(out, "")


class ProbeFloodTest(netns.NetworkTestCase):
    """Advertisements naming far more console owners than can ever be
    asked, as a hostile or broken device might send them."""

    device_addresses = (DEVICE,)
    # Owners per datagram: three fields each keep a datagram within the
    # decoder's limit of fields.
    OWNERS = 300

    def send_owner_flood(self, sim, datagrams):
        """Sends `datagrams` allocation advertisements, each naming OWNERS
        owners that no other one names, all at 10.0.x.y, where the host
        namespace has no route: no probe of them gets past its connect."""
        head = u8("ADVT", 3) + container("TERM", u16("HWID", 0x00C5))
        # Channel 4101 + k is held by element k + 1 in every datagram; only
        # the owner's address changes, in the first four of its eight bytes.
        pieces = []
        for k in range(self.OWNERS):
            sample = container(f"S{k + 1:03d}", u32("PSID", 4101 + k),
                               owner("BUSY", owner_bytes("10.0.0.0", k + 1)))
            pieces.append((sample[:-8], sample[-4:]))
        for d in range(datagrams):
            address = bytes([0, 0, d >> 8, d & 0xFF])
            body = b"".join(before + address + after
                            for before, after in pieces)
            sim.multicast(datagram(head, body, sequence=d + 2), DEVICE)
            if d % 10 == 9:
                # Slow enough for the run to take every datagram from its
                # socket buffer (each one queues 300 probes).
                time.sleep(0.004)

    def test_interrupt_drops_millions_of_queued_probes_at_once(self):
        sim = Simulator(self.net.lan, netns.HOST_ADDRESS)
        self.addCleanup(sim.close)
        run = self.pellicor("--all", "--json", "--timeout", "3600")
        time.sleep(0.5)
        self.send_owner_flood(sim, 8000)
        run.interrupt()
        started = time.monotonic()
        result = run.finish()
        # Some 2.4 million probes wait in the queue; starting each one only
        # to find its token cancelled would keep the run for many seconds.
        self.assertLess(time.monotonic() - started, 3)
        # Dropped probes end cancelled, so the run ends without a report.
        self.assertEqual(result, (0, "", ""))


if __name__ == "__main__":
    unittest.main()
