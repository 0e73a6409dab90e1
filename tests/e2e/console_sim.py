"""Simulated mixing consoles for the console probes: TCP listeners on the
LWCP port 4010 and the LWCPss port 4040 of one address in the lan namespace.

Each port gets a behaviour, a function that is handed one accepted
connection (a Peer) and decides what the console says; a port without a
behaviour has no listener, so connecting to it is refused. Every connection
is recorded: when it was accepted, when the tool closed it, and every byte
the tool sent.
"""

import re
import socket
import threading
import time

LWCP_PORT = 4010
LWCPSS_PORT = 4040


def lwcp_request(fader):
    return f"get FaCH#{fader} src_id, src_name, src_lwch, src_stat\r\n".encode(
        "ascii")


def lwcpss_requests(fader):
    return (f"get ch#{fader} srcn\r\n" f"get ch#{fader} onsw\r\n").encode(
        "ascii")


class Connection:
    """One connection the tool opened to a simulated console."""

    def __init__(self, address, port):
        self.address = address
        self.port = port
        self.accepted = time.monotonic()
        self.ended = None  # when the tool closed its side
        self.received = b""

    def __repr__(self):
        return (f"Connection({self.address}:{self.port}, "
                f"{self.received!r}, ended={self.ended is not None})")


class Peer:
    """The console's end of one connection, as a behaviour sees it."""

    def __init__(self, sock, record, stop):
        self.sock = sock
        self.record = record
        self.stop = stop
        sock.settimeout(0.05)

    def _take(self):
        """Reads what has arrived; False once the tool has closed."""
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return True
        except OSError:
            data = b""
        if not data:
            if self.record.ended is None:
                self.record.ended = time.monotonic()
            return False
        self.record.received += data
        return True

    def wait_for_lines(self, count, limit=5):
        """Waits until `count` lines have arrived; the request's fader."""
        deadline = time.monotonic() + limit
        while (self.record.received.count(b"\r\n") < count and
               time.monotonic() < deadline and not self.stop.is_set()):
            if not self._take():
                break
        found = re.search(rb"#(\d+) ", self.record.received)
        return int(found.group(1)) if found else None

    def send(self, data):
        """Sends `data`; False when the tool has gone."""
        try:
            self.sock.sendall(data)
            return True
        except socket.timeout:
            return True
        except OSError:
            if self.record.ended is None:
                self.record.ended = time.monotonic()
            return False

    def drain(self):
        """Records what the tool sends until it closes the connection."""
        while not self.stop.is_set() and self._take():
            pass


# --- Behaviours ---


def answer(make_lines, requests=1):
    """Waits for the request lines, then sends make_lines(fader) at once."""
    def behaviour(peer):
        fader = peer.wait_for_lines(requests)
        peer.send(make_lines(fader))
    return behaviour


def in_pieces(pieces, pause=0.2):
    """Waits for the request, then sends `pieces` with pauses between."""
    def behaviour(peer):
        peer.wait_for_lines(1)
        for piece in pieces:
            if not peer.send(piece):
                return
            time.sleep(pause)
    return behaviour


def silent(peer):
    """Accepts, reads the requests and never says a thing."""


def close_at_once(peer):
    """Closes the connection as soon as it is accepted."""
    peer.sock.close()


def flood(peer):
    """Sends lines that never fit, as fast as the tool takes them."""
    junk = b"indi FaCH#99 nothing useful here\r\n" * 200
    peer.wait_for_lines(1)
    while not peer.stop.is_set() and peer.send(junk):
        pass


class Console:
    """One console address with its two ports."""

    def __init__(self, lan, address, lwcp=None, lwcpss=None):
        self.address = address
        self.connections = []
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._listeners = []
        self._threads = []
        for port, behaviour in ((LWCP_PORT, lwcp), (LWCPSS_PORT, lwcpss)):
            if behaviour is None:
                continue
            listener = lan.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((address, port))
            listener.listen(16)
            listener.settimeout(0.05)
            self._listeners.append(listener)
            self._spawn(self._accept, listener, port, behaviour)

    def _spawn(self, target, *args):
        thread = threading.Thread(target=target, args=args, daemon=True)
        thread.start()
        self._threads.append(thread)

    def _accept(self, listener, port, behaviour):
        while not self._stop.is_set():
            try:
                sock, _ = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            record = Connection(self.address, port)
            with self._lock:
                self.connections.append(record)
            with self._lock:
                self._spawn(self._serve, sock, record, behaviour)

    def _serve(self, sock, record, behaviour):
        peer = Peer(sock, record, self._stop)
        try:
            behaviour(peer)
            if sock.fileno() >= 0:
                peer.drain()
            elif record.ended is None:
                record.ended = record.accepted
        finally:
            sock.close()

    def on(self, port):
        with self._lock:
            return [c for c in self.connections if c.port == port]

    def close(self):
        self._stop.set()
        for listener in self._listeners:
            listener.close()
        with self._lock:
            threads = list(self._threads)
        for thread in threads:
            thread.join(timeout=5)
