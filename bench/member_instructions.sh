#!/bin/bash
# The user-space work per member of `kalvoarc x -q`, in instructions
# (callgrind counts them the same on a busy machine as on a quiet one): 8,000
# and 65,535 one-byte stored members in one directory, as compare.sh makes
# them, and 8,000 three directories deep. Prints the count of each run, per
# member, and the cost of one more member (the difference of the two flat
# archives over the difference of their counts, so that start-up is left
# out).
#
#   usage: bench/member_instructions.sh
#   env:   KALVOARC   the binary (default build/kalvoarc)
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
kalvoarc=$(realpath "${KALVOARC:-$root/build/kalvoarc}")
[ -x "$kalvoarc" ] || { echo "no $kalvoarc: build it first (cmake --build build --target kalvoarc)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A level-0 archive of `count` one-byte members below `subdirectory` ("" for
# none), written by kalvoarc a.
make_members() {
  local count=$1 subdirectory=$2 archive=$3 files=$work/files
  rm -rf "$files" && mkdir -p "$files/$subdirectory"
  python3 - "$count" "$files/$subdirectory" <<'PY'
import os, sys
count, directory = int(sys.argv[1]), sys.argv[2]
for i in range(count):
    with open(os.path.join(directory, "M%05d.TXT" % i), "wb") as out:
        out.write(b"%d" % (i % 10))
PY
  (cd "$files" && "$kalvoarc" c -m lh0 -f "$archive" . >/dev/null)
  rm -rf "$files"
}

# Instructions of one extraction of $1 into a fresh directory.
instructions() {
  rm -rf "$work/out" && mkdir "$work/out"
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$kalvoarc" x -q "$1" -d "$work/out" 2>&1 | awk '/Collected/ { print $NF }'
}

make_members 8000 "" "$work/m8000.lzh"
make_members 65535 "" "$work/m65535.lzh"
make_members 8000 DOCS/PART/DEEP "$work/deep8000.lzh"

printf '%-36s %14s %12s\n' archive instructions "a member"
declare -A counted
for row in "8000 m8000" "65535 m65535" "8000 deep8000"; do
  read -r count name <<<"$row"
  counted[$name]=$(instructions "$work/$name.lzh")
  awk -v n="$name" -v c="$count" -v i="${counted[$name]}" \
    'BEGIN { printf "%-36s %14d %12.0f\n", n " (" c " members)", i, i / c }'
done
awk -v a="${counted[m8000]}" -v b="${counted[m65535]}" \
  'BEGIN { printf "%-36s %14s %12.0f\n", "one more member (flat)", "", (b - a) / (65535 - 8000) }'
