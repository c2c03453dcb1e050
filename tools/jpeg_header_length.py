#!/usr/bin/env python3
"""Prints, for each JPEG file given, the bytes from its SOI to the end of
its first scan header, with the segments on the way: the length that the
format-2 JPEG detection must allow for a real header (JpegTracker's
kMaxHeaderBytes).

Usage: tools/jpeg_header_length.py FILE...
"""
import sys


def header_length(data):
    """Bytes from SOI to the end of the first SOS segment, and the markers."""
    if data[:2] != b"\xff\xd8":
        raise ValueError("no SOI")
    pos = 2
    markers = []
    while pos + 4 <= len(data):
        if data[pos] != 0xFF:
            raise ValueError("no marker at %d" % pos)
        while data[pos] == 0xFF:
            pos += 1
        marker = data[pos]
        length = data[pos + 1] << 8 | data[pos + 2]
        markers.append("%02X:%d" % (marker, length))
        pos += 1 + length
        if marker == 0xDA:
            return pos, markers
    raise ValueError("no SOS")


def main():
    longest = 0
    for name in sys.argv[1:]:
        with open(name, "rb") as f:
            data = f.read()
        try:
            length, markers = header_length(data)
        except ValueError as e:
            print("%s: %s" % (name, e))
            continue
        longest = max(longest, length)
        print("%8d  %s  %s" % (length, name, " ".join(markers)))
    print("%8d  longest" % longest)


if __name__ == "__main__":
    main()
