#!/usr/bin/env python3
"""Writes a small 7z archive whose LZMA-packed header declares COUNT entries.
With --names every entry has a name ("a") and all are empty folders, as a
real header of that many entries would say; without, the header declares
the count and holds nothing for it, so that a reader that sizes its entries
by the count alone takes gigabytes for a few bytes. The regression corpus
holds both, made with 2000000 (--names) and 50000000.
    tests/fuzz/make-header-bomb.py [--names] COUNT OUT"""
import lzma
import struct
import sys
import zlib


def number(value):
    """A 7z number: the leading one bits of the first byte count the bytes after it."""
    for extra in range(8):
        if value < 1 << (7 * (extra + 1)):
            mask = (0xFF << (8 - extra)) & 0xFF
            return bytes([mask | (value >> (8 * extra))]) + value.to_bytes(8, "little")[:extra]
    return b"\xff" + struct.pack("<Q", value)


def main():
    names_too = sys.argv[1] == "--names"
    count, out = int(sys.argv[1 + names_too]), sys.argv[2 + names_too]
    empty_streams = bytes([0xFF] * (count // 8))
    if count % 8:
        empty_streams += bytes([(0xFF << (8 - count % 8)) & 0xFF])
    names = b"\x00" + "a\x00".encode("utf-16-le") * count
    header = b"\x01\x05" + number(count)
    if names_too:
        header += (b"\x0e" + number(len(empty_streams)) + empty_streams
                   + b"\x11" + number(len(names)) + names)
    header += b"\x00\x00"
    lzma_filter = {"id": lzma.FILTER_LZMA1, "dict_size": 1 << 20}
    packed = lzma.compress(header, format=lzma.FORMAT_RAW, filters=[lzma_filter])
    properties = lzma._encode_filter_properties(lzma_filter)
    encoded = (b"\x17"
               + b"\x06" + number(0) + number(1) + b"\x09" + number(len(packed)) + b"\x00"
               + b"\x07\x0b" + number(1) + b"\x00"
               + number(1) + b"\x23\x03\x01\x01" + number(len(properties)) + properties
               + b"\x0c" + number(len(header))
               + b"\x0a\x01" + struct.pack("<I", zlib.crc32(header)) + b"\x00\x00")
    start = struct.pack("<QQI", len(packed), len(encoded), zlib.crc32(encoded))
    signature = b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start
    with open(out, "wb") as archive:
        archive.write(signature + packed + encoded)


main()
