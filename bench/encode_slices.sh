#!/bin/bash
# Our "-lh1-" packed size as a ratio of jlha's (through mklzh) on fixed
# slices of the real-file corpus: 2 MB of documentation, changelogs, C
# headers, the gdb executable and logs, 1 MB of a shared library. Exact and
# quick (seconds), for trying encoder changes; bench/encode_compare.sh gives
# the figures on the whole corpus.
#
#   usage: MKLZH=/path/to/mklzh bench/encode_slices.sh DIR
#   env:   KALVOARC  our binary (default build/kalvoarc)
#
# DIR is the output directory of the real-file corpus builder (DIR/files/).
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: MKLZH=/path/to/mklzh $0 DIR" >&2; exit 2; }
files=$(cd "$1" && pwd)/files
[ -d "$files" ] || { echo "$0: no $files: not a real-file corpus" >&2; exit 2; }
kalvoarc=$(realpath "${KALVOARC:-$root/build/kalvoarc}")
[ -x "$kalvoarc" ] || { echo "$0: no $kalvoarc: build it first" >&2; exit 2; }
# shellcheck source=scripts/need-mklzh.sh
. "$root/scripts/need-mklzh.sh"
need_mklzh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# NAME FILE SKIP COUNT: COUNT megabytes from SKIP megabytes on (SKIP "end":
# the last COUNT).
slice() {
  if [ "$3" = end ]; then
    tail -c $(($4 * 1000000)) "$files/$2" >"$work/$1"
  else
    dd if="$files/$2" of="$work/$1" bs=1000000 skip="$3" count="$4" status=none
  fi
}
slice docs docs.txt 0 2
slice changelogs chlog.txt end 2
slice headers include.h 5 2
slice gdb gdb.bin 3 2
slice library crypto.so 1 1
slice logs log.txt 2 2

packed_bytes() { "$kalvoarc" l "$1" | tail -1 | awk '{ print $2 }'; }

total_j=0 total_k=0
for name in docs changelogs headers gdb library logs; do
  (cd "$work" && "$MKLZH" "$work/$name-jlha.lzh" "$name" >/dev/null)
  (cd "$work" && "$kalvoarc" c -f "$work/$name-ours.lzh" "$name" >/dev/null)
  "$kalvoarc" t "$work/$name-ours.lzh" >/dev/null || { echo "$0: kalvoarc t failed on $name" >&2; exit 1; }
  pj=$(packed_bytes "$work/$name-jlha.lzh") pk=$(packed_bytes "$work/$name-ours.lzh")
  total_j=$((total_j + pj)) total_k=$((total_k + pk))
  awk -v n="$name" -v j="$pj" -v k="$pk" 'BEGIN { printf "%-10s %9d %9d %.4f\n", n, j, k, k / j }'
done
awk -v j="$total_j" -v k="$total_k" 'BEGIN { printf "%-10s %9d %9d %.5f\n", "all", j, k, k / j }'
