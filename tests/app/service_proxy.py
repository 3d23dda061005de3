#!/usr/bin/env python3
"""A stand-in for the training service on the loopback interface.

It is an HTTP proxy that answers every request itself: a CONNECT to port 443
of one of the service's hosts is answered with TLS under a certificate of the
test's own authority, and the requests inside are served from the page table
below, each page in a background colour of its own so that a screenshot tells
which one shows. Plain-HTTP requests through the proxy get the same pages.

A file in the state folder steers it while it runs: while download-HOST is
there, HOST's pages are a script that sends the browser to the attachment
/files/NAME, which is the file ATTACHMENT served under its own name; while
exam-HOST is there, HOST's home page is the exam page below, which reports
its size, the answers of its dialogs and its fullscreen state as requests of
/report?WHAT. /private asks for HTTP Basic authentication (realm "Korvane
exams", user "student", password "s3cret"). Every request served is logged as
"HOST PATH" to the log file, one a line, /report with its query.

  service_proxy.py CERT KEY STATE-FOLDER ATTACHMENT LOG PORT READY-FILE
It listens on 127.0.0.1 at PORT (0: a port the system chooses) and writes the
port to READY-FILE once it accepts connections.
"""

import base64
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading

# (host, path) -> background colour of its page, as #rrggbb.
PAGES = {
    ("training.korvane.example", "/"): "#c03020",
    ("www.korvane.example", "/lms_18_3.html"): "#20a040",
    ("help.korvane.example", "/"): "#2040c0",
    ("www.korvane.example", "/experience_9.html"): "#d0a020",
    ("www.korvane.example", "/about_us_9_2_0.html"): "#a020a0",
}
NOT_FOUND_COLOUR = "#404040"
PRIVATE_COLOUR = "#208080"
AUTH_REALM = "Korvane exams"
AUTH_GOOD = "Basic " + base64.b64encode(b"student:s3cret").decode()

# Keys (outside the answer field) open the page's dialogs and its fullscreen;
# each answer, and the page's size whenever it changes, is reported. Once
# something is typed into the answer field the page asks to stay.
EXAM_PAGE = """<!DOCTYPE html><html><head><meta charset=utf-8><title>exam</title><style>
html,body{margin:0;height:100%;background:#e8e0c0;overflow:hidden}
#answer{position:absolute;left:20px;top:20px;width:200px}
#stage{position:absolute;left:20px;top:60px;width:240px;height:120px;background:#2060e0}
#stage:fullscreen{background:#e06020}
#footer{position:fixed;left:0;right:0;bottom:0;height:24px;background:#10a010}
</style></head><body><input id=answer><input type=file id=file style="position:absolute;left:-500px">
<div id=stage></div><div id=footer></div><script>
function report(what) { fetch('/report?' + what, {cache: 'no-store'}).catch(() => {}); }
function size() {
  const footer = document.getElementById('footer').getBoundingClientRect().bottom === innerHeight;
  report('size=' + innerWidth + 'x' + innerHeight + '&footer=' + footer +
         '&fullscreen=' + (document.fullscreenElement ? document.fullscreenElement.id : 'none'));
}
addEventListener('load', size);
addEventListener('resize', size);
document.addEventListener('fullscreenchange', size);
addEventListener('keydown', e => {
  if (document.activeElement === document.getElementById('answer')) return;
  if (e.key === 'a') { alert('\u8003\u8bd5\u5f00\u59cb \u00b7 The exam starts'); report('alert=closed'); }
  if (e.key === 'c') report('confirm=' + confirm('\u4ea4\u5377\uff1f \u00b7 Hand in?'));
  if (e.key === 'p') report('prompt=' + encodeURIComponent(String(prompt('\u59d3\u540d \u00b7 Name', ''))));
  if (e.key === 'f') document.getElementById('stage').requestFullscreen();
  if (e.key === 'F2') document.getElementById('file').click();
  if (e.key === 'l') location.href = '/private';
  if (e.key === 't') { e.preventDefault(); document.getElementById('answer').focus(); }
});
document.getElementById('file').addEventListener('cancel', () => report('file=cancelled'));
addEventListener('beforeunload', e => {
  if (document.getElementById('answer').value) { e.preventDefault(); e.returnValue = 'stay'; }
});
addEventListener('pagehide', () => report('pagehide'));
</script></body></html>"""


def page(colour, title, body=""):
    return (
        "<!DOCTYPE html><html><head><meta charset=utf-8><title>%s</title>"
        "<style>html,body{margin:0;height:100%%;background:%s}</style></head>"
        "<body>%s</body></html>" % (title, colour, body)
    ).encode()


class Service:
    def __init__(self, state, attachment, log):
        self.state = state
        self.attachment = attachment
        self.attachment_path = "/files/" + os.path.basename(attachment)
        self.log_path = log
        self.lock = threading.Lock()

    def flag(self, name, host):
        return os.path.exists(os.path.join(self.state, "%s-%s" % (name, host)))

    def log(self, host, path):
        with self.lock, open(self.log_path, "a") as f:
            f.write("%s %s\n" % (host, path))


class PageHandler(http.server.BaseHTTPRequestHandler):
    """Serves the service's pages; the host comes from the request's Host header."""

    protocol_version = "HTTP/1.1"
    service = None  # set on the class before serving

    def log_message(self, *args):
        pass

    def reply(self, status, content_type, body, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        target = self.path
        host = (self.headers.get("Host") or "").split(":")[0]
        if target.startswith("http://"):  # a plain-HTTP request through the proxy
            rest = target[len("http://"):]
            host, _, path = rest.partition("/")
            host = host.split(":")[0]
            target = "/" + path
        path = target.split("?")[0].split("#")[0] or "/"
        if path == "/report":
            self.service.log(host, target.split("#")[0])
            self.reply(204, "text/plain", b"")
            return
        self.service.log(host, path)
        if path == "/private":
            if self.headers.get("Authorization", "") == AUTH_GOOD:
                self.reply(200, "text/html; charset=utf-8", page(PRIVATE_COLOUR, "private"))
            else:
                self.reply(401, "text/html; charset=utf-8", page(NOT_FOUND_COLOUR, "denied"),
                           [("WWW-Authenticate", 'Basic realm="%s"' % AUTH_REALM)])
        elif path == "/" and self.service.flag("exam", host):
            self.reply(200, "text/html; charset=utf-8", EXAM_PAGE.encode())
        elif path == self.service.attachment_path:
            with open(self.service.attachment, "rb") as f:
                body = f.read()
            name = os.path.basename(self.service.attachment)
            self.reply(200, "application/octet-stream", body,
                       [("Content-Disposition", 'attachment; filename="%s"' % name)])
        elif self.service.flag("download", host):
            script = "<script>location.href=%s</script>" % json.dumps(self.service.attachment_path)
            self.reply(200, "text/html; charset=utf-8", page("#ffffff", "download", script))
        elif (host, path) in PAGES:
            self.reply(200, "text/html; charset=utf-8", page(PAGES[(host, path)], host + path))
        elif path == "/favicon.ico":
            self.reply(404, "text/plain", b"")
        else:
            self.reply(404, "text/html; charset=utf-8", page(NOT_FOUND_COLOUR, "not found"))

    do_HEAD = do_GET


class ProxyHandler(PageHandler):
    tls = None  # the server-side TLS context, set on the class before serving

    def do_CONNECT(self):
        if not self.path.endswith(":443"):
            self.reply(502, "text/plain", b"only port 443\n", [("Connection", "close")])
            self.close_connection = True
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True  # this handler reads nothing more from the plain socket
        try:
            inner = self.tls.wrap_socket(self.connection, server_side=True)
        except (ssl.SSLError, OSError):
            return  # the client refused the certificate or went away
        try:
            PageHandler(inner, self.client_address, self.server)
        except (ssl.SSLError, OSError):
            pass
        finally:
            try:
                inner.close()
            except OSError:
                pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    cert, key, state, attachment, log, port, ready_file = sys.argv[1:8]
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    PageHandler.service = Service(state, attachment, log)
    ProxyHandler.tls = tls
    server = Server(("127.0.0.1", int(port)), ProxyHandler)
    with open(ready_file + ".tmp", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(ready_file + ".tmp", ready_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
