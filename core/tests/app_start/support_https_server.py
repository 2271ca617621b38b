# A stand-in for the vendor's support service: Python's http.server under ssl
# on 127.0.0.1 with the certificate the test made. Usage:
#   support_https_server.py CERT KEY FOLDER
# It writes its port to FOLDER/port (whole, by rename) once it listens. Each
# POST to /support/report is kept as FOLDER/body-N (N from 1) and counted in
# FOLDER/count, then answered as FOLDER/mode says (read at each request):
#   ok (or no file)   200 with a short JSON body
#   status N BODY     status N with BODY (may be empty)
#   redirect          302 to /elsewhere, no body
#   silent            reads the request and never answers
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CERT, KEY, FOLDER = sys.argv[1], sys.argv[2], sys.argv[3]
FOREVER = threading.Event()
LOCK = threading.Lock()
COUNT = [0]


def write_whole(name, data):
    path = os.path.join(FOLDER, name)
    with open(path + ".tmp", "wb") as out:
        out.write(data)
    os.rename(path + ".tmp", path)


def mode():
    try:
        with open(os.path.join(FOLDER, "mode")) as f:
            return f.read()
    except OSError:
        return "ok"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path != "/support/report":
            self.answer(404)
            return
        with LOCK:
            COUNT[0] += 1
            write_whole("body-%d" % COUNT[0], body)
            write_whole("type-%d" % COUNT[0], self.headers.get("Content-Type", "").encode())
            write_whole("count", str(COUNT[0]).encode())
        m = mode()
        if m.startswith("status "):
            parts = m.split(" ", 2)
            self.answer(int(parts[1]), (parts[2] if len(parts) > 2 else "").encode())
        elif m == "redirect":
            self.answer(302, headers=[("Location", "/elsewhere")])
        elif m == "silent":
            FOREVER.wait(120)
        else:
            self.answer(200, b'{"ok":true}', headers=[("Content-Type", "application/json")])


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
write_whole("port", str(server.server_address[1]).encode())
server.serve_forever()
