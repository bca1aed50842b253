#!/bin/bash
# Makes the benchmark corpus: one generated file per content class, the same
# bytes on every machine and every run, and its archives, made with the
# project's own `kalvoarc c -m lh1` (KALVOARC, default build/kalvoarc). When
# MKLZH names the independent encoder (mklzh, jlha-based), the same archives
# are made with it too, as jlha-*.lzh, for comparison.
#
#   usage: [MKLZH=/path/to/mklzh] bench/make-corpus.sh DIR
#
# DIR/files/text.txt     4 MiB English-like prose (words drawn with a skewed,
#                        Zipf-like frequency, sentences and paragraphs)
# DIR/files/source.h     3 MiB C-like headers and source (declarations,
#                        functions, comments, indentation)
# DIR/files/binary.bin   3 MiB executable-like data: a header, code-like
#                        opcode runs, relocation-like tables of words,
#                        string tables, zero padding
# DIR/files/log.txt      2 MiB log lines (time stamps, levels, requests)
# DIR/files/random.bin   1 MiB pseudo-random bytes (incompressible)
# DIR/small/small.txt    the first 1 MiB of text.txt
# DIR/bench-lh1.lzh      every file, -lh1-
# DIR/class-text.lzh     text.txt source.h log.txt
# DIR/class-binaries.lzh binary.bin
# DIR/class-random.lzh   random.bin
# DIR/jlha-*.lzh         the four above made by MKLZH (only when it is set)
# Needs python3.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
kalvoarc="${KALVOARC:-$root/build/kalvoarc}"
[ $# -eq 1 ] || { echo "usage: [MKLZH=/path/to/mklzh] $0 DIR" >&2; exit 2; }
[ -x "$kalvoarc" ] || { echo "no $kalvoarc: build it first (cmake --build build --target kalvoarc)" >&2; exit 2; }
kalvoarc=$(realpath "$kalvoarc")
mkdir -p "$1/files" "$1/small"
out=$(cd "$1" && pwd)
rm -f "$out"/files/* "$out"/small/* "$out"/*.lzh

python3 - "$out/files" <<'PY'
import random, struct, sys

d = sys.argv[1]
MiB = 1 << 20

def write(name, data, size):
    assert len(data) >= size, name
    open(f"{d}/{name}", "wb").write(data[:size])

# English-like prose: a fixed vocabulary, skewed word frequencies.
rng = random.Random(1)
words = ("the of and to a in is that it for was on with as be by at this have from or one had "
         "not but what all were when we there can an your which their said if do will each about "
         "how up out them then she many some so these would other into has more her two like him "
         "see time could no make than first been its who now people my made over did down only "
         "way find use may water long little very after words called just where most know get "
         "through back much before go good new write our used me man too any day same right look "
         "think also around another came come work three word must because does part even place "
         "well such here take why things help put years different away again off went old number "
         "archive member header window install directory drive file copy disk modem terminal").split()
weights = [1.0 / (rank + 1) for rank in range(len(words))]
parts, total = [], 0
while total < 4 * MiB:
    sentences = []
    for _ in range(rng.randint(3, 8)):
        n = rng.randint(5, 18)
        sentence = " ".join(rng.choices(words, weights, k=n))
        sentences.append(sentence[0].upper() + sentence[1:] + rng.choice(".....?!"))
    paragraph = " ".join(sentences) + "\r\n\r\n"
    parts.append(paragraph)
    total += len(paragraph)
write("text.txt", "".join(parts).encode(), 4 * MiB)

# C-like headers and source.
rng = random.Random(2)
types = ["int", "unsigned", "long", "char*", "const char*", "void*", "size_t", "uint16_t",
         "uint32_t", "struct node*", "bool"]
stems = ["buffer", "count", "index", "length", "offset", "state", "table", "entry", "node",
         "window", "header", "member", "drive", "path", "name", "size", "flags", "error"]
def ident():
    return "_".join(rng.sample(stems, rng.randint(1, 3)))
parts, total, n = [], 0, 0
while total < 3 * MiB:
    n += 1
    block = [f"/* {ident().replace('_', ' ')}: keeps the {ident().replace('_', ' ')} in step. */\n",
             f"struct {ident()}_{n} {{\n"]
    block += [f"  {rng.choice(types)} {ident()};\n" for _ in range(rng.randint(2, 7))]
    block.append("};\n\n")
    args = ", ".join(f"{rng.choice(types)} {ident()}" for _ in range(rng.randint(0, 4))) or "void"
    block.append(f"static {rng.choice(types)} {ident()}_{n}({args}) {{\n")
    for _ in range(rng.randint(2, 12)):
        a, b = ident(), ident()
        block.append(rng.choice([
            f"  if ({a} == NULL) return -1;\n",
            f"  for (size_t i = 0; i < {a}; ++i) {b}[i] = 0;\n",
            f"  {a} = {b} + {rng.randint(0, 4096)};\n",
            f"  // {b} may be zero here\n",
            f"  while ({a} > {b}) {{\n    {a} >>= 1;\n  }}\n",
        ]))
    block.append("  return 0;\n}\n\n")
    text = "".join(block)
    parts.append(text)
    total += len(text)
write("source.h", "".join(parts).encode(), 3 * MiB)

# Executable-like: sections of code-like bytes, word tables, strings, padding.
rng = random.Random(3)
opcodes = [b"\x55", b"\x48\x89\xe5", b"\x48\x83\xec", b"\xe8", b"\xc3", b"\x8b\x45", b"\x89\x45",
           b"\x48\x8b\x05", b"\x0f\x84", b"\x74", b"\xeb", b"\x31\xc0", b"\x48\x8d\x3d", b"\x90"]
out = bytearray(b"\x7fELF\x02\x01\x01" + bytes(9) + struct.pack("<HHI", 2, 62, 1) + bytes(40))
while len(out) < 3 * MiB:
    kind = rng.random()
    if kind < 0.55:  # code
        for _ in range(rng.randint(200, 2000)):
            out += rng.choice(opcodes)
            if rng.random() < 0.4:
                out += struct.pack("<i", rng.randint(-4096, 65535))
    elif kind < 0.75:  # tables of addresses
        base = rng.randrange(0x400000, 0x800000, 16)
        for i in range(rng.randint(64, 1024)):
            out += struct.pack("<QQ", base + 8 * i, rng.choice([6, 7, 8, 37]))
    elif kind < 0.9:  # string table
        for _ in range(rng.randint(20, 200)):
            out += ("_Z" + "".join(rng.choice(stems) for _ in range(rng.randint(1, 4)))).encode() + b"\0"
    else:  # alignment
        out += bytes(rng.choice([16, 256, 4096]) - len(out) % 16)
write("binary.bin", bytes(out), 3 * MiB)

# Log lines.
rng = random.Random(5)
levels = ["INFO"] * 5 + ["DEBUG", "WARN", "ERROR"]
methods = ["GET"] * 4 + ["POST", "PUT", "DELETE"]
parts, total, i = [], 0, 0
while total < 2 * MiB:
    s = 43200 + i // 7
    line = (f"2024-01-01 {s // 3600 % 24:02d}:{s // 60 % 60:02d}:{s % 60:02d}.{i * 37 % 1000:03d} "
            f"{rng.choice(levels):<5} [worker-{i % 4}] req={i:07d} {rng.choice(methods)} "
            f"/api/v1/items/{rng.randrange(5000)} status={500 if i % 50 == 0 else 200} "
            f"time={rng.randint(1, 97)}ms\n")
    parts.append(line)
    total += len(line)
    i += 1
write("log.txt", "".join(parts).encode(), 2 * MiB)

# Incompressible.
rng = random.Random(6)
write("random.bin", rng.randbytes(MiB), MiB)
PY
head -c $((1 << 20)) "$out/files/text.txt" > "$out/small/small.txt"

# Every archive, "-lh1-" throughout (the random member too, so that the
# decoder is timed on it), with one fixed stamp.
pack_all() { # COMMAND: called as COMMAND NAME FILE... per archive
  "$@" bench-lh1 text.txt source.h binary.bin log.txt random.bin
  "$@" class-text text.txt source.h log.txt
  "$@" class-binaries binary.bin
  "$@" class-random random.bin
}
ours() { local name=$1; shift; "$kalvoarc" c -f -m lh1 "$out/$name.lzh" "$@" >/dev/null; }
theirs() { local name=$1; shift; "$MKLZH" "$out/jlha-$name.lzh" -t 2024-01-01T12:00:00 -m lh1 "$@" >/dev/null; }
cd "$out/files"
export TZ=UTC SOURCE_DATE_EPOCH=1704110400 # 2024-01-01 12:00:00
touch -d @"$SOURCE_DATE_EPOCH" ./*
pack_all ours
if [ -n "${MKLZH:-}" ]; then pack_all theirs; fi
(cd "$out" && ls -l files small ./*.lzh)
