#!/usr/bin/env python3
"""Writes the seed corpus of the viewer's fuzz targets (corpus/<name>/).

The seeds are small and made here from fixed values, so running this again
gives the same files. Run it after changing a list below."""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def u16le(s, bom=True):
    return (b"\xff\xfe" if bom else b"") + s.encode("utf-16-le")


def u16be(s):
    return b"\xfe\xff" + s.encode("utf-16-be")


def ini_seeds():
    text = "[Glance]\r\nWidth=640\r\nFullScreen=1\r\n[SelPath]\r\nLastSel=/home/ann/照片\r\n"
    # Byte 0 steers the writes the target makes; the rest is the file.
    return {
        "utf16le-crlf.ini": b"\x00" + u16le(text),
        "utf16be.ini": b"\x01" + u16be(text),
        "utf8-bom-lf.ini": b"\x02" + b"\xef\xbb\xbf" + text.replace("\r\n", "\n").encode(),
        "plain-cr-odd.ini": b"\x03" + b"[a]\rk = $1F\r[ b ]\rk=0x10\r=\rno equals\r[]\rx=-2147483648\r",
        "dup-sections.ini": b"\x05" + b"top=1\n[S]\nA=1\n[s]\na=2\nB=[x]\n[T]\nb=3",
        "utf16-odd-byte.ini": b"\x06" + u16le("[X]\r\nk=v\r\n") + b"\x41",
    }


def frame(ident, param, payload):
    return struct.pack("<iii", ident, param, len(payload)) + payload


def handoff(cur, lst="", mode=2, hwnd=0):
    def field(s):
        b = s.encode("utf-16-le")[:520]
        return b + b"\0" * (520 - len(b))
    return field(cur) + field(lst) + struct.pack("<ii", mode, hwnd)


def frames_seeds():
    # The first four bytes seed the chunking; the rest is the stream.
    rec = handoff("/home/ann/Pictures/a.png")
    return {
        "handoff.bin": b"\x01\x00\x00\x00" + frame(2, 0, rec),
        "close-then-archiver.bin": b"\x07\x00\x00\x00" + frame(5121, 0, b"") + frame(1, 77, b"\0" * 36),
        "three-and-partial.bin": b"\x2a\x00\x00\x00" + frame(3, 1, b"abc") + frame(2, 2, b"short")
        + frame(9, 9, b"") + struct.pack("<iii", 2, 0, 1048) + b"part",
        "broken-length.bin": b"\x05\x00\x00\x00" + frame(4, 4, b"x") + struct.pack("<iii", 2, 0, -1),
        "too-long.bin": b"\x09\x00\x00\x00" + struct.pack("<iii", 2, 0, 64 * 1024 + 1),
    }


def handoff_seeds():
    return {
        "plain.bin": handoff("/home/ann/Pictures/a.png"),
        "archive-list.bin": handoff("/tmp/arc/dir/b.jpg", "/tmp/arc/list.txt", 1, 0),
        "archiver-handle.bin": handoff("c.gif", "", 1, 4242),
        "full-fields.bin": handoff("p" * 260, "q" * 260, 2, -1),
        "junk-after-zero.bin": (b"a\0\0\0junk" + b"\0" * 512) + handoff("", "l")[520:],
        "short.bin": handoff("/x")[:100],
    }


def mountinfo_seeds():
    table = (
        b"22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        b"40 22 0:35 / /home/ann/net rw shared:20 - nfs4 srv:/export rw,vers=4.2\n"
        b"41 40 0:36 / /home/ann/net/fuse\\040dir rw,nosuid shared:21 - fuse.sshfs ann@host: rw\n"
        b"42 22 0:37 / /media/usb rw - fuseblk /dev/sdb1 rw\n"
    )
    return {
        "default-path.txt": table,
        "nfs.txt": b"/home/ann/net/a\0" + table,
        "escaped.txt": b"/home/ann/net/fuse dir/x.png\0" + table,
        "optional-fields.txt": b"/srv\0" + b"1 0 0:1 / /srv rw a:1 b:2 c:3 - cifs //h/s rw\n2 0 0:2 / /srv rw -\n",
        "root-only.txt": b"/\0" + b"1 0 0:1 / / rw - 9p host rw",
    }


def cmdline_seeds():
    return {
        "path.txt": b"/home/ann/Pictures/a.png",
        "uninstall.txt": b"/Uninstall",
        "config.txt": b"/tmp/arc/b.jpg\0/config\0/tmp/arc/list.txt\0/from\0Zeriduv",
        "handle.txt": b"c.gif\0/H\0  4242 \0/fromZeriduv\0",
        "handle-bad.txt": b"c.gif\0/h\0x12\0/FROMZERI\0DUV\0extra",
        "empty-args.txt": b"\0\0\0",
    }


def http_response_seeds():
    # Byte 0: piece size (low six bits, plus one) and HEAD (0x40); the rest
    # is what the server sends.
    ok = b"HTTP/1.0 200 OK\r\n"
    return {
        "length.txt": b"\x00" + ok + b"Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello+extra",
        "until-close.txt": b"\x03" + b"HTTP/1.1 200 \n\nbody until close",
        "redirect.txt": b"\x07" + b"HTTP/1.0 302 Found\r\nLocation: http://u:p@[::1]:81/a b?c\r\n\r\n",
        "error-status.txt": b"\x01" + b"HTTP/1.0 503 Busy\r\nRetry-After: 1\r\n\r\n",
        "head.txt": b"\x40" + ok + b"Content-Length: 99999999\r\n\r\n",
        "bad-length.txt": b"\x02" + ok + b"Content-Length: 5\r\nContent-Length: 6\r\n\r\n",
        "long-line.txt": b"\x3f" + ok + b"X: " + b"a" * 400 + b"\r\n\r\n",
        "bad-status.txt": b"\x00" + b"HTTP/1.1 2x0 OK\r\n\r\n",
    }


def elf(is64, big, notes, align=4):
    e = ">" if big else "<"
    ident = b"\x7fELF" + bytes([2 if is64 else 1, 2 if big else 1, 1]) + b"\0" * 9
    if is64:
        off = 64 + 56
        head = ident + struct.pack(e + "HHIQQQIHHHHHH", 3, 62, 1, 0, 64, 0, 0, 64, 56, 1, 0, 0, 0)
        ph = struct.pack(e + "IIQQQQQQ", 4, 4, off, off, off, len(notes), len(notes), align)
    else:
        off = 52 + 32
        head = ident + struct.pack(e + "HHIIIIIHHHHHH", 3, 3, 1, 0, 52, 0, 0, 52, 32, 1, 0, 0, 0)
        ph = struct.pack(e + "IIIIIIII", 4, off, off, off, len(notes), len(notes), 4, align)
    return head + ph + notes


def note(big, name, kind, desc, align=4):
    e = ">" if big else "<"
    pad = lambda b: b + b"\0" * (-len(b) % align)
    return struct.pack(e + "III", len(name) + 1, len(desc), kind) + pad(name + b"\0") + pad(desc)


def elfnote_seeds():
    meta = b'{"type":"deb","name":"zeriduv","version":"6.2.0.1180"}\0'
    build_id = lambda big: note(big, b"GNU", 3, bytes(range(20)))
    return {
        "le64.so": elf(True, False, build_id(False) + note(False, b"FDO", 0xCAFE1A7E, meta)),
        "be32.so": elf(False, True, note(True, b"FDO", 0xCAFE1A7E, meta)),
        "align8.so": elf(True, False, note(False, b"FDO", 0xCAFE1A7E, b'{"version":"1.2"}', 8), 8),
        "no-version.so": elf(True, False, note(False, b"FDO", 0xCAFE1A7E, b'{"name":"x"}')),
        "cut.so": elf(True, False, note(False, b"FDO", 0xCAFE1A7E, meta))[:130],
    }


def archivelist_seeds():
    good = "[files]\r\na.jpg\r\nsub/b.png\r\n[param]\r\ncurrent=1\r\nhandle=4242\r\n"
    return {
        "utf16le.txt": u16le(good),
        "utf16be.txt": u16be(good),
        "utf8-bom.txt": b"\xef\xbb\xbf" + "[files]\n照片.jpg\n[param]\ncurrent=0\nhandle=0x1F\n".encode(),
        "hostile.txt": u16le("[files]\n../x.jpg\n/abs.jpg\na//b.jpg\nok.jpg\nok.jpg\n[param]\ncurrent=0\nhandle=7\n"),
        "no-param.txt": u16le("[files]\ncurrent_view.jpg\nhandle=3.jpg\n"),
        "bad-current.txt": u16le("[files]\na.jpg\n[param]\ncurrent=abc\nhandle=1\n"),
    }


def main():
    corpora = {
        "ini": ini_seeds(),
        "frames": frames_seeds(),
        "handoff": handoff_seeds(),
        "mountinfo": mountinfo_seeds(),
        "cmdline": cmdline_seeds(),
        "http_response": http_response_seeds(),
        "elfnote": elfnote_seeds(),
        "archivelist": archivelist_seeds(),
    }
    for name, seeds in corpora.items():
        folder = os.path.join(HERE, "corpus", name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for file, data in seeds.items():
            with open(os.path.join(folder, file), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
