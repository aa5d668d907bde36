"""A private FTP server for the FTP client's tests (pyftpdlib).

Serves --root to the user alice (password secret) and read-only to anonymous
users, on 127.0.0.1 and a port of its own choosing, which it prints as
"PORT <n>". Flags make it behave like the odd servers the client must survive.
"""

import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--tls", action="store_true", help="explicit TLS (AUTH TLS)")
    parser.add_argument("--cert")
    parser.add_argument("--refuse-prot", action="store_true")
    parser.add_argument("--no-epsv", action="store_true")
    parser.add_argument("--pasv-host", help="the address PASV replies name")
    parser.add_argument("--no-mlsd", action="store_true")
    parser.add_argument("--mlsd-451", action="store_true")
    parser.add_argument("--odd-greeting", action="store_true")
    parser.add_argument("--close-on-retr", action="store_true")
    parser.add_argument("--long-reply", action="store_true", help="an endless reply line to SIZE")
    parser.add_argument("--no-size", action="store_true")
    parser.add_argument("--log", help="append each command received to this file")
    args = parser.parse_args()

    base = TLS_FTPHandler if args.tls else FTPHandler

    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            if args.log:
                with open(args.log, "a", encoding="utf-8") as log:
                    log.write(line + "\n")
            return super().pre_process_command(line, cmd, arg)

        def handle(self):
            if args.odd_greeting:
                # Lines inside a multi-line reply that look like replies of
                # their own: only "220 " ends it.
                self.push("220-Welcome\r\n230 not the end\r\n 220 indented\r\n220-still going\r\n")
                self.push("plain text line\r\n220 ready\r\n")
                return
            super().handle()

        def ftp_EPSV(self, line):
            if args.no_epsv:
                self.respond("500 EPSV not understood.")
                return
            return super().ftp_EPSV(line)

        def ftp_MLSD(self, path):
            if args.no_mlsd:
                self.respond("500 Command not understood.")
                return
            return super().ftp_MLSD(path)

        def ftp_RETR(self, file):
            if args.close_on_retr:
                self.close()
                return
            return super().ftp_RETR(file)

        def ftp_SIZE(self, path):
            if args.no_size:
                self.respond("502 SIZE not implemented.")
                return
            if args.long_reply:
                self.push("213 " + "9" * 100000 + "\r\n")
                return
            return super().ftp_SIZE(path)

        if args.tls:
            def ftp_PROT(self, line):
                if args.refuse_prot:
                    self.respond("534 Protection level refused.")
                    return
                return super().ftp_PROT(line)

    authorizer = DummyAuthorizer()
    authorizer.add_user("alice", "secret", args.root, perm="elr")
    authorizer.add_anonymous(args.root)
    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    if args.mlsd_451:
        class FailingListing(DTPHandler):
            # The MLSD data arrives whole, then the server reports a failure.
            def close(self):
                if self.cmd == "MLSD" and self._resp and self._resp[0].startswith("226"):
                    self._resp = ("451 Local error.", self._resp[1])
                super().close()

        Handler.dtp_handler = FailingListing
    if args.pasv_host:
        Handler.masquerade_address = args.pasv_host
    if args.tls:
        Handler.certfile = args.cert
        Handler.tls_control_required = True
        Handler.tls_data_required = not args.refuse_prot
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
