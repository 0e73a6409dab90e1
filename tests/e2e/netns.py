"""A simulated Livewire network: two network namespaces joined by a veth pair.

The "host" namespace is where pellicor runs; the "lan" namespace holds the
simulated devices. Both are made fresh for each test under unique names and
removed afterwards, also when the test fails, so tests can run in parallel
and no traffic ever leaves them.
"""

import contextlib
import ctypes
import itertools
import os
import shutil
import signal
import socket
import subprocess
import time
import unittest

HOST_ADDRESS = "192.0.2.2"
LAN_ADDRESS = "192.0.2.1"
PREFIX = 24
HOST_LINK = "lw0"
LAN_LINK = "lw1"

_CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)
_names = itertools.count()


def pellicor_binary():
    """The binary under test, from PELLICOR_BINARY."""
    path = os.environ.get("PELLICOR_BINARY", "")
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest(
            "PELLICOR_BINARY does not name the built pellicor executable")
    return path


def require_namespaces():
    """Skips the calling test module when namespaces cannot be made here."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("end-to-end tests need root (ip netns)")
    if shutil.which("ip") is None:
        raise unittest.SkipTest("end-to-end tests need the ip command")
    pellicor_binary()
    _remove_abandoned()


def _remove_abandoned():
    """Removes namespaces of earlier test processes that were killed before
    they could clean up (their names carry the pid of a process now gone)."""
    listing = subprocess.run(["ip", "netns", "list"], capture_output=True,
                             text=True).stdout
    for line in listing.splitlines():
        name = line.split()[0] if line.split() else ""
        parts = name.split("-")
        if len(parts) < 4 or parts[:2] != ["pellicor", "e2e"]:
            continue
        if parts[2].isdigit() and not os.path.exists(f"/proc/{parts[2]}"):
            subprocess.run(["ip", "netns", "del", name],
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)


def _ip(*args):
    subprocess.run(["ip", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


@contextlib.contextmanager
def inside(namespace):
    """Runs the body with this thread in `namespace`.

    Sockets made in the body stay in that namespace after it ends.
    """
    own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
    target = os.open(f"/run/netns/{namespace}", os.O_RDONLY)
    try:
        if _libc.setns(target, _CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns into " + namespace)
        try:
            yield
        finally:
            if _libc.setns(own, _CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns back")
    finally:
        os.close(target)
        os.close(own)


class Namespace:
    """One network namespace with its loopback up; removed by close()."""

    def __init__(self, role):
        self.name = f"pellicor-e2e-{os.getpid()}-{next(_names)}-{role}"
        _ip("netns", "add", self.name)
        self.processes = []
        try:
            _ip("-n", self.name, "link", "set", "lo", "up")
        except BaseException:
            self.close()
            raise

    def ip(self, *args):
        _ip("-n", self.name, *args)

    def socket(self, *args):
        """A socket made inside this namespace."""
        with inside(self.name):
            return socket.socket(*args)

    def start(self, argv, **popen_args):
        """Starts a process inside the namespace; close() ends it if needed."""
        process = subprocess.Popen(["ip", "netns", "exec", self.name, *argv],
                                   **popen_args)
        self.processes.append(process)
        return process

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
            for stream in (process.stdout, process.stderr):
                if stream:
                    stream.close()
        subprocess.run(["ip", "netns", "del", self.name],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class SimulatedNetwork:
    """The host namespace, the lan namespace and the veth pair between them.

    `device_addresses` are extra addresses of the lan side, one per simulated
    device, so that queries sent to a device's address reach the simulator.
    """

    def __init__(self, device_addresses=()):
        self.host = Namespace("host")
        self.lan = None
        try:
            self.lan = Namespace("lan")
            self.host.ip("link", "add", HOST_LINK, "type", "veth", "peer",
                         "name", LAN_LINK, "netns", self.lan.name)
            self.host.ip("addr", "add", f"{HOST_ADDRESS}/{PREFIX}", "dev",
                         HOST_LINK)
            self.lan.ip("addr", "add", f"{LAN_ADDRESS}/{PREFIX}", "dev",
                        LAN_LINK)
            for address in device_addresses:
                self.lan.ip("addr", "add", f"{address}/32", "dev", LAN_LINK)
            self.host.ip("link", "set", HOST_LINK, "up")
            self.lan.ip("link", "set", LAN_LINK, "up")
            # Multicast from the devices leaves over the veth.
            self.lan.ip("route", "add", "224.0.0.0/4", "dev", LAN_LINK)
            self._wait_for_carrier()
        except BaseException:
            self.close()
            raise

    def _wait_for_carrier(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            state = subprocess.run(
                ["ip", "-n", self.host.name, "-o", "link", "show", HOST_LINK],
                capture_output=True, text=True).stdout
            if "LOWER_UP" in state and "NO-CARRIER" not in state:
                return
            time.sleep(0.05)
        raise RuntimeError("the veth pair did not come up")

    def close(self):
        if self.lan:
            self.lan.close()
        self.host.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Pellicor:
    """One run of the real binary inside a namespace."""

    def __init__(self, namespace, *args):
        self.args = list(args)
        self.process = namespace.start([pellicor_binary(), *args],
                                       stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)

    def interrupt(self):
        self.process.send_signal(signal.SIGINT)

    def finish(self, timeout=30):
        """Waits for the end; returns (exit code, stdout text, stderr text)."""
        out, err = self.process.communicate(timeout=timeout)
        return (self.process.returncode, out.decode("utf-8"),
                err.decode("utf-8"))


class NetworkTestCase(unittest.TestCase):
    """A test case with a fresh simulated network per test in self.net."""

    device_addresses = ()

    @classmethod
    def setUpClass(cls):
        require_namespaces()

    def setUp(self):
        self.net = SimulatedNetwork(self.device_addresses)
        self.addCleanup(self.net.close)

    def pellicor(self, *args):
        """Starts pellicor in the host namespace."""
        return Pellicor(self.net.host, *args)
