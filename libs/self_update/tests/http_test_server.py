#!/usr/bin/env python3
"""Local HTTP(S) server for the self-update tests.

Listens on 127.0.0.1 at an ephemeral port and prints "PORT <n>" on stdout once it accepts
connections. Routes:
  /file/<name>             the bytes of <root>/<name>, with Content-Length
  /zeros/<n>               n zero bytes, with Content-Length n
  /chunked-zeros/<n>       n zero bytes in chunked transfer coding (no Content-Length)
  /status/<code>           that status with an unusual reason phrase and a short body
  /truncate/<declared>/<n> declares <declared> bytes, sends n of them, then closes the connection
  /stall/<seconds>         reads the request and sends nothing for that long
  /trickle-head/<seconds>  sends the response head one byte per second, for at most that long
  /trickle-body/<seconds>[/<n>]
                           a head declaring 1 MiB, then n body bytes (default 1) per second
"""

import argparse
import http.server
import os
import sys
import time

BLOCK = 1 << 20
ZEROS = bytes(BLOCK)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # keep the test output quiet
        pass

    def do_GET(self):
        parts = self.path.split("?", 1)[0].strip("/").split("/")
        route = {
            "file": self.serve_file,
            "zeros": self.serve_zeros,
            "chunked-zeros": self.serve_chunked_zeros,
            "status": self.serve_status,
            "truncate": self.serve_truncated,
            "stall": self.serve_stall,
            "trickle-head": self.serve_trickle_head,
            "trickle-body": self.serve_trickle_body,
        }.get(parts[0])
        try:
            if route is None:
                self.send_error(400, "unknown route")
            else:
                route(*parts[1:])
        except OSError:
            # The client aborted on purpose (size caps); nothing to report.
            self.close_connection = True

    def head(self, status=200, length=None, chunked=False, reason=None):
        self.send_response(status, reason)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()

    def send_zeros(self, count):
        while count > 0:
            block = min(count, BLOCK)
            self.wfile.write(ZEROS[:block])
            count -= block

    def serve_file(self, name):
        with open(os.path.join(self.server.root, os.path.basename(name)), "rb") as f:
            data = f.read()
        self.head(length=len(data))
        self.wfile.write(data)

    def serve_zeros(self, count):
        self.head(length=int(count))
        self.send_zeros(int(count))

    def serve_chunked_zeros(self, count):
        count = int(count)
        self.head(chunked=True)
        while count > 0:
            block = min(count, BLOCK)
            self.wfile.write(b"%x\r\n" % block + ZEROS[:block] + b"\r\n")
            count -= block
        self.wfile.write(b"0\r\n\r\n")

    def serve_status(self, code):
        body = b"no update here"
        self.head(status=int(code), length=len(body), reason="Unusual Reason")
        self.wfile.write(body)

    def serve_truncated(self, declared, sent):
        self.head(length=int(declared))
        self.send_zeros(int(sent))
        self.wfile.flush()
        self.close_connection = True

    def serve_stall(self, seconds):
        time.sleep(float(seconds))
        self.close_connection = True

    def trickle(self, data, seconds, per_second=1):
        for start in range(0, min(len(data), int(seconds) * per_second), per_second):
            self.wfile.write(data[start : start + per_second])
            self.wfile.flush()
            time.sleep(1)
        self.close_connection = True

    def serve_trickle_head(self, seconds):
        self.trickle(b"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", seconds)

    def serve_trickle_body(self, seconds, per_second="1"):
        self.head(length=1 << 20)
        self.wfile.flush()
        self.trickle(bytes(1 << 20), seconds, int(per_second))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.root = args.root
    if args.cert:
        import ssl  # only the HTTPS server pays for loading it

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
