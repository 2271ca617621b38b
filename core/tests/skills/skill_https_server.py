# The HTTPS server the skill download tests fetch from: Python's http.server
# under ssl on 127.0.0.1 with the certificate the test made. Usage:
#   skill_https_server.py CERT KEY FOLDER
# It writes its port to FOLDER/port (whole, by rename) once it listens, and
# FOLDER/<mark> once a /trickle?mark=<mark> answer has sent its head. Routes:
#   /headers              the request's header names and two of their values
#   /size/N               N bytes of "a"        /size-ff/N  N bytes of 0xff
#   /status/N             status N, a short body
#   /not-modified         304 with a Location
#   /no-content           204                   /partial    206 with a body
#   /bom                  a byte-order mark, then text
#   /cut                  text ending inside a two-byte character
#   /gzip                 a gzip body sent as Content-Encoding: gzip
#   /redirect/N           N redirects in a row, then "arrived"
#   /to-http              a redirect to plain http
#   /short                announces 10 bytes, sends 3 and hangs up
#   /trickle?mark=M       the head and one byte, then nothing
#   /silent               reads the request and never answers
#   /file/NAME            the bytes of FOLDER/NAME
import gzip
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

CERT, KEY, FOLDER = sys.argv[1], sys.argv[2], sys.argv[3]
FOREVER = threading.Event()


def write_whole(name, text):
    path = os.path.join(FOLDER, name)
    with open(path + ".tmp", "w") as out:
        out.write(text)
    os.rename(path + ".tmp", path)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status not in (204, 304):
            self.wfile.write(body)

    def do_GET(self):
        url = urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        route = parts[0]
        arg = parts[1] if len(parts) > 1 else ""
        if route == "headers":
            names = ",".join(sorted(name.lower() for name in self.headers.keys()))
            body = "names=%s\nuser-agent=%s\naccept=%s\n" % (
                names, self.headers.get("User-Agent", ""), self.headers.get("Accept", ""))
            self.answer(200, body.encode())
        elif route == "size":
            self.answer(200, b"a" * int(arg))
        elif route == "size-ff":
            self.answer(200, b"\xff" * int(arg))
        elif route == "status":
            self.answer(int(arg), b"not for you")
        elif route == "not-modified":
            self.answer(304, headers=[("Location", "/size/1")])
        elif route == "no-content":
            self.answer(204)
        elif route == "partial":
            self.answer(206, b"part", headers=[("Content-Range", "bytes 0-3/10")])
        elif route == "bom":
            self.answer(200, "\ufeff# Skill\n".encode("utf-8"))
        elif route == "cut":
            self.answer(200, b"caf\xc3")
        elif route == "gzip":
            self.answer(200, gzip.compress(b"# Skill\n"), headers=[("Content-Encoding", "gzip")])
        elif route == "redirect":
            left = int(arg)
            if left == 0:
                self.answer(200, b"arrived")
            else:
                self.answer(302, headers=[("Location", "/redirect/%d" % (left - 1))])
        elif route == "to-http":
            port = self.server.server_address[1]
            self.answer(302, headers=[("Location", "http://127.0.0.1:%d/size/1" % port)])
        elif route == "short":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"abc")
            self.wfile.flush()
            self.close_connection = True
        elif route == "trickle":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"a")
            self.wfile.flush()
            write_whole(parse_qs(url.query)["mark"][0], "sent")
            FOREVER.wait(120)
        elif route == "file":
            with open(os.path.join(FOLDER, os.path.basename(arg)), "rb") as f:
                self.answer(200, f.read())
        elif route == "silent":
            FOREVER.wait(120)
        else:
            self.answer(404)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    # A client that refuses the certificate or hangs up is part of the tests.
    def handle_error(self, request, client_address):
        pass


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
# The handshake happens on the connection's own thread, at its first read.
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
write_whole("port", str(server.server_address[1]))
server.serve_forever()
