#!/usr/bin/env python3
"""A stand-in for the provider's self-service site on a loopback port.

Every GET is answered with a small HTML page that names the path and query it
was asked for, so a test (or a user of scripts/run) sees which page the
program opened. "/missing" answers 404; "/links" has a link to another host
given by ?to=. The port is the first argument; the server prints "ready"
once it listens.
"""
import html
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer
from urllib.parse import parse_qs, urlsplit


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        parts = urlsplit(self.path)
        if parts.path == "/missing":
            self.send_error(404)
            return
        body = "<p id='asked'>%s</p>" % html.escape(self.path)
        if parts.path == "/links":
            to = parse_qs(parts.query).get("to", [""])[0]
            body += "<a id='away' href='%s'>away</a>" % html.escape(to, quote=True)
        page = ("<html><head><meta charset='utf-8'><title>provider</title></head>"
                "<body>%s</body></html>" % body).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)

    def log_message(self, fmt, *args):
        pass


def main():
    port = int(sys.argv[1])
    server = HTTPServer(("127.0.0.1", port), Handler)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
