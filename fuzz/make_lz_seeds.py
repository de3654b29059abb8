#!/usr/bin/env python3
"""Writes starting inputs for fuzz_lz: small files packed by tka at every level, with and without
filters, as the target's input (a settings byte, the unpacked size, the packed data of the entry).
Usage: fuzz/make_lz_seeds.py TKA OUTDIR"""
import math
import os
import struct
import subprocess
import sys
import tempfile


def entries(archive):
    """(method, window exponent, filter header byte, unpacked size, packed bytes) of each file entry."""
    data = open(archive, 'rb').read()
    pos = 0
    found = []
    while pos + 7 <= len(data):
        kind = data[pos + 2]
        flags, size = struct.unpack_from('<HH', data, pos + 3)
        if size < 7:
            break
        if kind == ord('D'):
            head = data[pos:pos + size]
            packed, unpacked = struct.unpack_from('<II', head, 25)
            body = pos + size
            # Extra records and an entry comment come before the packed data.
            while body + 7 <= len(data) and data[body + 2] in (ord('I'), ord('C')):
                body += struct.unpack_from('<H', data, body + 5)[0]
            found.append((head[12], (flags >> 8) & 15, head[7], unpacked, data[body:body + packed]))
            pos = body + packed
        else:
            pos += size
    return found


def inputs(work):
    text = open('/usr/share/common-licenses/GPL-3', 'rb').read()[:40000]
    yield 'text.txt', text
    yield 'runs.bin', b'a' * 5000 + bytes(range(256)) * 30 + b'b' * 70000
    yield 'sine16.wav', b'RIFF' + bytes(40) + b''.join(
        struct.pack('<h', int(12000 * math.sin(i / 9.0))) for i in range(30000))
    yield 'sine8.raw', bytes(int(128 + 100 * math.sin(i / 5.0)) for i in range(30000))
    # A 24-bit BMP of 64 x 48 pixels with smooth colours.
    w, h = 64, 48
    row = lambda y: b''.join(bytes(((x * 4) & 255, (y * 5) & 255, ((x + y) * 3) & 255)) for x in range(w))
    pixels = b''.join(row(y) for y in range(h))
    header = b'BM' + struct.pack('<IHHI', 54 + len(pixels), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    yield 'image.bmp', header + info + pixels
    dll = '/usr/lib/gcc/i686-w64-mingw32'
    for root, _, files in os.walk(dll):
        for name in sorted(files):
            if name.endswith('.dll'):
                yield 'code.dll', open(os.path.join(root, name), 'rb').read()[:200000]
                return


def main():
    tka, out = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        n = 0
        for name, data in inputs(work):
            path = os.path.join(work, name)
            with open(path, 'wb') as f:
                f.write(data)
            for level in (1, 2, 3, 4):
                for window in ('32k', '256k'):
                    archive = os.path.join(work, 'a.tka')
                    if os.path.exists(archive):
                        os.remove(archive)
                    subprocess.run([tka, 'a', '-m%d' % level, '--window', window, archive, path],
                                   check=True, stdout=subprocess.DEVNULL, cwd=work)
                    for method, exponent, filtered, unpacked, packed in entries(archive):
                        if method < 1 or method > 4 or unpacked == 0 or unpacked > 1 << 18:
                            continue
                        settings = (method & 3) | (exponent << 2) | (0x80 if filtered else 0)
                        seed = bytes([settings]) + struct.pack('<I', unpacked - 1)[:3] + packed
                        with open(os.path.join(out, 'seed%03d' % n), 'wb') as f:
                            f.write(seed)
                        n += 1
        print('%d seeds in %s' % (n, out))


main()
