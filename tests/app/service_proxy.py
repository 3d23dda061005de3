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
/report?WHAT, and plays the video clip.webm of the state folder. /private asks for HTTP Basic authentication (realm "Korvane
exams", user "student", password "s3cret"); while proxy-auth-plain is there,
plain-HTTP requests through the proxy ask for proxy authentication (realm
"Korvane campus proxy", user "campus", password "proxypass"). Every request
served is logged as
"HOST PATH" to the log file, one a line, /report with its query. While
site-HOST holds the path of a folder, HOST's requests are answered from the
files in it (byte ranges too, for media; a NAME.slow.EXT file, index.slow.html
for "/", comes in two halves SLOW_SECONDS apart).

  service_proxy.py CERT KEY STATE-FOLDER ATTACHMENT LOG PORT READY-FILE
It listens on 127.0.0.1 at PORT (0: a port the system chooses) and writes the
port to READY-FILE once it accepts connections.
"""

import base64
import http.server
import json
import os
import re
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

# (host, path) -> background colour of its page, as #rrggbb.
PAGES = {
    ("training.korvane.example", "/"): "#c03020",
    ("www.korvane.example", "/lms_18_3.html"): "#20a040",
    ("help.korvane.example", "/"): "#2040c0",
    ("www.korvane.example", "/experience_9.html"): "#d0a020",
    ("www.korvane.example", "/about_us_9_2_0.html"): "#a020a0",
}
NOT_FOUND_COLOUR = "#404040"
# The files of a site folder, by extension.
CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".vtt": "text/vtt; charset=utf-8",
    ".mp4": "video/mp4", ".webm": "video/webm", ".mp3": "audio/mpeg", ".m4a": "audio/mp4", ".aac": "audio/aac",
    ".m3u8": "application/vnd.apple.mpegurl", ".ts": "video/mp2t", ".m4s": "video/iso.segment",
    ".mka": "audio/x-matroska", ".pdf": "application/pdf", ".png": "image/png",
}
SLOW_SECONDS = 20
PRIVATE_COLOUR = "#208080"
AUTH_REALM = "Korvane exams"
AUTH_GOOD = "Basic " + base64.b64encode(b"student:s3cret").decode()
PROXY_AUTH_REALM = "Korvane campus proxy"
PROXY_AUTH_GOOD = "Basic " + base64.b64encode(b"campus:proxypass").decode()

# Keys (outside the answer field) open the page's dialogs and its fullscreen;
# each answer, and the page's size whenever it changes, is reported. Once
# something is typed into the answer field the page asks to stay.
EXAM_PAGE = """<!DOCTYPE html><html><head><meta charset=utf-8><title>exam</title><style>
html,body{margin:0;height:100%;background:#e8e0c0;overflow:hidden}
#answer{position:absolute;left:20px;top:20px;width:200px}
#stage{position:absolute;left:20px;top:60px;width:240px;height:120px;background:#2060e0}
#stage:fullscreen{background:#e06020}
#footer{position:fixed;left:0;right:0;bottom:0;height:24px;background:#10a010}
#clip{position:absolute;left:300px;top:60px;width:240px;height:180px;background:#000000}
</style></head><body><input id=answer><input type=file id=file style="position:absolute;left:-500px">
<div id=stage></div><video id=clip src=/clip.webm muted loop autoplay controls></video><div id=footer></div><script>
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
  if (e.key === 'h') location.href = 'http://www.korvane.example/lms_18_3.html';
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

    def site(self, host):
        """The folder that HOST's pages come from while site-HOST names one, else None."""
        try:
            with open(os.path.join(self.state, "site-" + host)) as f:
                return f.read().strip() or None
        except OSError:
            return None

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
            if self.service.flag("proxy-auth", "plain") and \
                    self.headers.get("Proxy-Authorization", "") != PROXY_AUTH_GOOD:
                self.service.log("proxy", "407")
                self.reply(407, "text/plain", b"proxy authentication required\n",
                           [("Proxy-Authenticate", 'Basic realm="%s"' % PROXY_AUTH_REALM)])
                return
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
        site = self.service.site(host)
        if site is not None:
            self.serve_file(site, path)
        elif path == "/private":
            if self.headers.get("Authorization", "") == AUTH_GOOD:
                self.reply(200, "text/html; charset=utf-8", page(PRIVATE_COLOUR, "private"))
            else:
                self.reply(401, "text/html; charset=utf-8", page(NOT_FOUND_COLOUR, "denied"),
                           [("WWW-Authenticate", 'Basic realm="%s"' % AUTH_REALM)])
        elif path == "/clip.webm" and os.path.exists(os.path.join(self.service.state, "clip.webm")):
            with open(os.path.join(self.service.state, "clip.webm"), "rb") as f:
                self.reply(200, "video/webm", f.read())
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

    def serve_file(self, folder, path):
        """Answers path from the files in folder ("/" is index.html), with byte ranges as media players ask
        for them; a NAME.slow.EXT file sends its first half, then the rest SLOW_SECONDS later."""
        name = os.path.normpath(urllib.parse.unquote(path).lstrip("/") or "index.html")
        if name == "index.html" and os.path.isfile(os.path.join(folder, "index.slow.html")):
            name = "index.slow.html"
        file = os.path.join(folder, name)
        if name.startswith("..") or not os.path.isfile(file):
            self.reply(404, "text/html; charset=utf-8", page(NOT_FOUND_COLOUR, "not found"))
            return
        with open(file, "rb") as f:
            body = f.read()
        kind = CONTENT_TYPES.get(os.path.splitext(name)[1], "application/octet-stream")
        if ".slow." in os.path.basename(name):
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            half = len(body) // 2
            try:
                self.wfile.write(body[:half])
                self.wfile.flush()
                time.sleep(SLOW_SECONDS)
                self.wfile.write(body[half:])
            except OSError:
                pass  # the browser stopped the load
            return
        wanted = re.fullmatch(r"bytes=(\d*)-(\d*)", self.headers.get("Range", ""))
        if wanted and (wanted.group(1) or wanted.group(2)):
            first, last = wanted.group(1), wanted.group(2)
            start = int(first) if first else max(0, len(body) - int(last))
            end = min(int(last), len(body) - 1) if first and last else len(body) - 1
            if start >= len(body) or start > end:
                self.reply(416, "text/plain", b"", [("Content-Range", "bytes */%d" % len(body))])
                return
            self.reply(206, kind, body[start:end + 1],
                       [("Content-Range", "bytes %d-%d/%d" % (start, end, len(body))), ("Accept-Ranges", "bytes")])
            return
        self.reply(200, kind, body, [("Accept-Ranges", "bytes")])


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
