"""The --raw capture file, end to end: one JSON line per received datagram."""

import base64
import fcntl
import json
import os
import resource
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

import netns
import small_network
from test_lifecycle import PIPE_SIZE, unread_bytes
from device_sim import Device, Simulator, WireTap, container, datagram, ip, \
    owner_bytes, text, u8, u16

A = "192.0.2.10"
STRANGER = "192.0.2.66"
CAPTURE_MESSAGE = "Raw JSONL-capture: "
BANNER = ("pellicor 1.0.0 - Livewire ADVD source allocation diagnostics\r\n"
          "\r\n")


def read_capture(path):
    with open(path, "rb") as capture:
        return capture.read()


def deep_chain(levels):
    """A container nested `levels` deep below a top-level container."""
    field = container("DEEP")
    for _ in range(levels):
        field = container("DEEP", field)
    return field


def datagrams_of_every_kind():
    """(name, bytes, parsed) for datagrams of every kind the capture must
    take: ADVD or not, decoded or not, empty, as large as UDP allows over
    IPv4, nested to the decoder's limit and beyond it, and full of texts
    that must be escaped."""
    a = Device(A, 0x00C5, "Studio \"B\" +1 <Node>\\", request_port=4010,
               sources={4101: ("Mic\t2\n\u00e9\u2026", "MIC2")})
    a.allocations[4101] = owner_bytes("198.51.100.99", 7)
    # Every byte value once, in a text field: quotes, controls, 0x7F and
    # ill-formed UTF-8 among them.
    every_byte = bytes(range(256))
    # 65,507 bytes: the largest UDP payload over IPv4.
    largest = datagram(u8("ADVT", 2), text("BULK", bytes(65507 - 16 - 6 - 7)))
    assert len(largest) == 65507
    term = container("TERM", u16("HWID", 0x0042), ip("INIP", A))
    return [
        ("sources", a.sources_advertisement(), True),
        ("device", a.device_advertisement(), True),
        ("allocations", a.allocation_advertisement(3), True),
        ("not ADVD", b"GET / HTTP/1.0\r\n\r\n", False),
        ("empty", b"", False),
        ("seven bytes", b"\x03\x00\x02\x07\x00\x00\x00", False),
        ("foreign header", b"\x00" * 16 + u8("ADVT", 5), False),
        ("every byte", datagram(u8("ADVT", 5), text("NAME", every_byte)),
         False),
        ("eight levels", datagram(u8("ADVT", 2), term, deep_chain(7)), True),
        ("nine levels", datagram(u8("ADVT", 2), term, deep_chain(8)), False),
        ("largest", largest, True),
    ]


class CaptureRun:
    """pellicor started with --raw; knows when its socket and capture file
    are ready from the first line on standard error."""

    def __init__(self, namespace, argv, cwd=None):
        self.process = namespace.start(argv, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, cwd=cwd)
        self._err = b""

    def wait_until_ready(self, timeout=20):
        """Returns the first line on standard error (without its line
        end), read straight from the pipe so that finish() still gets the
        rest."""
        deadline = time.monotonic() + timeout
        fd = self.process.stderr.fileno()
        while b"\r\n" not in self._err:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("pellicor printed no capture line")
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 4096)
                if not chunk:
                    break
                self._err += chunk
        return self._err.decode("utf-8").split("\r\n", 1)[0]

    def interrupt(self):
        self.process.send_signal(2)

    def finish(self, timeout=60):
        out, err = self.process.communicate(timeout=timeout)
        return (self.process.returncode, out.decode("utf-8"),
                (self._err + err).decode("utf-8"))


class CaptureTest(netns.NetworkTestCase):
    device_addresses = small_network.ADDRESSES + (STRANGER,)

    def setUp(self):
        super().setUp()
        self.sim = Simulator(self.net.lan, netns.HOST_ADDRESS)
        self.addCleanup(self.sim.close)
        self.dir = tempfile.mkdtemp(prefix="pellicor-capture-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def start(self, *args, cwd=None):
        return CaptureRun(self.net.host, [netns.pellicor_binary(), *args],
                          cwd=cwd)

    def wait_for_lines(self, path, count, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(path) and read_capture(path).count(b"\n") >= \
                    count:
                return
            time.sleep(0.05)
        self.fail(f"{path} did not reach {count} lines")

    def check_line(self, line, data, sender, parsed):
        """One capture line against the datagram that was sent: printable
        ASCII, every property in order, the bytes given back in full."""
        self.assertTrue(all(0x20 <= b <= 0x7E for b in line), line[:200])
        # "+" stands plain only in the date-times' offsets.
        self.assertEqual(line.count(b"+"), line.count(b"+00:00\""))
        record = json.loads(line)
        self.assertEqual(list(record), [
            "ReceivedAt", "RemoteIp", "RemotePort", "DatagramLength",
            "HeaderHex", "DatagramHex", "DatagramBase64", "Parsed",
            "MessageSequence", "AdvertisementType", "Devices", "Sources",
            "Allocations", "Fields"])
        self.assertRegex(record["ReceivedAt"],
                         r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,7})?"
                         r"\+00:00$")
        self.assertEqual(record["RemoteIp"], sender)
        self.assertEqual(record["RemotePort"], 4001)
        self.assertEqual(record["DatagramLength"], len(data))
        self.assertEqual(record["HeaderHex"], data[:16].hex().upper())
        self.assertEqual(record["DatagramHex"], data.hex().upper())
        self.assertEqual(base64.b64decode(record["DatagramBase64"]), data)
        self.assertEqual(record["Parsed"], parsed)
        self.assertEqual(record["MessageSequence"],
                         struct.unpack(">I", data[4:8])[0]
                         if len(data) >= 8 else None)
        return record

    def test_every_datagram_becomes_one_line_in_order(self):
        path = os.path.join(self.dir, "capture.jsonl")
        run = self.start("--all", "--passive", "--watch", "--raw", path)
        self.assertEqual(run.wait_until_ready(), CAPTURE_MESSAGE + path)
        sent = datagrams_of_every_kind()
        for _, data, _ in sent:
            self.sim.unicast(data, A)
            time.sleep(0.02)
        self.sim.multicast(sent[0][1], STRANGER)
        self.wait_for_lines(path, len(sent) + 1)
        run.interrupt()
        code, _, err = run.finish()
        self.assertEqual((code, err), (0, CAPTURE_MESSAGE + path + "\r\n"))

        content = read_capture(path)
        self.assertTrue(content.endswith(b"}\n"))
        lines = content[:-1].split(b"\n")
        self.assertEqual(len(lines), len(sent) + 1)
        records = {}
        for (name, data, parsed), line in zip(sent, lines):
            with self.subTest(name):
                records[name] = self.check_line(line, data, A, parsed)
        self.check_line(lines[-1], sent[0][1], STRANGER, True)

        # What the codec made of them, checked against the simulated
        # devices' own values.
        source = records["sources"]
        self.assertEqual(source["AdvertisementType"], 1)
        self.assertEqual([d["HardwareId"] for d in source["Devices"]],
                         [0x00C5])
        self.assertEqual(
            [(s["Channel"], s["Name"], s["NodeName"], s["SourceAddress"],
              s["SourceHardwareId"], s["LastSeen"])
             for s in source["Sources"]],
            [(4101, "Mic\t2\n\u00e9\u2026", "Studio \"B\" +1 <Node>\\", A,
              0x00C5, source["ReceivedAt"])])
        device = records["device"]
        self.assertEqual(device["Devices"], [{
            "Address": A, "HardwareId": 0x00C5, "RequestPort": 4010,
            "NodeName": "Studio \"B\" +1 <Node>\\",
            "LastSeen": device["ReceivedAt"]}])
        allocation = records["allocations"]
        self.assertEqual(allocation["AdvertisementType"], 3)
        self.assertEqual(allocation["Allocations"], [{
            "Channel": 4101, "SourceHardwareId": 0x00C5,
            "Owner": {"Word1": 0x00006463, "Word2": 0x0006C633},
            "AdvertisementType": 3, "LastSeen": allocation["ReceivedAt"]}])
        self.assertEqual(allocation["Fields"][0], {
            "Tag": "ADVT", "TagHex": "41445654", "Type": 7, "Length": 1,
            "ValueHex": "03", "ValueBase64": "Aw==", "Decoded": "3",
            "Children": []})
        busy = allocation["Fields"][2]["Children"][1]
        self.assertEqual((busy["Tag"], busy["Decoded"]),
                         ("BUSY", "00006463:0006C633"))

        for name in ("not ADVD", "empty", "seven bytes", "nine levels"):
            with self.subTest(name):
                self.assertEqual(records[name]["Fields"], [])
                self.assertIsNone(records[name]["AdvertisementType"])
        self.assertEqual(records["foreign header"]["AdvertisementType"], 5)
        every_byte = records["every byte"]["Fields"][1]
        self.assertEqual(every_byte["Length"], 256)
        self.assertEqual(every_byte["ValueHex"], bytes(range(256)).hex()
                         .upper())
        self.assertEqual(
            every_byte["Decoded"],
            bytes(range(1, 256)).decode("utf-8", errors="replace"))
        deepest = records["eight levels"]["Fields"][2]
        for _ in range(7):
            self.assertEqual(len(deepest["Children"]), 1)
            deepest = deepest["Children"][0]
        self.assertEqual(deepest["Children"], [])
        self.assertEqual(records["largest"]["Fields"][1]["Length"], 65478)

    def test_an_existing_file_is_appended_after_its_last_byte(self):
        path = os.path.join(self.dir, "capture.jsonl")
        with open(path, "wb") as capture:
            capture.write(b"kept from before, without a line end")
        run = self.start("--all", "--passive", "--watch", "--raw", path)
        run.wait_until_ready()
        self.sim.unicast(b"one", A)
        self.wait_for_lines(path, 1)
        run.interrupt()
        self.assertEqual(run.finish()[0], 0)
        content = read_capture(path)
        self.assertTrue(content.startswith(
            b"kept from before, without a line end{\"ReceivedAt\":"), content)
        self.assertEqual(content.count(b"\n"), 1)
        self.assertTrue(content.endswith(b"}\n"))

    def test_a_relative_path_makes_its_directories(self):
        run = self.start("--all", "--passive", "--watch", "--raw",
                         "./new/../nested/deeper/c.jsonl", cwd=self.dir)
        full = os.path.join(self.dir, "nested", "deeper", "c.jsonl")
        self.assertEqual(run.wait_until_ready(), CAPTURE_MESSAGE + full)
        self.sim.unicast(b"one", A)
        self.wait_for_lines(full, 1)
        run.interrupt()
        self.assertEqual(run.finish()[0], 0)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "new")))

    def test_a_directory_is_a_file_error(self):
        code, out, err = self.start("--all", "--raw", self.dir).finish()
        self.assertEqual(code, 5)
        self.assertEqual(out, BANNER)
        self.assertEqual(err, f"File error: {self.dir}: Is a directory\r\n")

    def test_a_second_writer_is_refused(self):
        path = os.path.join(self.dir, "capture.jsonl")
        first = self.start("--all", "--passive", "--watch", "--raw", path)
        first.wait_until_ready()
        code, out, err = self.start("--all", "--passive", "--timeout", "1",
                                    "--json", "--raw", path).finish()
        self.assertEqual((code, out), (5, ""))
        self.assertEqual(err, f"File error: {path}: the file is already open "
                              "for writing by another process\r\n")
        # The first writer is undisturbed.
        self.sim.unicast(b"still mine", A)
        self.wait_for_lines(path, 1)
        first.interrupt()
        self.assertEqual(first.finish()[0], 0)

    def test_raw_with_passive_captures_and_sends_nothing(self):
        tap = WireTap(self.net.lan, netns.LAN_LINK, netns.HOST_ADDRESS)
        self.addCleanup(tap.close)
        a, b, c = small_network.devices()
        self.sim.repeat(lambda: small_network.advertisements(a, b, c))
        path = os.path.join(self.dir, "capture.jsonl")
        code, _, err = self.start("--all", "--passive", "--timeout", "2",
                                  "--raw", path).finish()
        self.assertEqual((code, err), (0, CAPTURE_MESSAGE + path + "\r\n"))
        lines = read_capture(path).splitlines()
        self.assertGreaterEqual(len(lines), 6)
        types = {json.loads(line)["AdvertisementType"] for line in lines}
        self.assertEqual(types, {1, 2, 3, 4})
        self.assertEqual(tap.udp, [])


class StalledCaptureTest(netns.NetworkTestCase):
    """The capture file is a FIFO of one page that the test holds open and
    never reads, so the first long line leaves the run waiting in its
    write."""

    device_addresses = (A,)

    def setUp(self):
        super().setUp()
        self.sim = Simulator(self.net.lan, netns.HOST_ADDRESS)
        self.addCleanup(self.sim.close)
        self.dir = tempfile.mkdtemp(prefix="pellicor-stalled-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def wait_until_full(self, reader):
        deadline = time.monotonic() + 20
        while unread_bytes(reader) < PIPE_SIZE:
            self.assertLess(time.monotonic(), deadline, "the FIFO never fills")
            time.sleep(0.05)

    def test_a_stop_ends_a_capture_write_nobody_reads(self):
        # A line carries its datagram several times over: far more than
        # the FIFO holds.
        line_filler = datagram(u8("ADVT", 5), text("BULK", bytes(4000)))
        cases = [
            ("watch", ["--watch"], signal.SIGTERM),
            ("watch", ["--watch"], signal.SIGINT),
            ("one-shot", ["--timeout", "3600"], signal.SIGTERM),
            ("one-shot", ["--timeout", "3600"], signal.SIGINT),
        ]
        for mode, args, signal_number in cases:
            with self.subTest(mode=mode, signal=signal_number.name):
                path = os.path.join(self.dir,
                                    f"{mode}-{signal_number.name}.fifo")
                os.mkfifo(path)
                reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
                self.addCleanup(os.close, reader)
                fcntl.fcntl(reader, fcntl.F_SETPIPE_SZ, PIPE_SIZE)
                run = CaptureRun(self.net.host, [
                    netns.pellicor_binary(), "--all", "--passive", *args,
                    "--raw", path])
                run.wait_until_ready()
                self.sim.unicast(line_filler, A)
                self.wait_until_full(reader)
                self.assertIsNone(run.process.poll())

                run.process.send_signal(signal_number)
                try:
                    code, out, err = run.finish(timeout=5)
                except subprocess.TimeoutExpired:
                    self.fail(f"still running 5 s after {signal_number.name}")
                # Ended as a stop inside the write: no report, no message.
                self.assertEqual((code, out, err),
                                 (0, BANNER, CAPTURE_MESSAGE + path + "\r\n"))
                # What went into the FIFO stays there: the start of the line.
                written = os.read(reader, 2 * PIPE_SIZE)
                self.assertEqual(len(written), PIPE_SIZE)
                self.assertTrue(written.startswith(b'{"ReceivedAt":"'),
                                written[:100])
                self.assertNotIn(b"\n", written)
                self.assertEqual(os.read(reader, 1), b"")


class BusyCaptureTestCase(netns.NetworkTestCase):
    """The small network advertising every 20 ms, which soon fills whatever
    holds the capture; self.sent is every datagram sent so far, self.work a
    scratch directory."""

    device_addresses = small_network.ADDRESSES

    def setUp(self):
        super().setUp()
        sim = Simulator(self.net.lan, netns.HOST_ADDRESS)
        self.addCleanup(sim.close)
        a, b, c = small_network.devices()
        self.sent = set()

        def round_of_advertisements():
            round_ = small_network.advertisements(a, b, c)
            self.sent.update(data for data, _, _ in round_)
            return round_
        sim.repeat(round_of_advertisements, interval=0.02)
        self.work = tempfile.mkdtemp(prefix="pellicor-busy-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def assert_whole_lines(self, content):
        """Checks that the capture `content` is whole lines only, each of a
        datagram sent."""
        self.assertTrue(content.endswith(b"}\n"), content[-200:])
        lines = content[:-1].split(b"\n")
        self.assertGreater(len(lines), 5)
        for line in lines:
            record = json.loads(line)
            self.assertIn(base64.b64decode(record["DatagramBase64"]),
                          self.sent)


class FullDiskTest(BusyCaptureTestCase):
    """A capture on a tiny file system of its own, mounted in a private
    mount namespace that ends with the run."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if shutil.which("unshare") is None:
            raise unittest.SkipTest("needs unshare")

    def test_a_full_disk_ends_the_run_and_keeps_every_whole_line(self):
        mount_point = os.path.join(self.work, "disk")
        os.mkdir(mount_point)
        kept = os.path.join(self.work, "kept.jsonl")
        path = os.path.join(mount_point, "capture.jsonl")
        # The file is copied out before the mount namespace, and with it
        # the file system, goes away.
        script = ('mount -t tmpfs -o size=64k pellicor-test "$1" || exit 99\n'
                  '"$2" --all --passive --timeout 60 --raw "$3"\n'
                  'code=$?\n'
                  'cat "$3" > "$4"\n'
                  'exit $code\n')
        process = self.net.host.start(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c",
             script, "sh", mount_point, netns.pellicor_binary(), path, kept],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = process.communicate(timeout=90)
        if process.returncode == 99:
            self.skipTest("cannot mount a tmpfs here: " + err.decode())
        self.assertEqual(process.returncode, 5, err)
        self.assertEqual(err.decode(), f"{CAPTURE_MESSAGE}{path}\r\n"
                         f"File error: {path}: No space left on device\r\n")
        self.assertEqual(out.decode(), BANNER)  # no report
        self.assertFalse(os.listdir(mount_point))  # never mounted out here

        self.assert_whole_lines(read_capture(kept))


class FileSizeLimitTest(BusyCaptureTestCase):
    """A capture under a file-size limit, as a shell's `ulimit -f`, a
    container or a service manager sets one."""

    def test_a_write_past_the_limit_ends_the_run_and_keeps_every_whole_line(
            self):
        path = os.path.join(self.work, "capture.jsonl")
        limit = 200 * 1024

        def limit_file_size():
            # The limit's signal keeps its default action, which ends the
            # process: the subprocess module restores it in the child.
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        process = self.net.host.start(
            [netns.pellicor_binary(), "--all", "--passive", "--timeout", "60",
             "--raw", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=limit_file_size)
        out, err = process.communicate(timeout=90)
        self.assertEqual((process.returncode, out.decode(), err.decode()),
                         (5, BANNER, f"{CAPTURE_MESSAGE}{path}\r\n"
                          f"File error: {path}: File too large\r\n"))
        content = read_capture(path)
        self.assertLessEqual(len(content), limit)
        self.assert_whole_lines(content)


if __name__ == "__main__":
    unittest.main()
