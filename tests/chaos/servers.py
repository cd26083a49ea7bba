"""The world's servers for one run: the end-to-end stand-ins taught the misbehaviour a plan
asks for (faults once per run, at byte offsets), counting the body bytes they send of each
version of each file; and the proxies a history's configuration sets."""
import socket
import time
import urllib.parse

from standins import Standins
from squid_proxy import start_squid

from plan import SHA1_QUERY, URL_QUERY

MOVED = "/moved"  # where a redirected file is served


class ChaosServer(Standins):
    """Standins whose files answer ranges (a strong ETag each), with faults armed per run."""

    def __init__(self, port, cert, key, sent):
        super().__init__(port, cert, key)
        self.sent = sent                 # (path, ETag) -> body bytes sent, kept across runs
        self.sizes = {}                  # path -> size of the served file
        self.cut_once = {}               # path -> bytes of its next answer before closing
        self.statuses_after_cut = {}     # path -> statuses of the requests after that cut
        self.stall_once = {}             # path -> (bytes, seconds) of its next answer
        self.api_statuses = {}           # query field -> statuses of its next answers
        self.api_trickle = {}            # query field -> seconds of pause after each byte
        self.ignore_ranges = set()
        self.wrong_ranges = set()
        self.redirects = set()
        self.kill_after = None           # (path, bytes, callback) once that many are sent
        self.run_sent = {}               # path -> body bytes sent by this server

    def _respond(self, connection, target, head):
        parsed = urllib.parse.urlsplit(target)
        if parsed.path == "/v1/liberica/releases":
            field = dict(pair.partition("=")[::2] for pair in parsed.query.split("&")).get("fields")
            with self._lock:
                scripted = self.api_statuses.get(field)
                status = scripted.pop(0) if scripted else None
            if status is not None:
                self._send(connection, "status of " + field, status, b"scripted status",
                           "text/plain")
                return
        path = parsed.path
        if path in self.redirects:
            connection.sendall(
                f"HTTP/1.1 302 Found\r\nLocation: {self.origin}{MOVED}{path}\r\n"
                "Content-Length: 0\r\nConnection: close\r\n\r\n".encode())
            return
        if path.startswith(MOVED + "/"):
            target = target[len(MOVED):]
            path = path[len(MOVED):]
        if path in self.ignore_ranges:
            head = b"\r\n".join(line for line in head.split(b"\r\n")
                                if not line.lower().startswith(b"range:"))
        elif path in self.wrong_ranges:
            head = _shifted_range(head)
        super()._respond(connection, target, head)

    def _send(self, connection, path, status, body, content_type, length=None, headers=()):
        if isinstance(body, bytes):
            length = len(body)
        self._send_head(connection, status, content_type, length, headers)
        if isinstance(body, bytes):
            pause = self._api_pause(path)
            if not pause:
                connection.sendall(body)
                return
            for index in range(len(body)):
                if self._stopping.wait(pause):
                    return
                connection.sendall(body[index:index + 1])
            return
        with self._lock:
            cut = self.cut_once.pop(path, None)
            stall = self.stall_once.pop(path, None)
            if cut is not None and path in self.statuses_after_cut:
                self.statuses.setdefault(path, []).extend(self.statuses_after_cut.pop(path))
        key = (path, self.etags.get(path))
        sent = 0
        while sent < length and (cut is None or sent < cut):
            wanted = min(1 << 16, length - sent)
            if cut is not None:
                wanted = min(wanted, cut - sent)
            if stall and sent <= stall[0] < sent + wanted:
                wanted = max(1, stall[0] - sent)
            block = body.read(wanted)
            if not block:
                break
            connection.sendall(block)
            sent += len(block)
            with self._lock:
                self.sent[key] = self.sent.get(key, 0) + len(block)
                self.run_sent[path] = total = self.run_sent.get(path, 0) + len(block)
            if self.kill_after and self.kill_after[0] == path and total >= self.kill_after[1]:
                callback, self.kill_after = self.kill_after[2], None
                callback()
            if stall and sent >= stall[0]:
                if self._stopping.wait(stall[1]):
                    return
                stall = None
            if self.pauses.get(path) and self._stopping.wait(self.pauses[path]):
                return

    def _api_pause(self, path):
        for field in (SHA1_QUERY, URL_QUERY):
            if f"fields={field}" in path and field in self.api_trickle:
                return self.api_trickle[field]
        return 0


def _shifted_range(head):
    """The request as if it had asked for 1000 bytes before its range's start."""
    lines = head.split(b"\r\n")
    for index, line in enumerate(lines):
        if line.lower().startswith(b"range: bytes=") and line.endswith(b"-"):
            start = int(line[len(b"range: bytes="):-1] or b"0")
            lines[index] = b"Range: bytes=%d-" % max(0, start - 1000)
    return b"\r\n".join(lines)


class Cleanups:
    """What the harness's server starters expect of a test: cleanups run in reverse, and
    failures raised."""

    def __init__(self):
        self._cleanups = []

    def addCleanup(self, function, *args):
        self._cleanups.append((function, args))

    def fail(self, message):
        raise RuntimeError(message)

    def assertLess(self, first, second, message=None):
        if not first < second:
            raise RuntimeError(message or f"{first} is not less than {second}")

    def close(self):
        while self._cleanups:
            function, args = self._cleanups.pop()
            try:
                function(*args)
            except Exception:  # one failed cleanup must not keep the others from running
                pass


def start_proxy(kind, port, cleanups):
    """The proxy a configuration sets: Debian's squid, or a silent one (a listener whose accept
    queue is full, so that connects to it are neither accepted nor refused); gives the
    address for https_proxy."""
    if kind == "proxy":
        squid = start_squid(cleanups, [port])
        return f"http://{squid.address}"
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    cleanups.addCleanup(listener.close)
    address = listener.getsockname()
    for _ in range(3):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        filler.setblocking(False)
        filler.connect_ex(address)
        cleanups.addCleanup(filler.close)
    time.sleep(0.1)
    return f"http://127.0.0.1:{address[1]}"
