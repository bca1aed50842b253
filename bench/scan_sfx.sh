#!/bin/bash
# The first-header search through a large self-extractor: `kalvoarc l` on
# an archive behind a stub of 2, 64 and 512 MiB (random bytes with a
# method string and a header-shaped candidate that fails its checksum every
# 7000 bytes, as extractor code holds them), and on the worst case for the
# search, a stub of 256 MiB of "-" bytes (every byte a hit). Each file is
# listed by kalvoarc and by the peers that are installed (lsar, 7z), one
# invocation per tool and file per round; prints the best round's seconds
# and whether the tool found the archive's members.
#
#   usage: bench/scan_sfx.sh [ROUNDS]   (default 3 rounds)
#   env:   KALVOARC   the binary (default build/kalvoarc)
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
kalvoarc=$(realpath "${KALVOARC:-$root/build/kalvoarc}")
rounds=${1:-3}
[ -x "$kalvoarc" ] || { echo "no $kalvoarc: build it first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive=$root/tests/fixtures/levels/level2.lzh

make_stub() {  # SIZE_MIB KIND OUTPUT
  python3 - "$1" "$2" "$3" <<'PY'
import os, sys
size, kind, out = int(sys.argv[1]) << 20, sys.argv[2], sys.argv[3]
with open(out, "wb") as f:
    if kind == "dashes":
        f.write(b"-" * size)
        sys.exit()
    fake = b"\x30\x01-lh5-" + bytes(13) + b"\x00" + bytes(14)  # a checksum that fails
    chunk = bytearray(os.urandom(7000))
    chunk[100:100 + len(fake)] = fake
    f.write(b"MZ")
    written = 2
    while written < size:
        piece = bytes(chunk[:size - written])
        f.write(piece)
        written += len(piece)
PY
  cat "$archive" >> "$3"
}

for spec in 2:random 64:random 512:random 256:dashes; do
  make_stub "${spec%%:*}" "${spec##*:}" "$work/sfx-${spec/:/-}.exe"
done

now() { date +%s.%N; }

list_with() {  # TOOL FILE: prints the members found
  case $1 in
    kalvoarc) { "$kalvoarc" l -q "$2" 2>/dev/null || true; } | wc -l ;;
    lsar) { lsar "$2" 2>/dev/null || true; } | tail -n +2 | wc -l ;;
    7z) { 7z l -ba "$2" 2>/dev/null || true; } | wc -l ;;
  esac
}

tools=(kalvoarc)
command -v lsar >/dev/null && tools+=(lsar)
command -v 7z >/dev/null && tools+=(7z)

printf '%-26s %-9s %9s %8s\n' file tool seconds members
for file in "$work"/sfx-*.exe; do
  for tool in "${tools[@]}"; do
    best=
    for ((round = 0; round < rounds; ++round)); do
      start=$(now)
      members=$(list_with "$tool" "$file")
      end=$(now)
      seconds=$(echo "$end - $start" | bc)
      if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc)" = 1 ]; then best=$seconds; fi
    done
    printf '%-26s %-9s %9.3f %8s\n' "$(basename "$file")" "$tool" "$best" "$members"
  done
done
