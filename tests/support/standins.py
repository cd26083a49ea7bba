#!/usr/bin/env python3
"""Local stand-ins for the runtime release API and the download server.

One HTTP(S) server on loopback answers:
  /v1/liberica/releases?...&fields=sha1         the archive's SHA-1 (or a scripted answer)
  /v1/liberica/releases?...&fields=downloadUrl  the archive's address
  /<name>                                       a file registered with serve_file()
Once versions are registered (releases), each version's answers name its own
archive, and a version not registered is answered 404; a version can be left
unanswered, as behind a captive portal.
Faults are scripted per path: cut a body after N bytes (the announced length
stays whole), or stall after N bytes until the server stops. A body can be
paced, with a pause after each block, to play a slow connection, or trickled
a byte at a time until the server stops. A file given
a strong ETag can be resumed (Range with a matching If-Range gets a 206 with
the rest); a path's next requests can be answered with scripted statuses, as a
busy server would, and so can each release field's queries (keyed "sha1" or
"downloadUrl"). Every request's raw head is recorded, and the body bytes sent
for each path.

As a program (for scripts/demo and scripts/bench), it serves a runtime archive
and a launcher jar until it is stopped:
  standins.py --port P --cert C --key K --archive ZIP --jar JAR [--ready FILE]
              [--pause SECONDS]
"""
import argparse
import hashlib
import os
import socket
import ssl
import threading
import time
import urllib.parse

CHUNK = 1 << 16


class Standins:
    def __init__(self, port=0, cert=None, key=None, host="127.0.0.1"):
        self.files = {}          # path -> file name on disk
        self.cuts = {}           # path -> bytes sent before closing
        self.stalls = {}         # path -> bytes sent before stalling
        self.pauses = {}         # path -> seconds of pause after each block
        self.trickles = {}       # path -> seconds of pause after each single byte
        self.etags = {}          # path -> strong ETag; such a file answers ranges
        self.statuses = {}       # path or release field -> statuses of its next requests
                                 # (None: served)
        self.sent = {}           # path -> body bytes sent for it, over all its answers
        self.sha1_answer = None  # None: the served archive's real digest
        self.download_path = "/launcher-jre.zip"
        self.download_url = None  # None: this server's download_path
        self.releases = {}       # version -> its archive's path; empty: every version
        self.unanswered = set()  # versions whose queries get no answer until the server stops
        self.requests = []       # (path, raw head) in arrival order
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._context = None
        if cert:
            self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._context.load_cert_chain(cert, key)
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((host, port))
        self._listener.listen(16)
        self._listener.settimeout(0.2)
        self.port = self._listener.getsockname()[1]
        self._thread = threading.Thread(target=self._serve, daemon=True)

    @property
    def origin(self):
        scheme = "https" if self._context else "http"
        return f"{scheme}://localhost:{self.port}"

    def serve_file(self, path, file_name):
        self.files[path] = file_name

    def requests_for(self, prefix):
        with self._lock:
            return [r for r in self.requests if r[0].startswith(prefix)]

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        self._stopping.set()
        self._thread.join()
        self._listener.close()

    def _serve(self):
        while not self._stopping.is_set():
            try:
                connection, _ = self._listener.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self._answer, args=(connection,), daemon=True).start()

    def _answer(self, connection):
        try:
            connection.settimeout(30)
            if self._context:
                connection = self._context.wrap_socket(connection, server_side=True)
            head = b""
            while b"\r\n\r\n" not in head:
                data = connection.recv(4096)
                if not data:
                    return
                head += data
            request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
            target = request_line.split(" ")[1]
            with self._lock:
                self.requests.append((target, head))
            self._respond(connection, target, head)
        except (OSError, ssl.SSLError, IndexError):
            pass
        finally:
            try:
                connection.close()
            except OSError:
                pass

    def _respond(self, connection, target, head):
        parsed = urllib.parse.urlsplit(target)
        if parsed.path == "/v1/liberica/releases":
            # The version goes out unencoded ("8u232+10"), so the query is split by hand.
            keys = dict(pair.partition("=")[::2] for pair in parsed.query.split("&"))
            version = keys.get("version")
            if version in self.unanswered:
                self._stopping.wait()
                return
            if self.releases and version not in self.releases:
                self._send(connection, target, 404, b"no such release", "text/plain")
                return
            path = self.releases.get(version, self.download_path)
            status = self._scripted_status(keys.get("fields"))
            if status is not None:
                self._send(connection, target, status, b"scripted status", "text/plain")
                return
            if keys.get("fields") == "sha1":
                body = self.sha1_answer if self.sha1_answer is not None else \
                    self.archive_sha1(path)
            else:
                body = self.download_url or (self.origin + path)
            self._send(connection, target, 200, body.encode(), "text/plain")
        elif parsed.path in self.files:
            status = self._scripted_status(parsed.path)
            if status is not None:
                self._send(connection, "status of " + parsed.path, status, b"scripted status",
                           "text/plain")
                return
            with open(self.files[parsed.path], "rb") as f:
                size = os.fstat(f.fileno()).st_size
                etag = self.etags.get(parsed.path)
                start = resumed_from(head, etag, size)
                if start is None:
                    self._send(connection, parsed.path, 200, f, "application/octet-stream",
                               size, [("ETag", etag)] if etag else [])
                    return
                f.seek(start)
                self._send(connection, parsed.path, 206, f, "application/octet-stream",
                           size - start, [("ETag", etag),
                                          ("Content-Range", f"bytes {start}-{size - 1}/{size}")])
        else:
            self._send(connection, target, 404, b"<html>not found</html>", "text/html")

    def _scripted_status(self, key):
        with self._lock:
            scripted = self.statuses.get(key)
            return scripted.pop(0) if scripted else None

    def archive_sha1(self, path=None):
        name = self.files.get(path or self.download_path)
        if not name:
            return ""
        digest = hashlib.sha1()
        with open(name, "rb") as f:
            for block in iter(lambda: f.read(CHUNK), b""):
                digest.update(block)
        return digest.hexdigest()

    @staticmethod
    def _send_head(connection, status, content_type, length, headers):
        connection.sendall(
            f"HTTP/1.1 {status} X\r\nContent-Type: {content_type}\r\n"
            f"Content-Length: {length}\r\nConnection: close\r\n".encode() +
            "".join(f"{name}: {value}\r\n" for name, value in headers).encode() + b"\r\n")

    def _send(self, connection, path, status, body, content_type, length=None, headers=()):
        if isinstance(body, bytes):
            length = len(body)
        self._send_head(connection, status, content_type, length, headers)
        limit = self.cuts.get(path, self.stalls.get(path, length))
        sent = 0
        read = (lambda n: body.read(n)) if not isinstance(body, bytes) else \
            (lambda n: body[sent:sent + n])
        block_size = 1 if path in self.trickles else CHUNK
        pause = self.trickles.get(path, self.pauses.get(path, 0))
        while sent < limit and not self._stopping.is_set():
            block = read(min(block_size, limit - sent))
            if not block:
                break
            connection.sendall(block)
            sent += len(block)
            with self._lock:
                self.sent[path] = self.sent.get(path, 0) + len(block)
            time.sleep(pause)
        if path in self.stalls:
            self._stopping.wait()


def resumed_from(head, etag, size):
    """Where the answer to a request for a file of `size` bytes with that ETag starts: the
    asked byte for "Range: bytes=N-" with an If-Range naming the ETag, else None (all of it)."""
    if not etag:
        return None
    fields = {}
    for line in head.decode("latin-1").split("\r\n")[1:]:
        name, _, value = line.partition(":")
        fields[name.strip().lower()] = value.strip()
    asked = fields.get("range", "")
    if fields.get("if-range") != etag or not asked.startswith("bytes=") or \
            not asked.endswith("-") or not asked[6:-1].isdigit():
        return None
    start = int(asked[6:-1])
    return start if start < size else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--archive", required=True)
    parser.add_argument("--jar", required=True)
    parser.add_argument("--ready", help="file written once the server listens")
    parser.add_argument("--pause", type=float, default=0,
                        help="seconds of pause after each block of the two files")
    args = parser.parse_args()
    server = Standins(args.port, args.cert, args.key)
    for path, name in (("/launcher-jre.zip", args.archive), ("/QUORL.jar", args.jar)):
        server.serve_file(path, name)
        server.pauses[path] = args.pause
    with server:
        if args.ready:
            with open(args.ready, "w") as f:
                f.write(str(server.port))
        try:
            threading.Event().wait()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
