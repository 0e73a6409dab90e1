"""How runs end: watch mode, the user's interrupt and network failures."""

import fcntl
import json
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import netns
import small_network
from device_sim import Device, Simulator, owner_bytes
from test_reports import BANNER, HEADER, ROW_4101, ROW_4101_FREE, ROW_4102, \
    ROW_4104, table


class SmallNetworkTestCase(netns.NetworkTestCase):
    """The small network advertising every 100 ms; with flip_4101 set, every
    round changes channel 4101, so every round is a new watch report."""

    device_addresses = small_network.ADDRESSES

    def setUp(self):
        super().setUp()
        self.sim = Simulator(self.net.lan, netns.HOST_ADDRESS)
        self.addCleanup(self.sim.close)
        self.a, self.b, self.c = small_network.devices()
        self.flip_4101 = False

        def round_of_advertisements():
            if self.flip_4101:
                self.a.allocations[4101] = (
                    bytes(8) if self.a.allocations[4101] != bytes(8)
                    else owner_bytes(small_network.CONSOLE, 7))
            return small_network.advertisements(self.a, self.b, self.c)
        self.sim.repeat(round_of_advertisements)


class RunningNetworkTest(SmallNetworkTestCase):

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


RACK_ADDRESS = "192.0.2.14"
RACK_CHANNELS = range(5001, 5041)
# A free channel of the rack device, which advertises no source for it.
RACK_ROWS = [f"{channel:7d} FREE    {'?':<24} {'?':<15} 0x00CA " +
             ROW_4101_FREE[ROW_4101_FREE.index("0x00C5 ") + 7:]
             for channel in RACK_CHANNELS]
# The smallest pipe the system makes: one page.
PIPE_SIZE = 4096


def unread_bytes(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0]


def wait_until_output_stalls(read_end):
    """Waits until nothing more has come into `read_end` (a pipe, or a
    terminal's screen side) for a second."""
    deadline = time.monotonic() + 20
    last, since = unread_bytes(read_end), time.monotonic()
    while time.monotonic() - since < 1:
        if time.monotonic() > deadline:
            raise AssertionError("output never stalls")
        time.sleep(0.05)
        now = unread_bytes(read_end)
        if now != last:
            last, since = now, time.monotonic()


def read_to_end(fd):
    data = b""
    while chunk := os.read(fd, 65536):
        data += chunk
    return data.decode("utf-8")


class StandardOutputNobodyReadsTest(netns.NetworkTestCase):
    """Standard output is a one-page pipe, and the reports are larger: the
    small network plus a rack device with 40 free channels."""

    device_addresses = small_network.ADDRESSES + (RACK_ADDRESS,)

    def setUp(self):
        super().setUp()
        self.sim = Simulator(self.net.lan, netns.HOST_ADDRESS)
        self.addCleanup(self.sim.close)
        a, b, c = small_network.devices()
        rack = Device(RACK_ADDRESS, 0x00CA, "Rack 2")
        for channel in RACK_CHANNELS:
            rack.allocations[channel] = bytes(8)
        self.flip_4101 = False
        self.quiet = False

        def round_of_advertisements():
            if self.quiet:
                return []
            # Flipping channel 4101 makes every round a new watch report.
            if self.flip_4101:
                a.allocations[4101] = (
                    bytes(8) if a.allocations[4101] != bytes(8)
                    else owner_bytes(small_network.CONSOLE, 7))
            return small_network.advertisements(a, b, c) + [
                (rack.allocation_advertisement(3), RACK_ADDRESS, "multicast")]
        self.sim.repeat(round_of_advertisements)
        self.full_report = table(ROW_4101, ROW_4102, ROW_4104, *RACK_ROWS)

    def start(self, *args):
        """Starts pellicor with standard output into a pipe of PIPE_SIZE;
        returns the process and the pipe's read end."""
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, PIPE_SIZE)
        try:
            process = self.net.host.start([netns.pellicor_binary(), *args],
                                          stdout=write_end,
                                          stderr=subprocess.PIPE)
        finally:
            os.close(write_end)
        return process, read_end

    def end_with(self, process, signal_number):
        """Sends the signal; returns the exit code and standard error, and
        checks that the process ended within a generous bound."""
        process.send_signal(signal_number)
        started = time.monotonic()
        _, err = process.communicate(timeout=30)
        self.assertLess(time.monotonic() - started, 5)
        return process.returncode, err.decode("utf-8")

    def assert_report_cut_short(self, read_end):
        """Checks that what reached the pipe is the start of the report and
        the rest of it was dropped."""
        out = read_to_end(read_end)
        self.assertTrue(out.startswith(BANNER + HEADER), out)
        self.assertLess(len(out), len(self.full_report))
        self.assertTrue(self.full_report.startswith(out), out)

    def test_termination_ends_watch_mode_stuck_on_its_output(self):
        process, read_end = self.start("--all", "--watch", "--passive")
        self.flip_4101 = True
        wait_until_output_stalls(read_end)
        self.assertIsNone(process.poll())
        self.assertEqual(self.end_with(process, signal.SIGTERM), (0, ""))

    def test_report_after_an_interrupt_waits_for_a_late_reader(self):
        process, read_end = self.start("--all", "--passive", "--timeout",
                                       "3600")
        time.sleep(1.5)
        process.send_signal(signal.SIGINT)
        # The report is larger than the pipe, so it has to wait for the
        # reader, and must not be dropped for the interrupt before it.
        time.sleep(1)
        out = read_to_end(read_end)
        _, err = process.communicate(timeout=30)
        self.assertEqual((process.returncode, out, err.decode("utf-8")),
                         (0, self.full_report, ""))

    def test_second_signal_ends_a_report_nobody_reads(self):
        process, read_end = self.start("--all", "--passive", "--timeout",
                                       "3600")
        time.sleep(1.5)
        process.send_signal(signal.SIGINT)
        wait_until_output_stalls(read_end)
        # The first interrupt came before the report, so it left the report
        # waiting for a reader.
        self.assertIsNone(process.poll())
        self.assertEqual(self.end_with(process, signal.SIGTERM), (0, ""))
        # What did not fit into the pipe is dropped.
        self.assert_report_cut_short(read_end)

    def test_second_signal_before_the_report_ends_it_as_well(self):
        cases = [
            # (first signal, pause, second signal): Ctrl+C pressed twice,
            # and a hang-up followed at once by Ctrl+C.
            (signal.SIGINT, 0.2, signal.SIGINT),
            (signal.SIGHUP, 0, signal.SIGINT),
        ]
        for first, pause, second in cases:
            with self.subTest(first=first.name, second=second.name):
                self.quiet = False
                process, read_end = self.start("--all", "--passive",
                                               "--timeout", "3600")
                time.sleep(1.5)
                # On a quiet plant the run waits for a datagram in slices
                # of a second, so both signals come before it notices the
                # first and begins its report.
                self.quiet = True
                time.sleep(0.2)
                process.send_signal(first)
                time.sleep(pause)
                self.assertEqual(self.end_with(process, second), (0, ""))
                self.assert_report_cut_short(read_end)


class StandardOutputGoneTest(SmallNetworkTestCase):
    """Standard output that loses its reader, or cannot be written at all."""

    def test_watch_mode_ends_once_its_reader_has_left(self):
        cases = [
            # (plant, output): a busy plant has a new report every round, a
            # quiet one none after the first, so only the output can tell.
            ("busy", "pipe"),
            ("quiet", "pipe"),
            ("quiet", "socket"),
        ]
        for plant, output in cases:
            with self.subTest(plant=plant, output=output):
                self.flip_4101 = plant == "busy"
                if output == "pipe":
                    reader, writer = os.pipe()
                    reader = os.fdopen(reader, "rb", buffering=0)
                else:
                    reader, writer_socket = socket.socketpair()
                    writer = os.dup(writer_socket.fileno())
                    writer_socket.close()
                try:
                    process = self.net.host.start(
                        [netns.pellicor_binary(), "--all", "--watch",
                         "--passive"], stdout=writer, stderr=subprocess.PIPE)
                finally:
                    os.close(writer)
                # The way `| head -3` leaves: after the first lines.
                seen = b""
                while seen.count(b"\r\n") < 3:
                    chunk = reader.read(4096) if output == "pipe" else \
                        reader.recv(4096)
                    self.assertTrue(chunk, "no report")
                    seen += chunk
                time.sleep(0.5)
                reader.close()
                left = time.monotonic()
                _, err = process.communicate(timeout=30)
                # Within a second: allow for a loaded machine.
                self.assertLess(time.monotonic() - left, 3)
                self.assertEqual((process.returncode, err), (0, b""))

    def run_with_output(self, redirection, *args, shell_limits=""):
        """Runs pellicor in the host namespace with its standard output
        redirected by the shell (`>/dev/full`, `>&-`, ...), under the
        shell's `shell_limits` (`ulimit -f 1`); returns the exit code and
        standard error."""
        process = self.net.host.start(
            ["sh", "-c", f'{shell_limits}\nexec "$0" "$@" {redirection}',
             netns.pellicor_binary(), *args], stderr=subprocess.PIPE)
        _, err = process.communicate(timeout=60)
        return process.returncode, err.decode("utf-8")

    def test_output_that_cannot_be_written_is_a_file_error(self):
        full = "File error: standard output: No space left on device\r\n"
        closed = "File error: standard output: Bad file descriptor\r\n"
        cases = [
            (">/dev/full", ["--all", "--json", "--timeout", "1"], 5, full),
            (">/dev/full", ["--all", "--json", "--watch", "--passive"], 5,
             full),
            (">/dev/full", ["--help"], 5, full),
            (">/dev/full", ["--all"], 5, full),
            (">/dev/full", ["--bogus"], 2, "Unknown option: --bogus\r\n"),
            # The report, not the banner: the closed descriptor must not
            # have become the run's socket.
            (">&-", ["--all", "--json", "--timeout", "1"], 5, closed),
            (">&-", ["--help"], 5, closed),
        ]
        for redirection, args, code, err in cases:
            with self.subTest(redirection=redirection, args=args):
                self.assertEqual(self.run_with_output(redirection, *args),
                                 (code, err))

    def test_output_past_the_file_size_limit_is_a_file_error(self):
        work = tempfile.mkdtemp(prefix="pellicor-limit-")
        self.addCleanup(shutil.rmtree, work, True)
        cases = [
            # (arguments, limit in blocks of 512 bytes): the report is
            # larger than a block, the watch reports soon larger than 40.
            (["--all", "--json", "--timeout", "1"], 1),
            (["--all", "--json", "--watch", "--passive"], 40),
        ]
        for args, blocks in cases:
            with self.subTest(args=args):
                path = os.path.join(work, f"{len(args)}.out")
                self.assertEqual(
                    self.run_with_output(f'>"{path}"', *args,
                                         shell_limits=f"ulimit -f {blocks}"),
                    (5, "File error: standard output: File too large\r\n"))
                self.assertEqual(os.path.getsize(path), blocks * 512)

    def test_one_shot_report_whose_reader_left_is_lost_quietly(self):
        reader, writer = os.pipe()
        os.close(reader)
        try:
            process = self.net.host.start(
                [netns.pellicor_binary(), "--all", "--passive", "--timeout",
                 "1"], stdout=writer, stderr=subprocess.PIPE)
        finally:
            os.close(writer)
        _, err = process.communicate(timeout=30)
        self.assertEqual((process.returncode, err), (0, b""))


def lead_the_terminals_session():
    """Run in a child before it starts its program: makes it the leader of
    a new session whose controlling terminal is its standard output."""
    os.setsid()
    fcntl.ioctl(1, termios.TIOCSCTTY, 0)


class TerminalTest(SmallNetworkTestCase):
    """Standard output is a terminal that the test then closes, as a window
    is closed or an ssh connection drops: the run leads the terminal's
    session, so the terminal's hang-up sends it SIGHUP, and its writes to
    the terminal fail from then on."""

    def start_on_terminal(self, args, hang_up=signal.SIG_DFL):
        """Starts pellicor with standard output on a new terminal, with
        SIGHUP at `hang_up` as its parent leaves it (SIG_IGN as nohup does);
        returns the process and the terminal's screen side."""
        screen, terminal = os.openpty()
        screen = os.fdopen(screen, "rb", buffering=0)
        self.addCleanup(screen.close)

        def lead_with_hang_up_at_its_setting():
            lead_the_terminals_session()
            signal.signal(signal.SIGHUP, hang_up)
        try:
            process = self.net.host.start(
                [netns.pellicor_binary(), *args], stdout=terminal,
                stderr=subprocess.PIPE,
                preexec_fn=lead_with_hang_up_at_its_setting)
        finally:
            os.close(terminal)
        return process, screen

    def show_then_close(self, process, screen, seconds, pause=False):
        """Shows what the run prints for `seconds`, then closes the screen
        side, which hangs the terminal up; returns the closing time. With
        `pause`, the screen first stops taking output (as Ctrl+S does) until
        the run waits in a print, so that the hang-up meets that print."""
        shown = b""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            ready, _, _ = select.select([screen], [], [], left)
            if ready:
                shown += screen.read(65536)
        if pause:
            wait_until_output_stalls(screen.fileno())
        self.assertIsNone(process.poll(), shown)
        screen.close()
        return time.monotonic()

    def test_a_closed_terminal_stops_the_run(self):
        capture_dir = tempfile.mkdtemp(prefix="pellicor-terminal-")
        self.addCleanup(shutil.rmtree, capture_dir, True)
        cases = [
            # (mode, arguments, busy plant): a busy plant keeps the capture
            # writing when the hang-up comes.
            ("watch with a capture", ["--all", "--watch"], True),
            ("one-shot", ["--all", "--timeout", "3600"], False),
        ]
        for mode, args, busy in cases:
            with self.subTest(mode=mode):
                self.flip_4101 = busy
                path = os.path.join(capture_dir, mode.replace(" ", "-"))
                process, screen = self.start_on_terminal(
                    [*args, "--passive", "--raw", path])
                closed = self.show_then_close(process, screen, 1.5)
                _, err = process.communicate(timeout=30)
                self.assertLess(time.monotonic() - closed, 5)
                # A stop: the one-shot report is lost with the terminal,
                # quietly, and the capture ends with a whole line.
                self.assertEqual(
                    (process.returncode, err.decode("utf-8")),
                    (0, f"Raw JSONL-capture: {path}\r\n"))
                with open(path, "rb") as capture:
                    content = capture.read()
                self.assertTrue(content.endswith(b"}\n"), content[-200:])
                for line in content.splitlines():
                    json.loads(line)

    def test_a_run_that_outlives_its_terminal_loses_its_output_quietly(self):
        cases = [
            # (mode, arguments, pause): every datagram refreshes a JSON
            # report's LastSeen, so a JSON watch prints all the time.
            ("watch waiting in a print", ["--watch", "--json"], True),
            ("quiet watch", ["--watch"], False),
            ("one-shot", ["--timeout", "3"], False),
        ]
        for mode, args, pause in cases:
            with self.subTest(mode=mode):
                process, screen = self.start_on_terminal(
                    ["--all", "--passive", *args], hang_up=signal.SIG_IGN)
                self.show_then_close(process, screen, 1.5, pause)
                if mode == "one-shot":
                    # It listens to the end of its period all the same.
                    time.sleep(0.5)
                    self.assertIsNone(process.poll())
                _, err = process.communicate(timeout=30)
                self.assertEqual((process.returncode, err), (0, b""))


# Runs the command in argv[1:] as `( command & )` typed into an interactive
# shell does: in a process group of its own in this session, whose parent
# leaves at once, so that the group is orphaned. Writes the command's exit
# status to descriptor 3 and stays, keeping the terminal the session's own,
# until it is killed.
ORPHANED_BACKGROUND_JOB = """
import os, subprocess, sys, time
if os.fork() == 0:
    os.setpgid(0, 0)
    parent = os.getpid()
    if os.fork() == 0:
        while os.getppid() == parent:
            time.sleep(0.01)
        os.write(3, b"%d" % subprocess.call(sys.argv[1:]))
    os._exit(0)
time.sleep(3600)
"""


class RefusingTerminalTest(SmallNetworkTestCase):
    """Standard output is a live terminal with TOSTOP set, and the run is an
    orphaned background job of its session, so the terminal refuses every
    write with EIO although it is still open and read."""

    def run_in_orphaned_background(self, args):
        """Returns the exit code and standard error of the run."""
        screen, terminal = os.openpty()
        self.addCleanup(os.close, screen)
        attributes = termios.tcgetattr(terminal)
        attributes[3] |= termios.TOSTOP
        termios.tcsetattr(terminal, termios.TCSANOW, attributes)
        status_read, status_write = os.pipe()

        def lead_with_the_status_pipe_on_3():
            lead_the_terminals_session()
            os.dup2(status_write, 3)
        try:
            leader = self.net.host.start(
                [sys.executable, "-c", ORPHANED_BACKGROUND_JOB,
                 netns.pellicor_binary(), *args],
                stdin=subprocess.DEVNULL, stdout=terminal,
                stderr=subprocess.PIPE, pass_fds=(3,),
                preexec_fn=lead_with_the_status_pipe_on_3)
        finally:
            os.close(terminal)
            os.close(status_write)
        # The leader holds the status pipe open as well: read, not to its end.
        ready, _, _ = select.select([status_read], [], [], 30)
        code = int(os.read(status_read, 16)) if ready else None
        os.close(status_read)
        leader.kill()
        _, err = leader.communicate(timeout=30)
        return code, err.decode("utf-8")

    def test_output_that_the_terminal_refuses_is_a_file_error(self):
        refused = "File error: standard output: Input/output error\r\n"
        for args in (["--help"],
                     ["--all", "--json", "--passive", "--timeout", "1"],
                     ["--all", "--json", "--watch", "--passive"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_in_orphaned_background(args),
                                 (5, refused))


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
