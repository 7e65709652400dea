#!/usr/bin/python3
"""Loopback servers for the EPO fetch tests: a real FTP server (pyftpdlib) and a web server
serving one folder, one scripted FTP proxy per proxy style, an HTTP proxy that fetches ftp://
URLs, and a server that accepts connections and never answers.

    loopback_servers.py ROOT PORTS_FILE USER PASSWORD FWUSER FWPASSWORD

Each proxy accepts only the logon sequence of its style (and the firewall's user and password),
answering anything else with "530 Rejected: <the line received>", then relays the session to the
FTP server. When all are listening, PORTS_FILE gets a JSON object of their ports. The process
ends by itself when its parent ends, and after five minutes at most. Without pyftpdlib the
ports file holds {"error": "..."} instead.
"""
import base64
import ftplib
import http.server
import json
import logging
import os
import socket
import socketserver
import sys
import threading
import time
import urllib.parse

ROOT, PORTS_FILE, USER, PASSWORD, FW_USER, FW_PASSWORD = sys.argv[1:7]


def write_ports(ports):
    with open(PORTS_FILE + ".part", "w") as out:
        json.dump(ports, out)
    os.rename(PORTS_FILE + ".part", PORTS_FILE)


try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError as e:
    write_ports({"error": "pyftpdlib is missing: %s" % e})
    sys.exit(0)


class Rejected(Exception):
    pass


def host_port(text):
    host, _, port = text.rpartition(":")
    return (host, int(port)) if host else (text, 21)


class FtpProxy(socketserver.BaseRequestHandler):
    style = ""

    def send(self, line):
        self.request.sendall((line + "\r\n").encode())

    def recv(self):
        line = self.reader.readline()
        if not line:
            raise Rejected()
        return line.decode("latin-1").rstrip("\r\n")

    def expect(self, verb, check=lambda arg: True):
        line = self.recv()
        cmd, _, arg = line.partition(" ")
        if cmd.upper() != verb or not check(arg):
            self.send("530 Rejected: " + line)
            raise Rejected()
        return arg

    def firewall_logon(self):
        self.expect("USER", lambda a: a == FW_USER)
        self.send("331 Firewall password required.")
        self.expect("PASS", lambda a: a == FW_PASSWORD)
        self.send("230 Firewall logon accepted.")

    def open_upstream(self, target):
        up = socket.create_connection(host_port(target), timeout=5)
        self.up_reader = up.makefile("rb")
        self.up_reader.readline()  # the server's greeting
        return up

    def upstream_logon(self, up, user, password):
        up.sendall(("USER %s\r\n" % user).encode())
        reply = self.up_reader.readline()
        if reply.startswith(b"331"):
            up.sendall(("PASS %s\r\n" % password).encode())
            reply = self.up_reader.readline()
        self.request.sendall(reply)

    def handle(self):
        self.reader = self.request.makefile("rb")
        self.send("220 Proxy ready.")
        try:
            style = self.style
            if style == "UserSite":
                user, _, target = self.expect("USER", lambda a: "@" in a).rpartition("@")
                self.send("331 Password required.")
                password = self.expect("PASS")
                up = self.open_upstream(target)
                self.upstream_logon(up, user, password)
            elif style == "UserPass":
                arg = self.expect("USER", lambda a: a.count("@") >= 2)
                user, fw_user, target = arg.rsplit("@", 2)
                if fw_user != FW_USER:
                    self.send("530 Rejected: USER " + arg)
                    raise Rejected()
                self.send("331 Password required.")
                password, _, fw_password = self.expect("PASS").rpartition("@")
                if fw_password != FW_PASSWORD:
                    self.send("530 Rejected: PASS %s@%s" % (password, fw_password))
                    raise Rejected()
                up = self.open_upstream(target)
                self.upstream_logon(up, user, password)
            elif style == "Transparent":
                self.firewall_logon()
                user, _, target = self.expect("USER", lambda a: "@" in a).rpartition("@")
                self.send("331 Password required.")
                up = self.open_upstream(target)
                self.upstream_logon(up, user, self.expect("PASS"))
            else:  # Site and Open: the proxy connects, the client logs on to the server itself
                if style == "Site":
                    self.firewall_logon()
                target = self.expect(style.upper())
                up = self.open_upstream(target)
                self.send("220 Connected to %s." % target)
            self.relay(up)
        except (Rejected, OSError):
            pass

    def relay(self, up):
        def copy(src, dst):
            try:
                while True:
                    data = src.read1(65536) if hasattr(src, "read1") else src.recv(65536)
                    if not data:
                        break
                    dst.sendall(data)
            except OSError:
                pass
            finally:
                for s in (up, self.request):
                    try:
                        s.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass

        back = threading.Thread(target=copy, args=(self.up_reader, self.request), daemon=True)
        back.start()
        copy(self.reader, up)
        back.join(5)


class HttpFtpProxy(http.server.BaseHTTPRequestHandler):
    """GET and HEAD of ftp:// URLs, fetched with ftplib; the proxy's own logon is basic."""

    def log_message(self, *args):
        pass

    def fetch(self, body):
        expected = "Basic " + base64.b64encode(("%s:%s" % (FW_USER, FW_PASSWORD)).encode()).decode()
        if self.headers.get("Proxy-Authorization") != expected:
            self.send_response(407)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        url = urllib.parse.urlsplit(self.path)
        user = urllib.parse.unquote(url.username or "anonymous")
        password = urllib.parse.unquote(url.password or "")
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Basic "):
            user, _, password = base64.b64decode(auth[6:]).decode().partition(":")
        ftp = ftplib.FTP()
        try:
            ftp.connect(url.hostname, url.port or 21, timeout=5)
            ftp.login(user, password)
            ftp.voidcmd("TYPE I")
            path = urllib.parse.unquote(url.path)
            size = ftp.size(path)
            stamp = ftp.voidcmd("MDTM " + path)[4:].strip()
            data = b""
            if body:
                chunks = []
                ftp.retrbinary("RETR " + path, chunks.append)
                data = b"".join(chunks)
        except ftplib.Error:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        finally:
            ftp.close()
        modified = time.strptime(stamp[:14], "%Y%m%d%H%M%S")
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.send_header("Last-Modified", time.strftime("%a, %d %b %Y %H:%M:%S GMT", modified))
        self.end_headers()
        if body:
            self.wfile.write(data)

    def do_HEAD(self):
        self.fetch(False)

    def do_GET(self):
        self.fetch(True)


class Silent(socketserver.BaseRequestHandler):
    def handle(self):
        while self.request.recv(4096):
            pass


class QuietFiles(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=ROOT, **kwargs)

    def log_message(self, *args):
        pass


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    logging.basicConfig(level=logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user(USER, PASSWORD, ROOT, perm="elr")
    authorizer.add_anonymous(ROOT)
    FTPHandler.authorizer = authorizer
    FTPHandler.auth_failed_timeout = 0.01  # answer a refused logon at once
    ftp = FTPServer(("127.0.0.1", 0), FTPHandler)
    ports = {"ftp": ftp.address[1]}
    threading.Thread(target=ftp.serve_forever, kwargs={"handle_exit": False}, daemon=True).start()

    socketserver.ThreadingTCPServer.allow_reuse_address = True
    socketserver.ThreadingTCPServer.daemon_threads = True
    for style in ("UserSite", "Site", "Open", "UserPass", "Transparent"):
        handler = type(style + "Proxy", (FtpProxy,), {"style": style})
        ports[style] = serve(socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler))
    ports["HttpProxyWithFtp"] = serve(http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                                      HttpFtpProxy))

    ports["Silent"] = serve(socketserver.ThreadingTCPServer(("127.0.0.1", 0), Silent))
    ports["http"] = serve(http.server.ThreadingHTTPServer(("127.0.0.1", 0), QuietFiles))
    write_ports(ports)

    parent = os.getppid()
    deadline = time.monotonic() + 300
    while os.getppid() == parent and time.monotonic() < deadline:
        time.sleep(0.2)
    os._exit(0)


if __name__ == "__main__":
    main()
