#!/bin/bash
# Seeds the fuzz corpora (corpus/<target>/seed-*) from archives made with
# mklzh and from every archive fixture of the test suite. Run from anywhere;
# rewrites only the seed-* files, so regress-* inputs and the inputs merged
# from fuzzing runs (found-*) stay.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fixtures="$here/../fixtures"
mklzh="${MKLZH:-$here/../../../shared/tools/mklzh/mklzh}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cd "$work"
python3 - <<'PY'
text = "".join("Line %02d: capture, dial and transfer.\r\n" % n for n in range(40))
open("TEXT.TXT", "w", newline="").write(text)
open("BIN.DAT", "wb").write(bytes((i * 37 + (i >> 3)) & 0xFF for i in range(700)))
open("RUN.DAT", "wb").write(b"A" * 300 + b"AB" * 100 + bytes(range(256)))
open("TINY.TXT", "wb").write(b"hi")
PY
"$mklzh" made-lh1.lzh -m lh1 -t 1995-06-30T23:59:58 TEXT.TXT
"$mklzh" made-mixed.lzh -m lh1 BIN.DAT RUN.DAT -m lh0 TINY.TXT -m lh1 -=EMPTY.TXT
"$mklzh" made-dirs.lzh -m lh1 "TEXT.TXT=DOCS/API/TEXT.TXT" -m lh0 "TINY.TXT=..\\UP.TXT" "TINY.TXT=C:\\ROOT.TXT"
"$mklzh" made-extra.lzh -x 3 -m lh1 RUN.DAT -m lh0 TINY.TXT
"$mklzh" --no-end made-noend.lzh -m lh1 TINY.TXT
cp "$fixtures"/lzh/*.lzh "$fixtures"/hostile/*.lzh "$fixtures"/installer/KALVOR.CMP .

for target in header_walk extract method1; do
  mkdir -p "$here/corpus/$target"
  rm -f "$here/corpus/$target"/seed-*
done

# The walk and the extraction take archives as they are; the extraction's
# first byte picks its options (see extract_fuzz.cpp).
python3 - "$here/corpus" ./*.lzh KALVOR.CMP <<'PY'
import os, struct, sys

corpus, archives = sys.argv[1], sys.argv[2:]

def members(data):
    """Level-0 headers as (method, original size, data) from the first one."""
    pos = data.find(b"-l") - 2
    while 0 <= pos < len(data) and data[pos] != 0:
        packed, original = struct.unpack_from("<ii", data, pos + 7)
        start = pos + 2 + data[pos]
        yield data[pos + 2:pos + 7], original, data[start:start + packed]
        pos = start + packed

def write(target, name, payload):
    with open(os.path.join(corpus, target, "seed-" + name), "wb") as out:
        out.write(payload)

for path in archives:
    data = open(path, "rb").read()
    base = os.path.basename(path).replace(".", "-")
    write("header_walk", base, data)
    write("extract", base + "-flat", b"\x00" + data)
    write("extract", base + "-keepdirs-reporter", b"\x03" + data)
    for index, (method, original, packed) in enumerate(members(data)):
        if method != b"-lh1-":
            continue
        stem = "%s-%d" % (base, index)
        write("method1", stem, struct.pack("<i", original) + b"\xff\x00" + packed)
        write("method1", stem + "-byte-reads", struct.pack("<i", original) + b"\x00\x00" + packed)
        write("method1", stem + "-read-fails", struct.pack("<i", original) + b"\x03\x02" + packed)
PY
# The host cases of the extraction: links and directories planted in the
# destination (option bit 4) under member names that meet them, and members
# named like the archive when extracting beside it (bit 5).
python3 - "$here/corpus/extract" <<'PY'
import os, struct, sys

def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc

def archive(members):
    out = bytearray()
    for name, data in members:
        body = b"-lh0-" + struct.pack("<iiHHBBB", len(data), len(data), 0x6000, 0x5A21, 0x20, 0, len(name))
        body += name + struct.pack("<H", crc16(data))
        out += bytes([len(body), sum(body) & 0xFF]) + body + data
    return bytes(out) + b"\0"

planted = archive([(b"A.TXT", b"a"), (b"README.TXT", b"r"), (b"b.txt", b"b"), (b"c.txt", b"c"),
                   (b"SELF.LZH", b"s"), (b"DIR", b"d"), (b"SUB", b"u"), (b"DOCS\\X.TXT", b"x"), (b"SUB\\DEEP\\Y.TXT", b"y"),
                   (b"DIR\\Z.TXT", b"z"), (b".", b"dot"), (b"..", b"dots")])
beside = archive([(b"ARCHIVE.LZH", b"over the archive"), (b"archive.lzh", b"again"), (b"OK.TXT", b"ok")])
seeds = {"host-planted-flat": b"\x12" + planted, "host-planted-keepdirs": b"\x13" + planted,
         "host-planted-abort": b"\x18" + planted, "host-beside-archive": b"\x22" + beside,
         "host-beside-archive-planted": b"\x33" + beside}
for name, payload in seeds.items():
    with open(os.path.join(sys.argv[1], "seed-" + name), "wb") as out:
        out.write(payload)
PY
du -sh "$here/corpus"
