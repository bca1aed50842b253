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
du -sh "$here/corpus"
