#!/bin/bash
# Extraction time against the member count: `kalvoarc x` and Debian's lhasa
# on archives of 1,000, 8,000 and 65,535 tiny stored members in one
# directory, where a case-blind name lookup that read the directory for
# every member would grow with the square of the count. Prints members per
# second for each (best round) and kalvoarc's time over lhasa's (median of
# the per-round ratios; both run in every round, in turn first, so a busy
# machine slows them alike). Each run extracts into a fresh empty directory.
# With strace installed, it also prints the system calls per member of each
# tool (the 8,000-member archive less a one-member one, so that start-up is
# not counted).
#
#   usage: bench/member_count.sh [ROUNDS]   (default 3 rounds)
#   env:   KALVOARC   the binary (default build/kalvoarc)
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
kalvoarc=$(realpath "${KALVOARC:-$root/build/kalvoarc}")
rounds=${1:-3}
[ -x "$kalvoarc" ] || { echo "no $kalvoarc: build it first (cmake --build build --target kalvoarc)" >&2; exit 2; }
command -v lhasa >/dev/null || { echo "lhasa is not installed (apt-get install lhasa)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A level-0 archive of `count` stored members of 8 bytes each, written by
# kalvoarc c from as many files.
make_archive() {
  local count=$1 archive=$2 files=$work/files
  rm -rf "$files" && mkdir "$files"
  python3 - "$count" "$files" <<'PY'
import os, sys
count, files = int(sys.argv[1]), sys.argv[2]
for i in range(count):
    with open(os.path.join(files, "M%05d.TXT" % i), "wb") as out:
        out.write(b"%07d\n" % i)
PY
  (cd "$files" && "$kalvoarc" c -m lh0 -f "$archive" . >/dev/null)
  rm -rf "$files"
}

now() { date +%s.%N; }

# Seconds for one extraction of $1 by $2 (kalvoarc or lhasa).
time_one() {
  local archive=$1 tool=$2 out=$work/out start end
  rm -rf "$out" && mkdir "$out"
  start=$(now)
  if [ "$tool" = kalvoarc ]; then
    "$kalvoarc" x "$archive" -d "$out" >/dev/null
  else
    (cd "$out" && lhasa xq "$archive")
  fi
  end=$(now)
  [ "$(ls "$out" | wc -l)" -eq "$3" ] || { echo "$tool extracted a wrong count from $archive" >&2; exit 1; }
  echo "$end - $start" | bc -l
}

keep_8000() { [ "$1" -ne 8000 ] || cp "$2" "$work/keep8000.lzh"; }

printf '%8s %16s %16s %14s\n' members "kalvoarc memb/s" "lhasa memb/s" "time/lhasa"
for count in 1000 8000 65535; do
  archive=$work/m$count.lzh
  make_archive "$count" "$archive"
  keep_8000 "$count" "$archive"
  best_k=999999 best_l=999999 ratios=()
  for ((round = 0; round < rounds; round++)); do
    if ((round % 2 == 0)); then
      k=$(time_one "$archive" kalvoarc "$count"); l=$(time_one "$archive" lhasa "$count")
    else
      l=$(time_one "$archive" lhasa "$count"); k=$(time_one "$archive" kalvoarc "$count")
    fi
    best_k=$(echo "if ($k < $best_k) $k else $best_k" | bc -l)
    best_l=$(echo "if ($l < $best_l) $l else $best_l" | bc -l)
    ratios+=("$(echo "$k / $l" | bc -l)")
  done
  median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  printf '%8d %16.0f %16.0f %13.2fx\n' "$count" "$(echo "$count / $best_k" | bc -l)" \
    "$(echo "$count / $best_l" | bc -l)" "$median"
done

command -v strace >/dev/null || exit 0
# System calls of one extraction by $1 (kalvoarc or lhasa) of $2.
syscalls() {
  local out=$work/out
  rm -rf "$out" && mkdir "$out"
  if [ "$1" = kalvoarc ]; then
    strace -f -c -o "$work/strace" "$kalvoarc" x -q "$2" -d "$out" >/dev/null
  else
    (cd "$out" && strace -f -c -o "$work/strace" lhasa xq "$2")
  fi
  awk '$NF == "total" { print $4 }' "$work/strace"
}
make_archive 1 "$work/m1.lzh"
for tool in kalvoarc lhasa; do
  calls=$(($(syscalls $tool "$work/keep8000.lzh") - $(syscalls $tool "$work/m1.lzh")))
  printf 'system calls per member, %s: %.1f\n' "$tool" "$(echo "$calls / 7999" | bc -l)"
done
