#!/usr/bin/env python3
"""Writes the seed corpora of the EXIF and JPEG-header fuzz targets:
corpus/exif_text, corpus/exif_edit, corpus/jpeg_segments, corpus/orientation.

Every EXIF block is built here field by field; the JPEGs around them come
from cjpeg (libjpeg-turbo) fed a small picture made here, so a rerun gives the
same bytes. Usage: codec/fuzz/make_seeds.py (needs cjpeg on PATH).
"""
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))

SHORT, LONG, RATIONAL, ASCII, SRATIONAL, UNDEFINED = 3, 4, 5, 2, 10, 7
SIZES = {1: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, UNDEFINED: 1, SRATIONAL: 8}


def jpeg(w, h, quality=75, extra=()):
    """A w x h JPEG of a smooth pattern through cjpeg."""
    px = bytearray()
    for y in range(h):
        for x in range(w):
            px += bytes(((x * 255) // max(w - 1, 1), (y * 255) // max(h - 1, 1), ((x + y) * 37) & 255))
    ppm = b"P6\n%d %d\n255\n" % (w, h) + bytes(px)
    return subprocess.run(["cjpeg", "-quality", str(quality), *extra], input=ppm, capture_output=True,
                          check=True).stdout


def tiff(ifds, le=True):
    """A TIFF structure: `ifds` is a list of IFDs, each a list of
    (tag, type, values) with values a list of ints (pairs for rationals) or
    bytes for ASCII/UNDEFINED; entries whose tag is 0x8769/0x8825 take the
    offset of the sub-IFD named by their value (an index into `ifds`), and
    0x0201 the offset of the blob given as bytes. IFD 0 links to IFD 1 when
    `link` entries ask: the chain is IFD0 -> the IFD named "next"."""
    e = "<" if le else ">"
    # First pass: lay out the IFDs, then the out-of-line values.
    order = list(range(len(ifds)))
    at = 8
    ifd_at = {}
    for i in order:
        ifd_at[i] = at
        at += 2 + 12 * len(ifds[i]["entries"]) + 4
    data = bytearray()
    blob_at = {}
    out_of_line = {}
    for i in order:
        for n, (tag, typ, val) in enumerate(ifds[i]["entries"]):
            if tag in (0x8769, 0x8825) or tag == 0x0201:
                continue
            raw = encode(e, typ, val)
            if len(raw) > 4:
                out_of_line[(i, n)] = at + len(data)
                data += raw
                if len(data) % 2:
                    data += b"\0"
    for i in order:
        for n, (tag, typ, val) in enumerate(ifds[i]["entries"]):
            if tag == 0x0201:
                blob_at[(i, n)] = at + len(data)
                data += val
    out = bytearray(b"II*\0" if le else b"MM\0*")
    out += struct.pack(e + "I", ifd_at[0])
    for i in order:
        ents = ifds[i]["entries"]
        out += struct.pack(e + "H", len(ents))
        for n, (tag, typ, val) in enumerate(ents):
            if tag in (0x8769, 0x8825):
                out += struct.pack(e + "HHII", tag, LONG, 1, ifd_at[val])
            elif tag == 0x0201:
                out += struct.pack(e + "HHII", tag, LONG, 1, blob_at[(i, n)])
            else:
                raw = encode(e, typ, val)
                count = len(raw) // SIZES[typ]
                if (i, n) in out_of_line:
                    out += struct.pack(e + "HHII", tag, typ, count, out_of_line[(i, n)])
                else:
                    out += struct.pack(e + "HHI", tag, typ, count) + raw.ljust(4, b"\0")
        nxt = ifds[i].get("next")
        out += struct.pack(e + "I", ifd_at[nxt] if nxt is not None else 0)
    return bytes(out + data)


def encode(e, typ, val):
    if typ in (1, ASCII, UNDEFINED):
        return bytes(val)
    if typ == SHORT:
        return b"".join(struct.pack(e + "H", v) for v in val)
    if typ == LONG:
        return b"".join(struct.pack(e + "I", v) for v in val)
    if typ in (RATIONAL, SRATIONAL):
        f = "i" if typ == SRATIONAL else "I"
        return b"".join(struct.pack(e + f + f, a, b) for a, b in val)
    raise ValueError(typ)


def exif_block(orientation=6, le=True, thumb=None, gps=True, w=16, h=8):
    ifd0 = [(0x010F, ASCII, b"Vela\0"), (0x0110, ASCII, b"Test Camera 1\0"), (0x0112, SHORT, [orientation]),
            (0x0132, ASCII, b"2024:05:06 07:08:09\0"), (0x8769, LONG, 1)]
    exif = [(0x829A, RATIONAL, [(1, 250)]), (0x829D, RATIONAL, [(28, 10)]), (0x8827, SHORT, [200]),
            (0x9003, ASCII, b"2024:05:06 07:08:09\0"), (0x9204, SRATIONAL, [(-1, 3)]), (0x9209, SHORT, [16]),
            (0x920A, RATIONAL, [(35, 1)]), (0xA002, LONG, [w]), (0xA003, SHORT, [h])]
    ifds = [{"entries": ifd0}, {"entries": exif}]
    if gps:
        ifd0.append((0x8825, LONG, len(ifds)))
        ifds.append({"entries": [(0x0001, ASCII, b"N\0"), (0x0002, RATIONAL, [(31, 1), (14, 1), (2456, 100)]),
                                 (0x0003, ASCII, b"W\0"), (0x0004, RATIONAL, [(121, 1), (28, 1), (0, 1)]),
                                 (0x0005, 1, b"\1"), (0x0006, RATIONAL, [(125, 10)])]})
    if thumb is not None:
        ifds[0]["next"] = len(ifds)
        ifds.append({"entries": [(0x0103, SHORT, [6]), (0x0201, LONG, thumb), (0x0202, LONG, [len(thumb)])]})
    ifd0.sort()
    return tiff(ifds, le)


def with_app1(jpg, payload, marker=0xE1):
    seg = bytes((0xFF, marker)) + struct.pack(">H", len(payload) + 2) + payload
    return jpg[:2] + seg + jpg[2:]


def write(folder, name, data):
    d = os.path.join(HERE, "corpus", folder)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def main():
    thumb = jpeg(8, 8, 50)
    pic = jpeg(16, 8)  # a multiple of the 4:2:0 block size: every turn is perfect
    odd = jpeg(13, 7)  # not one: a perfect turn must fail
    le6 = exif_block(6, True, thumb)
    be3 = exif_block(3, False, thumb, gps=False)
    bare = exif_block(1, True, None, gps=False)
    xmp = b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta><rdf:Description tiff:Orientation=\"8\"/></x:xmpmeta>"
    exif6 = with_app1(pic, b"Exif\0\0" + le6)
    exif3 = with_app1(pic, b"Exif\0\0" + be3)
    both = with_app1(with_app1(pic, xmp), b"Exif\0\0" + exif_block(8, True, thumb))

    # The EXIF text: the first byte picks the name the file is read under.
    write("exif_text", "jpeg-le-gps-thumb", b"\0" + exif6)
    write("exif_text", "jpeg-be", b"\0" + exif3)
    write("exif_text", "tiff-block-as-tif", b"\1" + le6)
    write("exif_text", "raw-named", b"\3" + exif_block(1, True, None, gps=True))

    # The EXIF rewrite: the first byte picks the user's turn (1..5), the rest is the JPEG.
    write("exif_edit", "orient6-rot-cw", b"\3" + exif6)
    write("exif_edit", "orient3-be-hflip", b"\4" + exif3)
    write("exif_edit", "orient8-xmp", b"\1" + both)
    write("exif_edit", "odd-size", b"\2" + with_app1(odd, b"Exif\0\0" + bare))

    # The segment scan: headers as they come, fill bytes, restart markers before SOS.
    write("jpeg_segments", "exif-xmp", both)
    write("jpeg_segments", "plain", pic)
    write("jpeg_segments", "fill-bytes", pic[:2] + b"\xff\xff\xff" + pic[2:])
    write("jpeg_segments", "header-cut", exif6[:60])

    # The orientation reader: JPEGs and bare TIFF blocks.
    write("orientation", "jpeg-le-6", exif6)
    write("orientation", "jpeg-be-3", exif3)
    write("orientation", "tiff-le", le6)
    write("orientation", "tiff-long-orientation", tiff([{"entries": [(0x0112, LONG, [5])]}], False))


if __name__ == "__main__":
    main()
