"""How runs end: watch mode, the user's interrupt and network failures."""

import socket
import time
import unittest

import netns
import small_network
from device_sim import Simulator
from test_reports import BANNER, HEADER, ROW_4101, ROW_4101_FREE, ROW_4102, \
    ROW_4104, table


class RunningNetworkTest(netns.NetworkTestCase):
    device_addresses = small_network.ADDRESSES

    def setUp(self):
        super().setUp()
        self.sim = Simulator(self.net.lan, netns.HOST_ADDRESS)
        self.addCleanup(self.sim.close)
        self.a, self.b, self.c = small_network.devices()
        self.sim.repeat(
            lambda: small_network.advertisements(self.a, self.b, self.c))

    def test_watch_mode_reprints_only_on_change_and_ends_with_zero(self):
        run = self.pellicor("--all", "--watch", "--passive")
        time.sleep(2)
        # Channel 4101 becomes free: one more report, then quiet again.
        self.a.allocations[4101] = bytes(8)
        time.sleep(2)
        run.interrupt()
        started = time.monotonic()
        code, out, err = run.finish()
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(out.startswith(BANNER + HEADER), out)
        # The first reports may hold only the rows heard so far, but every
        # report differs from the one before, although each arrives in
        # some 240 datagrams of unchanged advertisements.
        reports = [HEADER + text for text in
                   out[len(BANNER + HEADER):].split("\r\n" + HEADER)]
        reports[-1] = reports[-1].removesuffix("\r\n")
        full = table(ROW_4101, ROW_4102, ROW_4104)[len(BANNER):-2]
        changed = table(ROW_4101_FREE, ROW_4102, ROW_4104)[len(BANNER):-2]
        # At most five advertisements add or complete a row (three
        # allocation states, two source names), then one change.
        self.assertLessEqual(len(reports), 6, out)
        self.assertEqual(reports[-2:], [full, changed])
        for before, after in zip(reports, reports[1:]):
            self.assertNotEqual(before, after)

    def test_interrupt_ends_a_one_shot_run_with_its_report(self):
        run = self.pellicor("--all", "--passive", "--timeout", "3600")
        time.sleep(1.5)
        run.interrupt()
        started = time.monotonic()
        result = run.finish()
        # Within about a second: allow for a loaded machine.
        self.assertLess(time.monotonic() - started, 3)
        self.assertEqual(result, (0, table(ROW_4101, ROW_4102, ROW_4104), ""))

    def test_port_taken_without_reuse_is_a_network_error(self):
        holder = self.net.host.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(holder.close)
        holder.bind(("0.0.0.0", 4001))
        code, out, err = self.pellicor("--all", "--timeout", "1").finish()
        self.assertEqual((code, out),
                         (4, BANNER))
        self.assertEqual(err, "Network error: Address already in use\r\n")

    def test_interface_that_is_not_ours_is_a_network_error(self):
        code, _, err = self.pellicor("--all", "--interface", "192.0.2.99",
                                     "--timeout", "1").finish()
        self.assertEqual(code, 4)
        self.assertRegex(err, r"^Network error: \S.*\r\n$")


class LoopbackOnlyTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        netns.require_namespaces()

    def test_join_fails_without_any_multicast_interface(self):
        alone = netns.Namespace("alone")
        self.addCleanup(alone.close)
        code, out, err = netns.Pellicor(alone, "--all", "--json", "--timeout",
                                        "1").finish()
        self.assertEqual((code, out), (4, ""))
        self.assertRegex(err, r"^Network error: \S.*\r\n$")


if __name__ == "__main__":
    unittest.main()
