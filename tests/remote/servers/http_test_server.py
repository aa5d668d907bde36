#!/usr/bin/env python3
"""A local HTTP(S) server for the remote-source tests.

    http_test_server.py [--cert PEM --key PEM]

Binds 127.0.0.1 on a free port and prints "PORT <n>" on its first line; with a
certificate and key it speaks TLS. It serves a fixed set of paths, each
showing one behaviour a client must handle (see ROUTES). Nothing leaves the
machine.
"""

import argparse
import base64
import http.server
import socketserver
import ssl
import sys
import time
import urllib.parse

LAST_MODIFIED = "Wed, 21 Oct 2015 07:28:00 GMT"
HELLO = b"hello\n"
MIB = 1024 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    # --- helpers -------------------------------------------------------------

    def send_body(self, status, body, content_type="text/plain", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def authorized(self, expected):
        return self.headers.get("Authorization") == expected

    def deny(self):
        self.send_body(401, b"no", extra=[("WWW-Authenticate", 'Bearer realm="test"')])

    def chunked(self, total, chunk=MIB):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        sent = 0
        block = b"x" * chunk
        try:
            while sent < total:
                piece = block[: min(chunk, total - sent)]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                sent += len(piece)
            self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
        self.close_connection = True

    # --- routes --------------------------------------------------------------

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path == "/a.txt":
            return self.send_body(200, HELLO, extra=[("ETag", '"v1"'),
                                                     ("Last-Modified", LAST_MODIFIED)])
        if path == "/b.txt":
            return self.send_body(200, b"hello\nworld\n")
        if path == "/bearer.txt":
            if not self.authorized("Bearer good"):
                return self.deny()
            return self.send_body(200, b"bearer ok\n")
        if path == "/basic.txt":
            expected = "Basic " + base64.b64encode(b"a:b:c").decode()
            if not self.authorized(expected):
                return self.deny()
            return self.send_body(200, b"basic ok\n")
        if path == "/apikey.txt":
            if self.headers.get("X-Api-Key") != "k1":
                return self.deny()
            return self.send_body(200, b"api key ok\n")
        if path == "/missing":
            return self.send_body(404, b"missing")
        if path == "/forbidden":
            return self.send_body(403, b"forbidden")
        if path == "/error":
            return self.send_body(500, b"boom")
        if path == "/bad-date":
            return self.send_body(200, HELLO, extra=[("Last-Modified", "yesterday")])
        if path == "/binary":
            return self.send_body(200, b"\x00\x01\x02", "application/octet-stream")
        if path == "/echo-headers":
            lines = "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
            return self.send_body(200, lines.encode())
        if path == "/redirect":
            self.send_response(int(query.get("status", ["302"])[0]))
            self.send_header("Location", query["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if path == "/redirect-loop":
            self.send_response(302)
            self.send_header("Location", "/redirect-loop")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if path == "/big-declared":
            # Announces 60 MB, then sends nothing: a client that waits for the
            # body before judging the length would hang here.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(60 * 1000 * 1000))
            self.end_headers()
            self.wfile.flush()
            time.sleep(20)
            self.close_connection = True
            return None
        if path == "/big-chunked":
            return self.chunked(60 * MIB)
        if path == "/chunked-small":
            return self.chunked(3, chunk=1)
        if path == "/slow-body":
            # One piece of a long body, then silence: the client cancels.
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(MIB))
            self.end_headers()
            self.wfile.write(b"x" * 65536)
            self.wfile.flush()
            time.sleep(20)
            self.close_connection = True
            return None
        if path == "/slow-head":
            time.sleep(20)
            return self.send_body(200, HELLO)
        if path == "/nohead.txt":
            if self.command == "HEAD":
                return self.send_body(405, b"")
            if self.headers.get("Range") == "bytes=0-0":
                return self.send_body(206, b"h", extra=[("Content-Range", "bytes 0-0/12345")])
            return self.send_body(200, b"h" * 12345)
        if path == "/changing.txt":
            # A new etag on every look: a watch always finds a change.
            tag = '"%d"' % time.monotonic_ns()
            return self.send_body(200, HELLO, extra=[("ETag", tag)])
        return self.send_body(404, b"no such route")

    def do_GET(self):
        self.route()

    def do_HEAD(self):
        self.route()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
