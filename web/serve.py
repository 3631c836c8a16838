#!/usr/bin/env python3
"""Serves a folder (the built site) on 127.0.0.1 and prints its address.

    web/serve.py SITE [PORT]      # PORT 0: any free port

Used as a module by the site's test: serve(site, port) returns the server,
already listening, for the caller to run in a thread.
"""
import functools
import http.server
import sys

TYPES = {".wasm": "application/wasm", ".js": "text/javascript", ".html": "text/html",
         ".css": "text/css", ".dat": "application/octet-stream"}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES}

    def log_message(self, *args):
        pass


def serve(site, port=0):
    handler = functools.partial(Handler, directory=site)
    return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: serve.py SITE [PORT]")
    try:
        server = serve(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 8080)
    except (OSError, ValueError) as e:
        sys.exit(f"serve.py: {e}")
    print(f"http://127.0.0.1:{server.server_address[1]}/  (Ctrl+C stops)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
