#!/usr/bin/env python3
# The order journey's broker: a stand-in for TWS on 127.0.0.1 that speaks
# its socket wire format (NUL-ended text fields) at server version 45 and
# plays the broker's side of trading.  After the handshake it sends the next
# order id and the managed account U1234567, which holds 40 INTC from
# before the session; it streams ticks for every
# symbol the program subscribes; it answers account updates with the
# account's values and its portfolio; an order of 7 shares is rejected
# (error 201), any other order fills at once at the last price, and the
# broker reports the new position before the execution, as TWS may; a
# cancel is confirmed.  Every message the program sends is logged, one line
# each ("MSG id version fields...", an empty field as "-").
#
#   kvtwsbroker.py PORT_FILE LOG_FILE CONTROL_FILE
#
# CONTROL_FILE, when it appears, holds "close" (an orderly close of the
# connection) or "reset" (the connection reset); the stand-in acts on it,
# removes it and takes the next client.
import os
import select
import socket
import struct
import sys
import time

ACCOUNT = "U1234567"

# Fields each request carries after its id and version (server version 45).
FIELDS = {1: 12, 2: 1, 3: 69, 4: 1, 7: 0, 8: 1, 9: 8, 10: 11, 11: 1, 15: 1, 16: 0,
          17: 0, 18: 1, 20: 19, 25: 1, 49: 0}


def fields_of(*values):
    return b"".join(str(v).encode() + b"\0" for v in values)


class Client:
    def __init__(self, conn, log):
        self.conn = conn
        self.log = log
        self.partial = b""
        self.fields = []
        self.stage = 0
        self.tickers = {}  # ticker id -> [symbol, price, step]
        self.positions = {}  # symbol -> shares
        self.exec_n = 0
        self.client_id = "0"

    def send(self, *values):
        try:
            self.conn.sendall(fields_of(*values))
        except OSError:
            pass

    def line(self, text):
        self.log.write(text + "\n")
        self.log.flush()

    def read(self):
        try:
            data = self.conn.recv(4096)
        except OSError:
            return False
        if not data:
            return False
        parts = (self.partial + data).split(b"\0")
        self.partial = parts.pop()
        self.fields += [p.decode("latin-1") for p in parts]
        return self.take()

    def take(self):
        while True:
            if self.stage == 0:
                if not self.fields:
                    return True
                self.line("HELLO version=" + self.fields.pop(0))
                self.send(45, "20261130 10:00:00 EST")
                self.stage = 1
                continue
            if self.stage == 1:
                if not self.fields:
                    return True
                self.client_id = self.fields.pop(0)
                self.line("CLIENT id=" + self.client_id)
                self.send(9, 1, 1000 + 100 * self.exec_n)
                self.send(15, 1, ACCOUNT)
                self.account()
                self.stage = 2
                continue
            if len(self.fields) < 2:
                return True
            mid, version = int(self.fields[0] or 0), int(self.fields[1] or 0)
            n = FIELDS.get(mid)
            if mid == 6:
                n = 2 if version >= 2 else 1
            if n is None:
                self.line("UNKNOWN id=%d" % mid)
                return False
            if len(self.fields) < n + 2:
                return True
            msg, self.fields = self.fields[:n + 2], self.fields[n + 2:]
            self.line("MSG " + " ".join(f if f else "-" for f in msg))
            self.handle(mid, msg)

    def price_of(self, symbol):
        for sym, price, _ in self.tickers.values():
            if sym == symbol:
                return price
        return 24.50

    def portfolio(self, symbol):
        shares = self.positions.get(symbol, 0)
        price = self.price_of(symbol)
        self.send(7, 6, 8314, symbol, "STK", "", 0, "", "USD", symbol, shares,
                  "%.2f" % price, "%.2f" % (shares * price), "%.2f" % price, 0, 0, ACCOUNT)
        self.line("PORTFOLIO %s %d" % (symbol, shares))

    # The account's values and positions (sent at the connect as well: the
    # program may ask for account updates only later).
    def account(self):
        for key in ("NetLiquidation", "AvailableFunds"):
            self.send(6, 2, key, "99993.00", "USD", ACCOUNT)
        for symbol in self.positions:
            self.portfolio(symbol)

    def handle(self, mid, msg):
        if mid == 1:
            self.tickers[int(msg[2])] = [msg[3], 24.50 if msg[3] == "INTC" else 50.0, 0]
            self.send(1, 6, msg[2], 9, "24.30", 0, 0)
            self.send(2, 6, msg[2], 8, 12000)
        elif mid == 2:
            self.tickers.pop(int(msg[2]), None)
        elif mid == 6:
            self.account()
        elif mid == 3:
            self.order(msg)
        elif mid == 4:
            self.send(3, 6, msg[2], "Cancelled", 0, 0, 0, 0, 0, 0, self.client_id, "")

    def order(self, msg):
        oid, symbol, action, qty = msg[2], msg[3], msg[13], int(msg[14] or 0)
        self.line("ORDER %s %s %d %s %s %s" % (oid, action, qty, symbol, msg[15], msg[18]))
        if qty == 7:
            self.send(4, 2, oid, 201, "Order rejected - reason:The stand-in refuses 7 shares")
            self.line("REJECTED %s" % oid)
            return
        price = self.price_of(symbol)
        signed = qty if action == "BUY" else -qty
        self.positions[symbol] = self.positions.get(symbol, 0) + signed
        cid = self.client_id
        self.send(3, 6, oid, "Submitted", 0, qty, 0, 0, 0, 0, cid, "")
        self.send(3, 6, oid, "Filled", qty, 0, "%.2f" % price, 1, 0, "%.2f" % price, cid, "")
        # The broker's position first, then the execution that made it.
        self.portfolio(symbol)
        self.exec_n += 1
        side = "BOT" if action == "BUY" else "SLD"
        self.send(11, 7, -1, oid, 8314, symbol, "STK", "", 0, "", "SMART", "USD", symbol,
                  "0001f4e8.%04d.01" % self.exec_n, "20261130  10:%02d:00" % (self.exec_n % 60),
                  ACCOUNT, "ISLAND", side, qty, "%.2f" % price, 1, cid, 0, qty, "%.2f" % price)
        self.line("FILLED %s %s %d %s position %d" % (oid, action, qty, symbol,
                                                     self.positions[symbol]))

    def ticks(self):
        for tid, t in self.tickers.items():
            t[2] += 1
            t[1] = round(t[1] + (0.01 if t[2] % 4 < 2 else -0.01), 2)
            p = t[1]
            self.send(1, 6, tid, 1, "%.2f" % (p - 0.01), 0, 0)
            self.send(1, 6, tid, 2, "%.2f" % (p + 0.01), 0, 0)
            self.send(2, 6, tid, 0, 5)
            self.send(2, 6, tid, 3, 7)
            self.send(1, 6, tid, 4, "%.2f" % p, 0, 0)
            self.send(2, 6, tid, 5, 100)


def main():
    if len(sys.argv) != 4:
        sys.stderr.write("usage: kvtwsbroker.py PORT_FILE LOG_FILE CONTROL_FILE\n")
        return 2
    port_file, log_file, control = sys.argv[1:]
    log = open(log_file, "w")
    lsock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    lsock.bind(("127.0.0.1", 0))
    lsock.listen(4)
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % lsock.getsockname()[1])
    os.rename(port_file + ".tmp", port_file)
    log.write("LISTEN\n")
    log.flush()
    positions = {"INTC": 40}
    exec_n = 0
    while True:
        conn, _ = lsock.accept()
        log.write("ACCEPT\n")
        log.flush()
        c = Client(conn, log)
        c.positions, c.exec_n = positions, exec_n
        next_tick = time.monotonic() + 0.5
        while True:
            wait = max(0.0, next_tick - time.monotonic())
            ready, _, _ = select.select([conn], [], [], wait)
            if ready and not c.read():
                break
            if os.path.exists(control):
                with open(control) as f:
                    what = f.read().strip()
                os.remove(control)
                if what == "reset":
                    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                log.write("PEER %s\n" % what)
                log.flush()
                break
            if time.monotonic() >= next_tick:
                c.ticks()
                next_tick = time.monotonic() + 0.5
        positions, exec_n = c.positions, c.exec_n
        conn.close()
        log.write("CLOSED\n")
        log.flush()


if __name__ == "__main__":
    sys.exit(main())
