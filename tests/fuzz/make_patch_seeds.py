#!/usr/bin/env python3
"""Writes the seed inputs of the patch fuzz target into tests/fuzz/corpus/patch/.

Each seed is the target's selector byte (bit 0: the 262160-byte source, bit 1: mend the BPS
checksums) and then a patch, or the selector 8 and a pair of images to make a patch of. The sources
are built here exactly as fuzz_patch.cpp builds them. Once a merge (run_fuzz.sh with FUZZ_KEEP=1)
has kept what covers more, the seeds it found no use for are gone from the folder.
Run it from anywhere: python3 tests/fuzz/make_patch_seeds.py
"""
import os
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SMALL = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
LARGE = bytes((i * 7 + (i >> 11)) & 0xFF for i in range(262160))


def number(n):
    out = bytearray()
    while True:
        x = n & 0x7F
        n >>= 7
        if n == 0:
            out.append(0x80 | x)
            return bytes(out)
        out.append(x)
        n -= 1


def bps(source, actions, metadata=b""):
    """actions: ("sr", length) | ("tr", bytes) | ("sc"/"tc", length, relative offset)."""
    body, target = bytearray(), bytearray()
    cursor = {"sc": 0, "tc": 0}
    for a in actions:
        if a[0] == "sr":
            body += number((a[1] - 1) << 2)
            target += source[len(target):len(target) + a[1]]
        elif a[0] == "tr":
            body += number((len(a[1]) - 1) << 2 | 1) + a[1]
            target += a[1]
        else:
            kind, length, move = a
            body += number((length - 1) << 2 | (2 if kind == "sc" else 3))
            body += number(abs(move) << 1 | (move < 0))
            cursor[kind] += move
            for _ in range(length):
                target.append((source if kind == "sc" else target)[cursor[kind]])
                cursor[kind] += 1
    head = b"BPS1" + number(len(source)) + number(len(target)) + number(len(metadata)) + metadata
    patch = head + body + zlib.crc32(source).to_bytes(4, "little") + zlib.crc32(bytes(target)).to_bytes(4, "little")
    return patch + zlib.crc32(patch).to_bytes(4, "little")


def ips(records, truncate=None):
    out = bytearray(b"PATCH")
    for offset, data in records:
        out += offset.to_bytes(3, "big")
        if isinstance(data, tuple):          # (count, value): a run record
            out += b"\0\0" + data[0].to_bytes(2, "big") + bytes([data[1]])
        else:
            out += len(data).to_bytes(2, "big") + data
    out += b"EOF"
    if truncate is not None:
        out += truncate.to_bytes(3, "big")
    return bytes(out)


def pair(first, steps):
    """The pair input of the target: first, then the script of steps that writes the second:
    ("lit", bytes) | ("copy", offset, length) | ("repeat", back, length) | ("run", value, count)."""
    out = bytearray(len(first).to_bytes(2, "little")) + first
    for s in steps:
        if s[0] == "lit":
            out += bytes([(len(s[1]) - 1) << 2]) + s[1]
        elif s[0] == "copy":
            out += bytes([(s[2] - 1) << 2 | 1]) + s[1].to_bytes(2, "little")
        elif s[0] == "repeat":
            out += bytes([(s[2] - 1) << 2 | 2, s[1] - 1])
        else:
            out += bytes([(s[2] - 1) // 4 << 2 | 3, s[1]])
    return bytes(out)


every_action = [("sr", 4), ("tr", b"xyz"), ("sc", 5, 10), ("tc", 4, 1), ("tc", 6, 10), ("sc", 3, -12), ("sr", 3)]
seeds = {
    "ips_small": b"\x00" + ips([(2, b"xyz"), (8, (4, 0x2A)), (70, b"!!")]),
    "ips_small_truncated": b"\x00" + ips([(0, b"q")], truncate=40),
    "ips_large": b"\x01" + ips([(0x10, b"\x01\x02\x03\x04"), (0x3E12, (32, 0x0F)), (0x3FFF0, b"end")]),
    "bps_small": b"\x00" + bps(SMALL, every_action, metadata=b"seed"),
    "bps_small_mend": b"\x02" + bps(SMALL, every_action)[:-12] + bytes(12),
    "bps_large": b"\x01" + bps(LARGE, [("sr", 0x100), ("tr", b"\xAA" * 40), ("sr", 262160 - 0x128)]),
    "not_a_patch": b"\x00hello",
    # A screen copied, a list shifted by one with a byte in front, a run, literals.
    "pair_edits": b"\x08" + pair(SMALL * 4, [("copy", 0, 40), ("copy", 0, 16), ("lit", b"\x33"), ("copy", 56, 63),
                                             ("run", 0xFF, 33), ("repeat", 3, 20), ("copy", 100, 64), ("lit", b"xyz")]),
    "pair_same_size": b"\x08" + pair(SMALL, [("copy", 0, 10), ("lit", b"Q"), ("copy", 11, 53)]),
}
os.makedirs(os.path.join(HERE, "corpus", "patch"), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(HERE, "corpus", "patch", name), "wb") as f:
        f.write(data)
