#!/usr/bin/env python3
"""Loopback HTTP server for the web client's tests and benchmark.

Listens on 127.0.0.1 only, on an ephemeral port, and prints "PORT <n>" as its
first line on standard output (and writes the number to --port-file when
given). It runs until it is sent SIGTERM or SIGINT, or its standard input is
closed when --stdin-lifeline is given. Standard library only.

Routes (query parameters in brackets):
  /body[size]            pattern bytes with Content-Length
  /nolength[size]        pattern bytes, no Content-Length, ended by closing
  /chunked[size]         pattern bytes in chunked transfer encoding
  /lyinglength[size]     the same, also announcing a Content-Length of 10
  /slow[size,chunk,ms,wait]
                         pattern bytes with Content-Length, `chunk` bytes every
                         `ms`, after `wait` ms without any answer
  /drop[size]            announces `size` bytes, sends half, drops the connection
  /redirect[to,code]     redirect to `to` (default code 302)
  /redirectloop          redirects to itself forever
  /status[code,c...]     the given status with a short body (and Set-Cookie per `c`)
  /setcookie[c...]       one Set-Cookie header per `c`, body "ok"
  /echo                  the request line, headers and body, as text
  /gate[size,first,key,nolength]
                         pattern bytes with Content-Length (none, ended by
                         closing, with `nolength`): `first` of them at once,
                         the rest only once /open?key=<key> was asked for (or
                         after 30 s)
  /open[key]             lets the gate of `key` go on, body "ok"
  /reply[mode...,message...,key,echo,raw]
                         a reply record of the web post control (see
                         reply_record): with several `mode` and `message`
                         values the n-th request of the same `key` gets the
                         n-th pair (the last repeats); `echo` makes the
                         message the request body; `raw` is sent as the whole
                         body instead
Every route answers GET and POST. The pattern byte at offset i is
PATTERN[i % 65521] (see pattern_block) so that a shifted copy is caught.
"""

import argparse
import os
import signal
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

PATTERN_PERIOD = 65521


def pattern_block():
    return bytes(((j * 131) + (j >> 8)) & 0xFF for j in range(PATTERN_PERIOD))


PATTERN = pattern_block()
# A run of whole periods, so that large writes need no per-byte work.
BIG = PATTERN * 16


def pattern_bytes(offset, n):
    """n pattern bytes starting at stream offset `offset`."""
    start = offset % PATTERN_PERIOD
    out = bytearray()
    while n > 0:
        piece = BIG[start:start + n]
        out += piece
        n -= len(piece)
        start = 0
    return bytes(out)


def reply_record(mode, message):
    """The reply record the forms' web post control reads:
    "QVReply/1 <mode> <message length>\\r\\n" and the message's UTF-8 bytes."""
    return b"QVReply/1 %d %d\r\n" % (mode, len(message)) + message


# Gates of /gate by key, and request counts of /reply by key.
GATES = {}
REPLY_COUNTS = {}
STATE_LOCK = threading.Lock()


def gate(key):
    with STATE_LOCK:
        return GATES.setdefault(key, threading.Event())


def write_pattern(wfile, size):
    offset = 0
    while offset < size:
        start = offset % PATTERN_PERIOD
        n = min(size - offset, len(BIG) - start)
        wfile.write(memoryview(BIG)[start:start + n])
        offset += n


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "LoopbackTestServer/1"

    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    def _query(self):
        parts = urlsplit(self.path)
        return parts.path, parse_qs(parts.query, keep_blank_values=True)

    def _int(self, q, name, default):
        try:
            return int(q.get(name, [default])[0])
        except ValueError:
            return default

    def _read_body(self):
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        return self.rfile.read(int(length))

    def do_GET(self):
        self._handle(b"")

    def do_POST(self):
        self._handle(self._read_body())

    def _simple(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _handle(self, body):
        path, q = self._query()
        size = self._int(q, "size", 1000)
        if path == "/body":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            write_pattern(self.wfile, size)
        elif path == "/nolength":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            write_pattern(self.wfile, size)
            self.close_connection = True
        elif path in ("/chunked", "/lyinglength"):
            self.send_response(200)
            if path == "/lyinglength":
                self.send_header("Content-Length", "10")  # contradicted by the chunks
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            offset = 0
            while offset < size:
                n = min(7000, size - offset)
                self.wfile.write(b"%x\r\n" % n + pattern_bytes(offset, n) + b"\r\n")
                offset += n
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/slow":
            chunk = max(1, self._int(q, "chunk", 100))
            delay = self._int(q, "ms", 20) / 1000.0
            time.sleep(max(0, self._int(q, "wait", 0)) / 1000.0)
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            offset = 0
            try:
                while offset < size:
                    n = min(chunk, size - offset)
                    self.wfile.write(pattern_bytes(offset, n))
                    self.wfile.flush()
                    offset += n
                    time.sleep(delay)
            except OSError:
                self.close_connection = True  # the client went away
        elif path == "/drop":
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(pattern_bytes(0, size // 2))
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
        elif path == "/redirect":
            code = self._int(q, "code", 302)
            target = q.get("to", ["/body"])[0]
            self._simple(code, b"moved", [("Location", target)])
        elif path == "/redirectloop":
            self._simple(302, b"again", [("Location", "/redirectloop")])
        elif path == "/status":
            code = self._int(q, "code", 500)
            self._simple(code, b"status page %d" % code, [("Set-Cookie", c) for c in q.get("c", [])])
        elif path == "/setcookie":
            self._simple(200, b"ok", [("Set-Cookie", c) for c in q.get("c", [])])
        elif path == "/gate":
            first = min(size, max(0, self._int(q, "first", size // 2)))
            event = gate(q.get("key", [""])[0])
            self.send_response(200)
            if "nolength" in q:
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(size))
            self.end_headers()
            try:
                self.wfile.write(pattern_bytes(0, first))
                self.wfile.flush()
                event.wait(30)
                self.wfile.write(pattern_bytes(first, size - first))
            except OSError:
                self.close_connection = True  # the client went away
        elif path == "/open":
            gate(q.get("key", [""])[0]).set()
            self._simple(200, b"ok")
        elif path == "/reply":
            if "raw" in q:
                text = q["raw"][0].encode("utf-8")
            else:
                key = q.get("key", [""])[0]
                with STATE_LOCK:
                    n = REPLY_COUNTS.get(key, 0)
                    REPLY_COUNTS[key] = n + 1
                modes = q.get("mode", ["1"])
                messages = q.get("message", [""])
                mode = int(modes[min(n, len(modes) - 1)])
                message = messages[min(n, len(messages) - 1)].encode("utf-8")
                if "echo" in q:
                    message = body
                text = reply_record(mode, message)
            self._simple(200, text, [("Content-Type", "text/plain; charset=utf-8")])
        elif path == "/echo":
            lines = [self.requestline]
            for name, value in self.headers.items():
                lines.append("%s: %s" % (name, value))
            text = ("\n".join(lines) + "\n\n").encode("latin-1") + body
            self._simple(200, text, [("Content-Type", "text/plain")])
        else:
            self._simple(404, b"no such route")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file", help="also write the port number here")
    parser.add_argument("--tls-cert", help="serve HTTPS with this certificate (PEM)")
    parser.add_argument("--tls-key", help="private key of --tls-cert (PEM)")
    parser.add_argument("--stdin-lifeline", action="store_true",
                        help="exit when standard input reaches its end")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if args.stdin_lifeline:
        def watch():
            while sys.stdin.buffer.read(4096):
                pass
            stop()
        threading.Thread(target=watch, daemon=True).start()
    server.serve_forever(poll_interval=0.05)
    server.server_close()
    # Daemon threads may still be blocked (the stdin watch, a held /gate):
    # ending the interpreter normally would race them for stdin's lock and
    # abort at shutdown, so the process ends here.
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()
