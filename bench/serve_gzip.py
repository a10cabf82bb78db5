#!/usr/bin/env python3
"""Serves the files of a folder on 127.0.0.1 as the client downloads them
compressed: GET /NAME sends NAME.gz as it is, with Content-Encoding: gzip.

Usage: serve_gzip.py DIR PORT
"""
import sys
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path


class GzipHandler(SimpleHTTPRequestHandler):
    def do_GET(self):
        body = (Path(self.directory) / (self.path.lstrip("/") + ".gz")).read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "application/yaml")
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


handler = partial(GzipHandler, directory=sys.argv[1])
ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), handler).serve_forever()
