"""Which interfaces a run without --interface listens on: an interface
counts only while it is up and has a carrier."""

import subprocess
import time
import unittest

import netns


class CarrierTest(unittest.TestCase):
    """The host's only interface besides the loopback is a veth that is up
    and has an address; its peer, in a second namespace, is up or down."""

    @classmethod
    def setUpClass(cls):
        netns.require_namespaces()

    def setUp(self):
        self.host = netns.Namespace("host")
        self.addCleanup(self.host.close)
        self.lan = netns.Namespace("lan")
        self.addCleanup(self.lan.close)
        self.host.ip("link", "add", netns.HOST_LINK, "type", "veth", "peer",
                     "name", netns.LAN_LINK, "netns", self.lan.name)
        self.host.ip("addr", "add", f"{netns.HOST_ADDRESS}/{netns.PREFIX}",
                     "dev", netns.HOST_LINK)
        self.host.ip("link", "set", netns.HOST_LINK, "up")

    def wait_for_carrier(self, wanted):
        """Waits until the host's veth is up, with or without a carrier as
        `wanted` says; returns its flags."""
        deadline = time.monotonic() + 10
        while True:
            state = subprocess.run(
                ["ip", "-n", self.host.name, "-o", "link", "show",
                 netns.HOST_LINK], capture_output=True, text=True).stdout
            flags = state.partition("<")[2].partition(">")[0].split(",")
            has_carrier = "LOWER_UP" in flags and "NO-CARRIER" not in flags
            if "UP" in flags and has_carrier == wanted:
                return flags
            if time.monotonic() > deadline:
                self.fail(f"the veth did not reach the state wanted: {state}")
            time.sleep(0.05)

    def run_pellicor(self):
        return netns.Pellicor(self.host, "--all", "--json", "--timeout",
                              "1").finish()

    def test_interface_without_carrier_is_not_joined(self):
        # Up but not running: not joined, so the group is joined on the
        # default interface, for which this namespace has no route.
        flags = self.wait_for_carrier(False)
        self.assertIn("NO-CARRIER", flags)
        code, out, err = self.run_pellicor()
        self.assertEqual((code, out), (4, ""), err)
        self.assertRegex(err, r"^Network error: \S.*\r\n$")

    def test_interface_with_carrier_is_joined(self):
        # The same interface once its peer is up: joined on its address, so
        # the run listens and ends with an empty report.
        self.lan.ip("link", "set", netns.LAN_LINK, "up")
        self.wait_for_carrier(True)
        self.assertEqual(self.run_pellicor(), (1, "[]\r\n", ""))


if __name__ == "__main__":
    unittest.main()
