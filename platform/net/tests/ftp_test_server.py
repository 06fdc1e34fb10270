#!/usr/bin/python3
# The FTP server of the network tests: pyftpdlib on a free loopback port,
# serving one folder to one user. The user name and password come on
# standard input (two lines), so they appear in no command line. The port
# is written to standard output once the server listens.
#
# --mode chooses a misbehaviour:
#   normal       a plain server (listing times in local time)
#   noop421      NOOP is answered with 421
#   noopclose    NOOP closes the connection without a reply
#   noopsilent   NOOP gets no reply at all
#   cwdsilent    CWD gets no reply at all (the server stops answering)
#   size-1       SIZE is answered with "213 -1"
#   dos          LIST answers in the DOS form
#   idle1        a control connection idle for one second is closed
#   silent       connections are accepted and never answered (no greeting)
#   portrefused  the connection back of PORT goes to a port that refuses it
#   dropdata     a transfer's data connection is closed at once, with 426
#   portsilent   PORT gets no reply (the connection back hangs)
# --login-folder F puts a login into F below the served root, so PWD answers
# F right after the login; --greeting-delay S sends the greeting S seconds
# after the connection was accepted.
# A file named "stall.bin" sends its first 64 KiB and then nothing more
# (the server stops answering) for up to 30 s; one named "stall-N.<ext>"
# does the same after N bytes. While a file "<name>.cut" holding a number N
# stands beside a file, the file's transfers send N bytes and end with 226,
# as if that were the whole file (SIZE and the listing still tell the
# whole).
# In every mode, a LIST of a folder that holds an entry named "nolist" is
# refused with 550; a SIZE of a file whose name starts with "nosize" gets no
# reply at all (a file "<name>.asked" is written beside it when the SIZE
# came); each login adds a line to the file "logins" beside the served
# folder, and each control connection closed for being idle one to "idled".
import argparse
import os
import re
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, logger
from pyftpdlib.servers import FTPServer


class ShortFile:
    def __init__(self, real, limit):
        self._real = real
        self._limit = limit
        self._sent = 0
        self.name = real.name
        self.closed = False

    def read(self, size):
        data = self._real.read(min(size, max(0, self._limit - self._sent)))
        self._sent += len(data)
        return data

    def close(self):
        self.closed = True
        self._real.close()

    def fileno(self):
        raise OSError("no sendfile for a short file")


class StallingFile:
    def __init__(self, real, limit):
        self._real = real
        self._limit = limit
        self._sent = 0
        self.name = real.name
        self.closed = False

    def read(self, size):
        if self._sent >= self._limit:
            threading.Event().wait(30)
            return b""
        data = self._real.read(min(size, self._limit - self._sent))
        self._sent += len(data)
        return data

    def close(self):
        self.closed = True
        self._real.close()

    def fileno(self):
        raise OSError("no sendfile for a stalling file")


class TestFS(AbstractedFS):
    def __init__(self, root, cmd_channel):
        super().__init__(root, cmd_channel)
        if cmd_channel.login_folder:
            self.cwd = cmd_channel.login_folder

    def open(self, filename, mode):
        real = super().open(filename, mode)
        name = os.path.basename(filename)
        if name == "stall.bin":
            return StallingFile(real, 65536)
        limited = re.fullmatch(r"stall-(\d+)\.[^.]*", name)
        if limited:
            return StallingFile(real, int(limited.group(1)))
        try:
            with open(filename + ".cut") as cut:
                return ShortFile(real, int(cut.read().strip()))
        except (OSError, ValueError):
            return real

    def format_list(self, basedir, listing, ignore_err=True):
        if self.cmd_channel.server_mode != "dos":
            yield from super().format_list(basedir, listing, ignore_err)
            return
        for name in listing:
            path = os.path.join(basedir, name)
            st = os.lstat(path)
            tm = time.localtime(st.st_mtime)
            hour = tm.tm_hour % 12 or 12
            half = "AM" if tm.tm_hour < 12 else "PM"
            stamp = "%02d-%02d-%02d  %02d:%02d%s" % (tm.tm_mon, tm.tm_mday, tm.tm_year % 100, hour, tm.tm_min, half)
            kind = "%-14s" % "<DIR>" if os.path.isdir(path) else "%14d" % st.st_size
            yield ("%s       %s %s\r\n" % (stamp, kind, name)).encode("utf8", self.cmd_channel.unicode_errors)


class TestHandler(FTPHandler):
    server_mode = "normal"
    login_folder = ""
    greeting_delay = 0.0
    served_root = ""
    use_gmt_times = False
    abstracted_fs = TestFS
    use_sendfile = False

    def _found_terminator(self):
        # pyftpdlib's reset of the idle timer never fires once the reset
        # time has passed; a fresh timer per command does.
        if self.server_mode == "idle1" and self._idler is not None:
            self._idler.cancel()
            self._idler = None
            super().found_terminator()
            if self.connected and self._idler is None and self.data_channel is None:
                self._idler = self.ioloop.call_later(self.timeout, self.handle_timeout, _errback=self.handle_error)
            return
        super().found_terminator()

    def handle(self):
        if self.server_mode == "silent":
            self.on_connect()
            return
        if self.greeting_delay > 0:
            self.ioloop.call_later(self.greeting_delay, self._greet, _errback=self.handle_error)
            return
        super().handle()

    def _greet(self):
        if self.connected:
            FTPHandler.handle(self)

    def found_terminator(self):
        if self.server_mode == "silent":
            self._in_buffer = []
            return
        TestHandler._found_terminator(self)

    def _make_eport(self, ip, port):
        if self.server_mode == "portsilent":
            return
        if self.server_mode == "portrefused":
            port = refused_port()
        super()._make_eport(ip, port)

    def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
        if self.server_mode == "dropdata" and self.data_channel is not None:
            if file is not None:
                file.close()
            self.respond("150 File status okay. About to open data connection.")
            channel = self.data_channel
            self.data_channel = None
            channel._resp = ("426 Connection closed; transfer aborted.", logger.debug)
            channel.close()
            return
        super().push_dtp_data(data, isproducer, file, cmd)

    def _note(self, name, line):
        with open(os.path.join(os.path.dirname(os.path.normpath(self.served_root)), name), "a") as notes:
            notes.write(line + "\n")

    def on_login(self, username):
        self._note("logins", username)

    def handle_timeout(self):
        self._note("idled", self.remote_ip)
        super().handle_timeout()

    def ftp_NOOP(self, line):
        if self.server_mode == "noop421":
            self.respond("421 Service not available, closing control connection.")
        elif self.server_mode == "noopclose":
            self.close()
        elif self.server_mode == "noopsilent":
            pass
        else:
            super().ftp_NOOP(line)

    def ftp_CWD(self, path):
        if self.server_mode == "cwdsilent":
            return
        return super().ftp_CWD(path)

    def ftp_LIST(self, path):
        if os.path.exists(os.path.join(path, "nolist")):
            self.respond("550 Listing refused.")
            return
        return super().ftp_LIST(path)

    def ftp_SIZE(self, path):
        if os.path.basename(path).startswith("nosize"):
            with open(path + ".asked", "w"):
                pass
            return
        if self.server_mode == "size-1":
            self.respond("213 -1")
        else:
            super().ftp_SIZE(path)


_refused = None


def refused_port():
    # A port bound on loopback that listens to nothing: a connection to it
    # is refused at once.
    global _refused
    if _refused is None:
        import socket
        _refused = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        _refused.bind(("127.0.0.1", 0))
    return _refused.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--mode", default="normal")
    parser.add_argument("--login-folder", default="")
    parser.add_argument("--greeting-delay", type=float, default=0.0)
    args = parser.parse_args()
    user = sys.stdin.readline().rstrip("\n")
    password = sys.stdin.readline().rstrip("\n")

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, args.root, perm="elr")
    TestHandler.authorizer = authorizer
    TestHandler.server_mode = args.mode
    TestHandler.login_folder = args.login_folder
    TestHandler.greeting_delay = args.greeting_delay
    TestHandler.served_root = args.root
    if args.login_folder:
        os.makedirs(os.path.join(args.root, args.login_folder.lstrip("/")), exist_ok=True)
    if args.mode == "idle1":
        TestHandler.timeout = 1
    TestHandler.banner = "test server ready"
    TestHandler.auth_failed_timeout = 0.1
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    server = FTPServer(("127.0.0.1", 0), TestHandler)
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
