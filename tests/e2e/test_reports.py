"""One-shot reports of a small simulated network, end to end."""

import re
import time
import unittest

import netns
import small_network
from device_sim import Device, Simulator, container, datagram, ip, text, u8, \
    u16, u32

BANNER = ("pellicor 1.0.0 - Livewire ADVD source allocation diagnostics\r\n"
          "\r\n")
HEADER = ("Channel State   Source                   Source IP       HWID   "
          "Owner IP        Element/Fader Fader source             Ctrl    "
          "Match Owner token")
DASHES = ("------- ------- ------------------------ --------------- ------ "
          "--------------- ------------- ------------------------ ------- "
          "----- -----------------")
ROW_4101 = ("   4101 USED    Studio B Mic 2           192.0.2.10      0x00C5 "
            "198.51.100.99               7 -                        -       "
            "-     00006463:0006C633")
ROW_4101_FREE = ("   4101 FREE    Studio B Mic 2           192.0.2.10      "
                 "0x00C5 -                           - -                      "
                 "  -       -     00000000:00000000")
ROW_4102 = ("   4102 FREE    Newsroom Presenter Micr\u2026 192.0.2.11      "
            "0x00C6 -                           - -                        -  "
            "     -     00000000:00000000")
ROW_4103 = ("   4103 UNKNOWN Talkback                 192.0.2.10      0x00C5 "
            "-                           - -                        -       "
            "-     ")
ROW_4104 = ("   4104 USED    ?                        ?               0x00C8 "
            "198.51.100.99               2 -                        -       "
            "-     00006463:0001C633")
ROW_4105 = ("   4105 UNKNOWN Unicast Only             192.0.2.13      0x00C9 "
            "-                           - -                        -       "
            "-     ")
EMPTY = "No allocation information was received within the listening period."
DATE_TIME = re.compile(
    r'"LastSeen": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,7})?\+00:00"')


def table(*rows):
    return BANNER + "\r\n".join([HEADER, DASHES, *rows]) + "\r\n"


def json_row(channel, known, used, source, node, source_ip, hardware_id,
             token, owner_ip, element, advertisement_type):
    def string(value):
        return "null" if value is None else f'"{value}"'

    def number(value):
        return "null" if value is None else str(value)

    properties = [
        ("Channel", str(channel)),
        ("AllocationKnown", "true" if known else "false"),
        ("IsUsed", "true" if used else "false"),
        ("SourceName", string(source)),
        ("SourceNode", string(node)),
        ("SourceIp", string(source_ip)),
        ("SourceHardwareId", string(hardware_id)),
        ("OwnerToken", string(token)),
        ("OwnerIp", string(owner_ip)),
        ("OwnerElement", number(element)),
        ("ControlProtocol", "null"),
        ("ControlChannelMatches", "null"),
        ("FaderSourceProfileId", "null"),
        ("FaderSourceProfileName", "null"),
        ("FaderSourceChannel", "null"),
        ("FaderSourceStatus", "null"),
        ("AdvertisementType", str(advertisement_type)),
        ("LastSeen", '"<time>"'),
    ]
    lines = [f'    "{name}": {value}' for name, value in properties]
    return "  {\r\n" + ",\r\n".join(lines) + "\r\n  }"


class SmallNetworkReportTest(netns.NetworkTestCase):
    device_addresses = small_network.ADDRESSES + ("192.0.2.13",
                                                  "192.0.2.66")

    def setUp(self):
        super().setUp()
        self.sim = Simulator(self.net.lan, netns.HOST_ADDRESS)
        self.addCleanup(self.sim.close)
        a, b, c = small_network.devices()
        self.sim.repeat(lambda: small_network.advertisements(a, b, c))

    def run_all(self, *variants, timeout="2"):
        """Runs pellicor once per argument list, all at the same time (each
        passive, all listening to the same multicast), and returns their
        (exit code, stdout, stderr) in order."""
        runs = [self.pellicor(*args, "--passive", "--timeout", timeout)
                for args in variants]
        return [run.finish() for run in runs]

    def test_allocation_table_and_its_filters(self):
        every, channel, owner, none = self.run_all(
            ["--all"], ["4102"], ["--device", "198.51.100.99"], ["4199"])
        self.assertEqual(every, (0, table(ROW_4101, ROW_4102, ROW_4104), ""))
        self.assertEqual(channel, (0, table(ROW_4102), ""))
        self.assertEqual(owner, (0, table(ROW_4101, ROW_4104), ""))
        self.assertEqual(none, (1, BANNER + EMPTY + "\r\n", ""))

    def test_sources_table_and_device_filter(self):
        every, device = self.run_all(["--sources"],
                                     ["--sources", "--device", "192.0.2.11"])
        self.assertEqual(every,
                         (0, table(ROW_4101, ROW_4102, ROW_4103), ""))
        self.assertEqual(device, (0, table(ROW_4102), ""))

    def test_json_report(self):
        (code, out, err), = self.run_all(["--all", "--json"])
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(len(DATE_TIME.findall(out)), 3, out)
        expected = "[\r\n" + ",\r\n".join([
            json_row(4101, True, True, "Studio B Mic 2", "Studio B Node",
                     "192.0.2.10", "0x00C5", "00006463:0006C633",
                     "198.51.100.99", 7, 3),
            json_row(4102, True, False, "Newsroom Presenter Microphone Left",
                     "Newsroom Node", "192.0.2.11", "0x00C6",
                     "00000000:00000000", None, None, 4),
            json_row(4104, True, True, None, None, None, "0x00C8",
                     "00006463:0001C633", "198.51.100.99", 2, 3),
        ]) + "\r\n]\r\n"
        self.assertEqual(DATE_TIME.sub('"LastSeen": "<time>"', out), expected)

    def test_listening_on_a_given_interface(self):
        (result,) = self.run_all(["--all", "--interface", netns.HOST_ADDRESS])
        self.assertEqual(result, (0, table(ROW_4101, ROW_4102, ROW_4104), ""))

    def test_unicast_garbage_and_strangers(self):
        # Datagrams straight to port 4001, and rubbish from anyone, in
        # between the real advertisements: the rubbish is ignored, the
        # unicast advertisement is reported, and the run goes on.
        unicast = Device("192.0.2.13", 0x00C9, "Side Node", request_port=4010,
                         sources={4105: ("Unicast Only", None)})
        stranger = "192.0.2.66"
        truncated = unicast.sources_advertisement()[:-3]
        garbage = [
            b"",
            b"\x03",
            b"GET / HTTP/1.0\r\n\r\n",
            bytes(16),
            truncated,
            datagram(u8("ADVT", 9), container("TERM", u16("HWID", 1))),
            datagram(u8("ADVT", 1), container(
                "TERM", u16("HWID", 0x00CA), ip("INIP", "0.0.0.0")),
                container("S001", u32("PSID", 4106), text("PSNM", "Ghost"))),
            datagram(u8("ADVT", 3), b"XXXX\x02"),
            bytes(65000),
        ]
        self.sim.repeat(lambda: [(g, stranger, how) for g in garbage
                                 for how in ("multicast", "unicast")] +
                        [(unicast.sources_advertisement(), "192.0.2.13",
                          "unicast")])
        (result,) = self.run_all(["--sources"])
        self.assertEqual(result, (0, table(ROW_4101, ROW_4102, ROW_4103,
                                           ROW_4105), ""))


class QuietNetworkTest(netns.NetworkTestCase):

    def test_zero_listening_period_reports_at_once(self):
        started = time.monotonic()
        result = self.pellicor("--all", "--timeout", "0.00000001").finish()
        self.assertEqual(result, (1, BANNER + EMPTY + "\r\n", ""))
        self.assertLess(time.monotonic() - started, 5)

    def test_nothing_heard_gives_the_empty_report_and_exit_1(self):
        text_run = self.pellicor("--sources", "--timeout", "1")
        json_run = self.pellicor("--all", "--json", "--timeout", "1")
        self.assertEqual(text_run.finish(), (1, BANNER + EMPTY + "\r\n", ""))
        self.assertEqual(json_run.finish(), (1, "[]\r\n", ""))


if __name__ == "__main__":
    unittest.main()
