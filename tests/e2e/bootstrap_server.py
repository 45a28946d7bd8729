#!/usr/bin/env python3
"""Serves one file at the bootstrapper's download path on 127.0.0.1.

    bootstrap_server.py PORT FILE

Answers GET /fwlink/p/?LinkId=2124703 with FILE and anything else with
404; prints "ready" once listening. Ends by itself after 120 s.
"""
import http.server, sys, threading

port, payload = int(sys.argv[1]), sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/fwlink/p/?LinkId=2124703":
            self.send_error(404)
            return
        data = open(payload, "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer.allow_reuse_address = True
server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
print("ready", flush=True)
threading.Timer(120, server.shutdown).start()
server.serve_forever()
