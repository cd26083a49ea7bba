#!/usr/bin/env python3
"""A TCP relay on loopback that plays a flaky network: it forwards each connection to a
target port and closes it once given byte counts have gone from the target to the client.

  cut_relay.py --listen PORT --target PORT [--cut-after N [N ...]] [--cut-every N]
               [--stall-after N] [--count-file FILE]

  --listen PORT       port to listen on, on 127.0.0.1 (0: one the system picks)
  --target PORT       port on 127.0.0.1 that every connection is forwarded to
  --cut-after N ...   the k-th connection is closed after N_k bytes went to the client;
                      connections after the last count are left alone
  --cut-every N       every connection (past those of --cut-after) is closed after N bytes
  --stall-after N     the first connection stops forwarding after N bytes and stays open
                      until the relay ends, as a network that silently stops would
  --count-file FILE   kept holding the total bytes the target sent to clients so far (one
                      decimal number, replaced whole), for tests and benchmarks

The first line on standard output is "listening PORT"; when the relay ends (SIGTERM or
SIGINT) the last line is "forwarded N bytes", N counting only target-to-client bytes.
Closing means an abrupt end, without any TLS close alert: the relay never looks inside.
"""
import argparse
import os
import signal
import socket
import threading

BLOCK = 64 * 1024


class Relay:
    def __init__(self, args):
        self.args = args
        self.connections = 0
        self.forwarded = 0
        self.lock = threading.Lock()
        self.stopping = threading.Event()

    def limit_of(self, index):
        """(bytes to forward, whether to hold the connection open afterwards) or (None, _)."""
        cuts = self.args.cut_after or []
        if index == 0 and self.args.stall_after is not None:
            return self.args.stall_after, True
        if index < len(cuts):
            return cuts[index], False
        return self.args.cut_every, False

    def add(self, count):
        # Under the lock, so that two connections never write or replace the file at once.
        with self.lock:
            self.forwarded += count
            if self.args.count_file:
                with open(self.args.count_file + ".new", "w") as f:
                    f.write(f"{self.forwarded}\n")
                os.replace(self.args.count_file + ".new", self.args.count_file)

    def serve(self, listener):
        while True:
            client, _ = listener.accept()
            with self.lock:
                index = self.connections
                self.connections += 1
            threading.Thread(target=self.relay, args=(client, index), daemon=True).start()

    def relay(self, client, index):
        limit, stall = self.limit_of(index)
        try:
            target = socket.create_connection(("127.0.0.1", self.args.target))
        except OSError:
            client.close()
            return
        threading.Thread(target=pump, args=(client, target), daemon=True).start()
        sent = 0
        try:
            while limit is None or sent < limit:
                wanted = BLOCK if limit is None else min(BLOCK, limit - sent)
                data = target.recv(wanted)
                if not data:
                    break
                client.sendall(data)
                sent += len(data)
                self.add(len(data))
            if stall and limit is not None and sent >= limit:
                self.stopping.wait()
        except OSError:
            pass
        finally:
            for end in (client, target):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                end.close()


def pump(source, sink):
    """Client to target, unlimited, until either side ends."""
    try:
        while data := source.recv(BLOCK):
            sink.sendall(data)
    except OSError:
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", type=int, required=True)
    parser.add_argument("--target", type=int, required=True)
    parser.add_argument("--cut-after", type=int, nargs="+", metavar="N")
    parser.add_argument("--cut-every", type=int, metavar="N")
    parser.add_argument("--stall-after", type=int, metavar="N")
    parser.add_argument("--count-file")
    args = parser.parse_args()

    relay = Relay(args)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.listen))
    listener.listen(16)
    if args.count_file:
        relay.add(0)

    def finish(*_):
        relay.stopping.set()
        print(f"forwarded {relay.forwarded} bytes", flush=True)
        os._exit(0)

    signal.signal(signal.SIGTERM, finish)
    signal.signal(signal.SIGINT, finish)
    print(f"listening {listener.getsockname()[1]}", flush=True)
    threading.Thread(target=relay.serve, args=(listener,), daemon=True).start()
    while True:
        signal.pause()


if __name__ == "__main__":
    main()
