#!/usr/bin/env python3
"""Writes a few small valid archives as a starting corpus for fuzz_archive (stored entries, folders,
extra records, comments, a span block, a multi-volume first part)."""
import os
import struct
import sys
import zlib


def block(kind, flags, body):
    head = bytes([ord(kind)]) + struct.pack('<HH', flags, 7 + len(body)) + body
    crc = (zlib.crc32(head) ^ 0xFFFFFFFF) & 0xFFFF
    return struct.pack('<H', crc) + head


def archive(flags=0):
    return block('R', flags, b'-tka-' + b'\x0b' + bytes(12))


def file(name, data, flags=0, extras=b'', comment=b''):
    crc = zlib.crc32(data) ^ 0xFFFFFFFF
    body = bytes([0, 0, 0, 20, 20, 0]) + struct.pack('<IIIII', crc, 0x20, 0x5A8B6000, len(data), len(data))
    body += struct.pack('<H', len(name)) + name
    return block('D', flags, body) + extras + comment + data


def folder(name, flags=0):
    return block('V', flags, struct.pack('<IH', 0x10, len(name)) + name)


def comment(text, flags=0):
    return block('C', flags, bytes(6) + text)


def phtk():
    return block('I', 0, b'PHTK' + struct.pack('<QQQ', 133000000000000000, 133000000010000000, 133000000020000000))


seeds = {
    'plain': archive() + folder(b'docs') + file(b'docs\\a.txt', b'hello world') + block('S', 0, b''),
    'extras': archive(0x20) + comment(b'archive note') +
              file(b'x.bin', bytes(range(256)) * 4, 0x8000 | 0x20, phtk(), comment(b'entry', 0x40)),
    'span': archive() + block('X', 0, bytes(5) + struct.pack('<IQQ', 7, 3, 1)) + b'y' * 518 + file(b'b', b'b'),
    'solid': archive(0x04) + file(b'one', b'1' * 100) + file(b'two', b'2' * 100, 0x0004),
    'volume': archive(0x08) + file(b'split', b'part', 0x10),
    'signed': archive(0x2000) + file(b's', b's') + block('A', 0, bytes(513)),
}
out = sys.argv[1] if len(sys.argv) > 1 else 'build/fuzz/corpus'
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name + '.tka'), 'wb') as f:
        f.write(data)
