#!/usr/bin/env python3
# Writes the seed inputs of the fuzz targets that need a valid shape to
# reach their records: alert files of 2,044 + 144 x k bytes, tick files of
# every record form, and relay replies (a mode byte, then blocks of a
# little-endian u16 length and their bytes). Run from this folder.
import os
import struct

base = os.path.dirname(os.path.abspath(__file__))


def w(folder, name, data):
    os.makedirs(os.path.join(base, folder), exist_ok=True)
    with open(os.path.join(base, folder, name), 'wb') as f:
        f.write(data)


def alert(sym, flags, enabled, armed, fired, high, low):
    r = sym.encode().ljust(32, b'\0')
    r += struct.pack('<IIII', flags, enabled, armed, fired)
    r += struct.pack('<fIfI', high, 0, low, 0)
    r += b'\0' * 80
    assert len(r) == 144
    return r


hdr = b'\0' * 2044
w('alertsfile', 'empty.dat', hdr)
w('alertsfile', 'one.dat', hdr + alert('IBM', 1, 3, 3, 0, 100.5, 90.25))
w('alertsfile', 'three.dat', hdr + alert('IBM', 1, 3, 1, 2, 100.5, 90.25) + alert('MSFT', 0, 1, 1, 0, 30, 0) +
  alert('ES~FU', 3, 2, 2, 0, 0, 4500.25))


def full(kind, size, t, p):
    return struct.pack('<IIf', (kind & 6) | size << 3, t, p)


def compact(kind, size, sec, steps):
    return struct.pack('<I', 1 | (kind & 6) | (size & 0x1fff) << 3 | (sec & 0xff) << 16 | (steps & 0xff) << 24)


def paired(s1, st1, z1, s2, st2, z2):
    return struct.pack('<I', 7 | (s1 & 7) << 3 | (st1 & 7) << 6 | (z1 & 0xff) << 9 | (s2 & 0xf) << 17 |
                       (st2 & 7) << 21 | (z2 & 0xff) << 24)


day = 1704153600
t = full(0, 10, day + 36000, 4500.25) + full(2, 5, day + 36001, 4500.0) + full(4, 7, day + 36001, 4500.5)
t += compact(0, 40, 2, 1) + compact(2, 3, 0, -1) + compact(4, 9, 1, 2) + paired(1, 1, 1, 1, -1, 2)
t += paired(2, -2, 5, 0, 0, 0) + full(0, 20, day + 86400 + 34200, 4510.0) + compact(0, 1, 255, -128)
w('tickfile', 'session.tsdata', t)


def rec(code, last=False, err=0, sym=0, time=0):
    r = bytearray(36)
    r[0] = code | (0x80 if last else 0)
    r[1] = err
    struct.pack_into('<H', r, 2, sym)
    struct.pack_into('<i', r, 4, time)
    return bytes(r)


def blocks(n, per, error_at=-1):
    recs = [rec(2, i == n - 1, 14 if i == error_at else 0, 0, 1000 + i) for i in range(n)]
    return [b''.join(recs[i:i + per]) for i in range(0, n, per)]


def inp(mode, bl):
    return bytes([mode]) + b''.join(struct.pack('<H', len(b)) + b for b in bl)


w('relayreply', 'history.bin', inp(0, blocks(61, 28)))
w('relayreply', 'error_in_block2.bin', inp(0, blocks(61, 28, 30)))
w('relayreply', 'stopped_early.bin', inp(2, blocks(61, 28)))
w('relayreply', 'no_last_record.bin', inp(0, [b''.join(rec(2, False, 0, 0, i) for i in range(3))]))
w('relayreply', 'stream.bin', inp(1, [rec(10, True, 0, 7)]))
w('relayreply', 'stream_error.bin', inp(1, [rec(10, True, 7, 7)]))


# Page layouts, chart favourites and import lists: a 1572-byte window
# descriptor (kind at 8, settings at 272, study count at 1544), 224-byte
# studies and 12-byte items.
def descriptor(kind, symbol, unit, studies, items):
    r = bytearray(1572)
    struct.pack_into('<i', r, 8, kind)
    r[436:436 + len(symbol)] = symbol.encode()
    struct.pack_into('<i', r, 468, unit)
    struct.pack_into('<i', r, 544, kind)
    struct.pack_into('<i', r, 824, items)
    struct.pack_into('<i', r, 1544, studies)
    study = bytearray(224)
    struct.pack_into('<i', study, 0, 0x80001)
    return bytes(r) + bytes(study) * studies + b'\x01' * (12 * items)


w('pagesfile', 'two.kvc', struct.pack('<hh', 7, 2) + b'\0' * 20 +
  descriptor(1, 'IBM', 390, 2, 0) + descriptor(5, '', 0, 0, 3))
w('favoritefile', 'one.fav', struct.pack('<hh', 7, 1) + b'\0' * 20 + descriptor(1, 'IBM', 390, 1, 0))
imp = bytearray(412)
struct.pack_into('<H', imp, 4, 4)
imp[20:42] = b'Download from Internet'
w('importlist', 'web.imp', struct.pack('<hhiiii', 1, 1, 0, 1, 1, 0) + b'\0' * 16 + bytes(imp))


# Open orders: version 3, then 472-byte order images (symbol at 296, the
# relay part at 336 with quantity, limit, aux, order id, type and OCA group,
# status at 468).
def order(sym, status, qty, limit, order_id, kind=0, oca=b'', advisor=b''):
    r = bytearray(472)
    r[20:20 + len(advisor)] = advisor
    r[296:296 + len(sym)] = sym.encode()
    struct.pack_into('<iddiii', r, 336 + 4, qty, limit, 0.0, 0, order_id, 0)
    struct.pack_into('<I', r, 336 + 36, kind)
    r[336 + 40:336 + 40 + len(oca)] = oca
    struct.pack_into('<d', r, 280, limit)
    struct.pack_into('<I', r, 468, status)
    return bytes(r)


oo = struct.pack('<I', 3)
w('openorders', 'one.dump', oo + order('IBM', 4, 100, 101.5, 7))
w('openorders', 'three.dump', oo + order('IBM', 1, 100, 99.25, 8, oca=b'OCA1') +
  order('IBM', 7, -50, 105.0, 9, oca=b'OCA1') + order('ES~FU', 2, 1, 4500.25, 10, 0x100000, advisor=b'GRP'))
w('openorders', 'cut.dump', oo + order('MSFT', 3, 10, 30.5, 11) + order('MSFT', 3, 10, 31.0, 12)[:200])


# Live-quote dump: version 4096, then 8,140-byte records (symbol at 0, the
# session values at 104, the quote at 128, the time-and-sales ring of 128
# entries of 32 bytes at 2480 with its next index and wrapped flag after it,
# the histogram at 6584).
def dump_record(sym, price, ts_next, wrapped):
    r = bytearray(8140)
    r[0:len(sym)] = sym.encode()
    struct.pack_into('<6f', r, 104, price, price + 2, price - 2, price + 1, price - 0.5, 1.5)
    struct.pack_into('<3i3f3i', r, 128, 20240102, 36000, 1704189600, price - 0.25, price, price, 5, 7, 100)
    for i in range(128):
        struct.pack_into('<iiffiiii', r, 2480 + 32 * i, 36000 + i, 1704189600 + i, price + (i % 5) * 0.25,
                         price, 1 + i % 9, i % 3, 0, 0)
    struct.pack_into('<ii', r, 2480 + 128 * 32, ts_next, wrapped)
    struct.pack_into('<dd', r, 6584, price - 10, 0.25)
    for i in range(0, 250, 7):
        struct.pack_into('<i', r, 6600 + 4 * i, 100 + i)
    return bytes(r)


mv = struct.pack('<I', 4096)
w('mqtdump', 'one.dump', mv + dump_record('FZ', 100.5, 5, 0))
w('mqtdump', 'two.dump', mv + dump_record('FZ', 4500.25, 127, 1) + dump_record('ES', 10.0, 0, 1))


# Advisor data: the type byte (1 groups, 2 allocation profiles, 3 account
# aliases), then the XML of message 16.
w('advisorxml', 'groups.xml', b'\x01<?xml version="1.0" encoding="UTF-8"?>\n<ListOfGroups>'
  b'<Group><name>All</name><ListOfAccts varName="list"><String>DU1</String><String>DU2</String>'
  b'</ListOfAccts><defaultMethod>AvailableEquity</defaultMethod></Group>'
  b'<Group><name>One</name><ListOfAccts><String>DU3</String></ListOfAccts>'
  b'<defaultMethod>NetLiq</defaultMethod></Group></ListOfGroups>\n')
w('advisorxml', 'profiles.xml', b'\x02<?xml version="1.0" encoding="UTF-8"?>\n<ListOfAllocationProfiles>'
  b'<AllocationProfile><name>Half</name><type>1</type><ListOfAllocations varName="listOfAllocations">'
  b'<Allocation><acct>DU1</acct><amount>50.0</amount></Allocation>'
  b'<Allocation><acct>DU2</acct><amount>50.0</amount></Allocation></ListOfAllocations>'
  b'</AllocationProfile></ListOfAllocationProfiles>\n')
w('advisorxml', 'aliases.xml', b'\x03<?xml version="1.0" encoding="UTF-8"?>\n<ListOfAccountAliases>'
  b'<AccountAlias><account>DU1</account><alias>Main</alias></AccountAlias>'
  b'<AccountAlias><account>DU2</account><alias>Second &amp; more</alias></AccountAlias>'
  b'</ListOfAccountAliases>\n')


# Text files as users write them, for the readers of the configuration and
# of the tools.
top = os.path.join(base, '..', '..')


def text(path):
    with open(os.path.join(top, path), 'rb') as f:
        return f.read()


w('datafilestudy', 'values.txt', b'1/2/2024 5.5\n1/4/2024,7\r\n1/5/2024\t-1.25\nnot a date 3\n01/03/24 8\n'
  b'1/2/2024 6.5\n12/31/1969 1e39\n')
w('srcdatacfg', 'defaults.cfg', text('res/defaults/CONFIG/srcdata.cfg') +
  b'TIME_SERVER "time-a;time-b"\nREG_SERVER http://127.0.0.1:8080/\nCALENDAR_SERVER ""\n')
w('importcfg', 'defaults.cfg', text('res/defaults/CONFIG/import.cfg') +
  b'"Odd" Date,Skip,Adj Close*,Open Interest,Header,\\\\,x\n"Bad" ,Open\n')
w('soundscfg', 'quiet.cfg', struct.pack('<hh', 22 * 60, 7 * 60) +
  b'high.wav #High alert\r\nlow.wav #Low alert\r\n"my fill.wav" #Order filled\r\n---none--- #Cancel\r\n' +
  b'--none-- #x\r\n' * 10 + b'open.wav\r\nclose.wav\r\nlost.wav\r\nextra.wav\r\n')
w('quotecfg', 'testfeed.cfg', struct.pack('<iib', 34200, 57600, 0) + text('res/defaults/CONFIG/testfeed.cfg'))
w('quotecfg', 'tws.cfg', struct.pack('<iib', 72000, 3600, 1) + text('res/defaults/CONFIG/tws.cfg'))
w('updatechk', 'newer_config.txt', b'17 config\n\x0060310 24-01-02 14:30:00 50 0 0 0.0 UTC(NIST) *\n'
  b'60311 24-02-30 14:30:00 50 0 0 0.0 UTC(NIST) *\n\x001 korvane.exe\n20 config.id\n')
w('updatechk', 'newer_program.txt', b'\x00 60310 99-12-31 23:59:60 UTC\n\x0099999999 korvane.exe\n1 config.id\n')
w('httpreply', 'page.txt', b'\x00HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n\r\n'
  b'line1\r\nline2')
w('httpreply', 'redirect.txt', b'\x00HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:PORT/next\r\n'
  b'Content-Length: 0\r\n\r\n')
w('httpreply', 'relative.txt', b'\x00HTTP/1.0 301 Moved\r\nLocation: /other?x=1\r\n\r\n')
w('httpreply', 'chunked.txt', b'\x00HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n'
  b'5\r\nab\ncd\r\n0\r\n\r\n')
w('httpreply', 'denied.txt', b'\x00HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm="x"\r\n\r\n')
w('httpreply', 'daytime.txt', b'\x01\n60310 24-01-02 14:30:00 50 0 0 0.0 UTC(NIST) *\n')
rnd = bytes((i * 1103515245 + 12345) >> 16 & 0xff for i in range(2100))
w('randomdata', 'two_buffers.data', rnd)
w('randomdata', 'short.data', rnd[:100])


def price_header(bars, ext):
    h = bytearray(256)
    struct.pack_into('<HHI', h, 0, 0, 1, 0x9AE5E1A5)
    h[8:11] = b'IBM'
    struct.pack_into('<iiii', h, 100, 390, bars, 20240102, 20240102 + bars - 1)
    struct.pack_into('<i', h, 152, ext)
    return bytes(h)


def price_bar(i):
    return struct.pack('<4fiiIi', 100 + i, 101 + i, 99 + i, 100.5 + i, 1000, 0, 1, 1704153600 + 86400 * i)


# The first byte asks the target to reseal the checksum (bit 0) and picks
# the adjustment (the bits above it).
w('pricecopy', 'three_bars.dyd', b'\x03' + price_header(3, 1) + b'\0' * 128 + b''.join(price_bar(i) for i in range(3)))
w('pricecopy', 'cut.dyd', b'\x05' + price_header(4, 0) + b''.join(price_bar(i) for i in range(3)))
w('symdir', 'nasdaq.txt', b'Symbol|Security Name|Market Category|Test Issue\r\nAAPL|Apple Inc. - Common Stock|Q|N\r\n'
  b'ZZZ|Last|Q|N\r\nAB$C|Preferred|Q|N\r\n|No symbol|Q|N\r\nNONAME\r\nMSFT|Microsoft Corporation|Q|N\r\n'
  b'AAPL|Again|Q|N\r\n' + b'X' * 600 + b'|long\r\nFile Creation Time: 0101202400:00|||\r\n')
w('twshandshake', 'v37.bin', b'37\x0020261210 14:00:00 EST\x00')
w('twshandshake', 'v45_then_messages.bin', b'45\x0020261210 14:00:00 EST\x009\x001\x0042\x00')
w('twshandshake', 'too_old.bin', b'36\x0020261210 14:00:00 EST\x00')
w('twshandshake', 'no_time.bin', b'47\x00')
