#!/bin/bash
# The extraction table in one run: `kalvoarc x` against Debian's lhasa on a
# real-file corpus, per content class ("-lh1-" and stored), on many tiny
# members, and the system calls and page faults per small member. Every round runs both
# tools one after the other, in turn first, so that a busy machine slows
# them alike; each run is timed from its start to its end alone
# (bench/timed_run.py), the previous round's files written back first; the ratio is the median of the rounds' own ratios (ours over
# lhasa's speed: above 1 is faster), MB/s and members/s the median round of
# each. Before timing, every archive is checked: kalvoarc's files must be
# byte for byte lhasa's. `cp` of the same bytes is the copy limit of the
# stored row.
#
#   usage: bench/compare.sh [ROUNDS]          (default 5 rounds)
#   env:   KALVOARC              the binary (default build/kalvoarc)
#          KALVOSET_REAL_CORPUS  the real-file corpus: the output directory of
#                                the corpus builder (files/, bench-lh1.lzh,
#                                bench-lh0.lzh); required
#          MKLZH                 the independent encoder, for the class
#                                archives when they are not made yet
#                                (bench/real-classes.sh)
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
kalvoarc=$(realpath "${KALVOARC:-$root/build/kalvoarc}")
rounds=${1:-5}
corpus=${KALVOSET_REAL_CORPUS:-}

[ -x "$kalvoarc" ] || { echo "no $kalvoarc: build it first (cmake --build build --target kalvoarc)" >&2; exit 2; }
command -v lhasa >/dev/null || { echo "lhasa is not installed (apt-get install lhasa)" >&2; exit 2; }
command -v strace >/dev/null || { echo "strace is not installed (apt-get install strace)" >&2; exit 2; }
[ -n "$corpus" ] && [ -f "$corpus/bench-lh1.lzh" ] || {
  echo "set KALVOSET_REAL_CORPUS to the real-file corpus (the corpus builder's output directory)" >&2
  exit 2
}
"$root/bench/real-classes.sh" "$corpus"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Seconds of one run of "$@" in a fresh empty directory $work/out, the
# previous round's files written back first (their write-back would land on
# whichever tool runs next). Only the command itself is timed
# (bench/timed_run.py).
time_run() {
  rm -rf "$work/out" && mkdir "$work/out" && sync
  "$root/bench/timed_run.py" "$work/out" "$@" || exit 1
}

# The same files from both tools, or the table stops.
check_same() {
  rm -rf "$work/a" "$work/b" && mkdir "$work/a" "$work/b"
  (cd "$work/a" && lhasa xq "$1")
  "$kalvoarc" x -q "$1" -d "$work/b"
  diff -r "$work/a" "$work/b" >/dev/null || { echo "MISMATCH: kalvoarc and lhasa differ on $1" >&2; exit 1; }
}

original_bytes() { "$kalvoarc" l "$1" | tail -1 | awk '{print $1}'; }

# A level-0 archive of `count` stored members of `size` bytes each.
make_members() {
  local count=$1 size=$2 archive=$3 files=$work/files
  rm -rf "$files" && mkdir "$files"
  python3 - "$count" "$size" "$files" <<'PY'
import os, sys
count, size, files = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
for i in range(count):
    with open(os.path.join(files, "M%05d.TXT" % i), "wb") as out:
        out.write((b"%07d\n" % i)[-size:])
PY
  (cd "$files" && "$kalvoarc" c -m lh0 -f "$archive" . >/dev/null)
  rm -rf "$files"
}

printf '%-28s %12s %12s %8s\n' work ours lhasa ratio

# One row: `units` (MB or members) over the median time of each tool.
timed_row() {
  local label=$1 archive=$2 units=$3 unit=$4 ours=() peer=() ratios=()
  for ((round = 0; round < rounds; round++)); do
    local k l
    if ((round % 2 == 0)); then
      k=$(time_run "$kalvoarc" x -q "$archive"); l=$(time_run lhasa xq "$archive")
    else
      l=$(time_run lhasa xq "$archive"); k=$(time_run "$kalvoarc" x -q "$archive")
    fi
    ours+=("$k") peer+=("$l") ratios+=("$(echo "$l / $k" | bc -l)")
  done
  awk -v n="$label" -v u="$units" -v unit="$unit" -v k="$(median "${ours[@]}")" \
    -v l="$(median "${peer[@]}")" -v r="$(median "${ratios[@]}")" 'BEGIN {
    printf "%-28s %7.1f %-4s %7.1f %-4s %7.2fx\n", n, u / k, unit, u / l, unit, r }'
}

for method in lh1 lh0; do
  for class in docs changelogs headers binaries logs random all; do
    archive=$corpus/classes/$method-$class.lzh
    [ "$class" = all ] && archive=$corpus/bench-$method.lzh
    check_same "$archive"
    timed_row "-$method- $class" "$archive" "$(original_bytes "$archive" | awk '{ print $1 / 1e6 }')" MB/s
  done
done

# The copy limit for the stored row: the same bytes by cp.
copies=()
for ((round = 0; round < rounds; round++)); do
  copies+=("$(time_run cp -r "$corpus/files" "$work/out/copy")")
done
awk -v b="$(cat "$corpus"/files/* | wc -c)" -v t="$(median "${copies[@]}")" 'BEGIN {
  printf "%-28s %7.1f MB/s (the copy limit of the stored rows)\n", "cp of the same files", b / 1e6 / t }'

for count in 8000 65535; do
  archive=$work/m$count.lzh
  make_members "$count" 1 "$archive"
  # lhasa writes these names in lower case: the count and bytes are compared.
  rm -rf "$work/a" "$work/b" && mkdir "$work/a" "$work/b"
  (cd "$work/a" && lhasa xq "$archive") && "$kalvoarc" x -q "$archive" -d "$work/b"
  same_bytes() { find "$1" -type f | sort -f | xargs cat | md5sum; }
  [ "$(same_bytes "$work/a")" = "$(same_bytes "$work/b")" ] ||
    { echo "MISMATCH: kalvoarc and lhasa differ on $count members" >&2; exit 1; }
  timed_row "$count one-byte members" "$archive" "$count" "m/s"
done

# System calls per member, from strace -c: the 8,000-member archive against
# an empty one, so that start-up is not counted.
syscalls() {
  rm -rf "$work/out" && mkdir "$work/out"
  (cd "$work/out" && strace -f -c -o "$work/strace" "$@" >/dev/null)
  awk '$NF == "total" { print $4 }' "$work/strace"
}
make_members 1 1 "$work/m1.lzh"
ours=$(($(syscalls "$kalvoarc" x -q "$work/m8000.lzh") - $(syscalls "$kalvoarc" x -q "$work/m1.lzh")))
peer=$(($(syscalls lhasa xq "$work/m8000.lzh") - $(syscalls lhasa xq "$work/m1.lzh")))
awk -v k="$ours" -v l="$peer" 'BEGIN {
  printf "%-28s %12.1f %12.1f %7.2fx\n", "system calls per member", k / 7999, l / 7999, l / k }'

# Page faults per member, the same way: memory first touched costs a fault
# per page, dear on a virtual machine.
faults() {
  rm -rf "$work/out" && mkdir "$work/out"
  "$root/bench/timed_run.py" --faults "$work/out" "$@"
}
ours=$(($(faults "$kalvoarc" x -q "$work/m8000.lzh") - $(faults "$kalvoarc" x -q "$work/m1.lzh")))
peer=$(($(faults lhasa xq "$work/m8000.lzh") - $(faults lhasa xq "$work/m1.lzh")))
awk -v k="$ours" -v l="$peer" 'BEGIN {
  printf "%-28s %12.3f %12.3f\n", "page faults per member", k / 7999, l / 7999 }'
echo "(ratio: median over $rounds paired rounds of lhasa's time over ours; above 1 is faster;"
echo " rates: median round; every archive checked identical to lhasa's first)"
