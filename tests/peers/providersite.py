#!/usr/bin/python3
"""A stand-in for the provider's site on a loopback port.

Every GET is answered with a small demonstration page that repeats nothing of
the address it was asked for: the pages that log in with the account
("/login.aspx", the management page and the net disk, "/netlogin.aspx", the
self-service) by their name ("网络版管理（演示）"), any other page as
"服务商网站（演示）". "/missing" answers 404; "/links" has a link to another
host given by ?to=; "/list.aspx" (the notice under the main program's tree) is
a short notice. "/notice/utf-8" and "/notice/gbk" are a notice in that
charset that declares none (neither in its header nor in the page), as some
sites send it; "/notice/neither" one whose bytes are neither UTF-8 nor GBK.
"/notice/lines" is a notice whose lines are parted by "||", in a body with
attributes; "/notice/large" a page of 300,007 characters, larger than a
notice page may be (256 KB).

It also serves a small update set for the online updater:
  /update.aspx?sn=S    the version reply: version 1.0 for the account S (and
                       for everyone), its files under demo/
  /demo/<SubSys>.htm   the file list: one demonstration file
  /demo/UpdateDemo.txt the file (HEAD and byte ranges answered, so a
                       download resumes)
An installation at version 1.0 hears "nothing newer"; "功能升级" installs the
file.

    providersite.py PORT                  serves on 127.0.0.1:PORT and prints
                                          "ready" once it listens
    providersite.py --point FOLDER PORT   points the program folder FOLDER at
                                          the site (OEM.ini [Setting]
                                          ProviderSite, Update.ini [update]
                                          服务器 and [Set] VerNo), keeping
                                          every value already set
"""
import hashlib
import html
import os
import re
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer
from urllib.parse import parse_qs, urlsplit

VERSION = "1.0"
DEMO_NAME = "UpdateDemo.txt"
DEMO_TIME = "2024-01-01 08:00:00"
DEMO_TEXT = ("这是在线升级的演示文件，由本机的服务商站点（scripts/run）提供。\r\n"
             "在线升级把它装进了程序文件夹。\r\n").encode("gbk")


def version_reply(serial):
    notes = "演示升级：安装一个说明文件" + DEMO_NAME + "。"
    text = ("[ver]\r\nVerNo=%s\r\nUpdate=%s\r\n" % (VERSION, notes))
    if serial and re.fullmatch(r"[0-9A-Za-z]+", serial):
        text += "[%s]\r\nVerNo=%s\r\nPath=demo/\r\nUpdate=%s\r\n" % (serial, VERSION, notes)
    return text.encode("gbk")


# The pages that log in, by path (and by flag for the management pages).
LOGIN_PAGES = {"/login.aspx": "网络版管理", "/netlogin.aspx": "自助服务"}
LOGIN_FLAGS = {"list": "网络版管理", "hard": "网络硬盘"}
SECRET_KEYS = ("pwd", "pass")


def demo_page(name):
    """A demonstration page under that name."""
    return ("<h3 id='demo'>%s（演示）</h3><p>这是本机的演示站点（scripts/run），"
            "服务商的这一页在这里只是一个演示页面。</p>" % html.escape(name))


def login_page(parts):
    """The demonstration page of a page that logs in, or None for another page."""
    query = parse_qs(parts.query, keep_blank_values=True)
    if parts.path not in LOGIN_PAGES and not any(key in query for key in SECRET_KEYS):
        return None
    name = LOGIN_PAGES.get(parts.path, "服务商页面")
    if parts.path == "/login.aspx":
        name = LOGIN_FLAGS.get(query.get("flag", [""])[0], name)
    return demo_page(name)


UNDECLARED_NOTICE = "<p id='notice'>系统升级通知</p>"


def undeclared_notice(kind):
    """The notice page in a charset it does not declare, or None for another kind."""
    if kind not in ("utf-8", "gbk", "neither"):
        return None
    body = UNDECLARED_NOTICE.encode("utf-8" if kind == "utf-8" else "gbk")
    if kind == "neither":
        body += b"\0\x80\xff"
    return b"<html><head><title>notice</title></head><body>" + body + b"</body></html>"


def file_list():
    digest = hashlib.sha256(DEMO_TEXT).hexdigest()
    return ("[%s]\r\ndatetime=%s\r\nsha256=%s\r\n" % (DEMO_NAME, DEMO_TIME, digest)).encode("gbk")


class Handler(BaseHTTPRequestHandler):
    def answer(self, body, content_type, head_only=False):
        start, end = 0, len(body) - 1
        status = 200
        ranged = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        if ranged and body:
            start = int(ranged.group(1))
            if ranged.group(2):
                end = min(int(ranged.group(2)), end)
            if start > end:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(body))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status = 206
        part = body[start:end + 1]
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(part)))
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, len(body)))
        self.end_headers()
        if not head_only:
            self.wfile.write(part)

    def update_set(self, parts):
        if parts.path == "/update.aspx":
            serial = parse_qs(parts.query).get("sn", [""])[0]
            return version_reply(serial), "text/html; charset=gbk"
        if parts.path.startswith("/demo/") and parts.path.endswith(".htm"):
            return file_list(), "text/html; charset=gbk"
        if parts.path == "/demo/" + DEMO_NAME:
            return DEMO_TEXT, "text/plain; charset=gbk"
        return None

    def do_HEAD(self):
        served = self.update_set(urlsplit(self.path))
        if served is None:
            self.send_error(404)
            return
        self.answer(served[0], served[1], head_only=True)

    def do_GET(self):
        parts = urlsplit(self.path)
        served = self.update_set(parts)
        if served is not None:
            self.answer(served[0], served[1])
            return
        if parts.path == "/missing":
            self.send_error(404)
            return
        if parts.path == "/notice/lines":
            page = "<html><head><title>notice</title></head><BODY class=\"n\">通知一||'通知二'</body></html>"
            self.answer(page.encode("utf-8"), "text/html; charset=utf-8")
            return
        if parts.path == "/notice/large":
            page = "<html><body><p id='notice'>公告</p>" + "x" * 299960 + "</body></html>"
            self.answer(page.encode("utf-8"), "text/html; charset=utf-8")
            return
        if parts.path.startswith("/notice/"):
            page = undeclared_notice(parts.path[len("/notice/"):])
            if page is None:
                self.send_error(404)
            else:
                self.answer(page, "text/html")
            return
        body = login_page(parts) or demo_page("服务商网站")
        if parts.path == "/list.aspx":
            # The notice under the main program's tree: a notice, not the address.
            body = "<p id='notice'>公告：这是本机的演示站点，没有新的公告。</p>"
        if parts.path == "/links":
            to = parse_qs(parts.query).get("to", [""])[0]
            body += "<a id='away' href='%s'>away</a>" % html.escape(to, quote=True)
        page = ("<html><head><meta charset='utf-8'><title>provider</title></head>"
                "<body>%s</body></html>" % body).encode("utf-8")
        self.answer(page, "text/html; charset=utf-8")

    def log_message(self, fmt, *args):
        pass


def ini_file(folder, name):
    """The file of that name in folder without regard to case, as the programs find it."""
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return os.path.join(folder, name)


def ini_set_default(path, section, key, value):
    """Writes key=value into the GBK ini file unless the key has a value already."""
    lines = []
    if os.path.exists(path):
        with open(path, "rb") as f:
            lines = f.read().decode("gbk", errors="replace").splitlines()
    current = None
    end_of_section = None  # where a new key of the section goes
    for i, line in enumerate(lines):
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            current = stripped[1:-1].strip().lower()
            if current == section.lower():
                end_of_section = i + 1
            continue
        if current != section.lower():
            continue
        name, equals, old = line.partition("=")
        if equals and name.strip().lower() == key.lower():
            if old.strip():
                return
            del lines[i]
            end_of_section = i
            break
        end_of_section = i + 1
    entry = "%s=%s" % (key, value)
    if end_of_section is None:
        lines += ["[%s]" % section, entry]
    else:
        lines.insert(end_of_section, entry)
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("gbk"))


def point(folder, port):
    site = "http://127.0.0.1:%d" % port
    ini_set_default(ini_file(folder, "OEM.ini"), "Setting", "ProviderSite", site)
    update = ini_file(folder, "Update.ini")
    ini_set_default(update, "update", "服务器", site + "/")
    ini_set_default(update, "Set", "VerNo", VERSION)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--point":
        point(sys.argv[2], int(sys.argv[3]))
        return
    port = int(sys.argv[1])
    server = HTTPServer(("127.0.0.1", port), Handler)
    # Port 0 binds a free port: the line names the one taken.
    print("ready %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
