#!/bin/bash
# The extraction speed table in one run: `kalvoarc x -q` against each peer
# that reads LZH (lhasa, bsdtar, 7z, unar) on the real-file corpus packed by
# jlha ("-lh5-" with c2o5, "-lh7-" with c2o7), against lhasa on "-lh1-" per
# content class, and on 8,000 and 65,535 one-byte members, with the file
# system's own limit for those beside them: bench/create_probe.c making as
# many one-byte files with openat+write+futimens+close, on one thread and
# with the opens on one and the rest on a second.
#
# Every round runs every tool of a row once, the order turned by one each
# round, so that a busy machine slows them alike; each run is timed alone
# (bench/timed_run.py) into a fresh directory, the previous run's files
# written back first. Times are the median round of each tool; a ratio is the
# median of the rounds' own ratios (the reference's time over ours: above 1
# is faster than it). Before timing, every archive is extracted by kalvoarc
# and checked byte for byte against lhasa's files.
#
#   usage: bench/speed_table.sh [ROUNDS]          (default 5 rounds)
#   env:   KALVOARC              the binary (default build/kalvoarc)
#          KALVOSET_REAL_CORPUS  the real-file corpus builder's output
#                                directory (its files/); required
#          SPEED_WORK            where the archives are made and kept
#                                (default build/speed-table)
#          MKLZH                 the independent encoder, for the "-lh1-"
#                                class archives (bench/real-classes.sh)
#          CC                    the C compiler for the probe (default cc)
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
kalvoarc=$(realpath "${KALVOARC:-$root/build/kalvoarc}")
rounds=${1:-5}
corpus=${KALVOSET_REAL_CORPUS:-}
cache=${SPEED_WORK:-$root/build/speed-table}

[ -x "$kalvoarc" ] || { echo "no $kalvoarc: build it first (cmake --build build --target kalvoarc)" >&2; exit 2; }
for tool in lhasa bsdtar 7z unar jlha python3; do
  command -v $tool >/dev/null ||
    { echo "$tool is not installed (apt-get install lhasa libarchive-tools p7zip-full unar jlha-utils)" >&2; exit 2; }
done
[ -n "$corpus" ] && [ -d "$corpus/files" ] || {
  echo "set KALVOSET_REAL_CORPUS to the real-file corpus (the corpus builder's output directory)" >&2
  exit 2
}
corpus=$(cd "$corpus" && pwd)

# The archives: jlha's of the whole corpus, and the "-lh1-" classes, kept in
# the cache between runs (the corpus directory itself is left as it is).
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
[ -e "$cache/files" ] || ln -s "$corpus/files" "$cache/files"
for method in 5 7; do
  archive=$cache/jlha-lh$method.lzh
  [ -s "$archive" ] || (cd "$corpus/files" && jlha "c2o${method}q" "$archive" *)
done
"$root/bench/real-classes.sh" "$cache"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CC:-cc}" -O2 -pthread -o "$work/create_probe" "$root/bench/create_probe.c"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Seconds of one run of "$@" in a fresh empty directory $work/out.
time_run() {
  rm -rf "$work/out" && mkdir "$work/out" && sync
  "$root/bench/timed_run.py" "$work/out" "$@" || exit 1
}

# The command line of each tool extracting $2 into the working directory.
command_of() {
  case $1 in
    ours) echo "$kalvoarc x -q $2" ;;
    lhasa) echo "lhasa xq $2" ;;
    bsdtar) echo "bsdtar -xf $2" ;;
    7z) echo "7z x -y -bso0 -bsp0 $2" ;;
    unar) echo "unar -q -D -f $2" ;;
  esac
}

# The same bytes from kalvoarc as from lhasa (names compared without case:
# lhasa writes some in lower case), or the table stops.
check_same() {
  rm -rf "$work/a" "$work/b" && mkdir "$work/a" "$work/b"
  (cd "$work/a" && lhasa xq "$1")
  "$kalvoarc" x -q "$1" -d "$work/b"
  same_bytes() { (cd "$1" && find . -type f | sort -f | xargs cat | md5sum); }
  [ "$(same_bytes "$work/a")" = "$(same_bytes "$work/b")" ] ||
    { echo "MISMATCH: kalvoarc and lhasa differ on $1" >&2; exit 1; }
}

# A level-0 archive of `count` stored members of one byte each.
make_members() {
  local count=$1 archive=$2 files=$work/files
  rm -rf "$files" && mkdir "$files"
  python3 - "$count" "$files" <<'PY'
import os, sys
count, files = int(sys.argv[1]), sys.argv[2]
for i in range(count):
    with open(os.path.join(files, "M%05d.TXT" % i), "wb") as out:
        out.write(b"%d" % (i % 10))
PY
  (cd "$files" && "$kalvoarc" a -m lh0 -f "$archive" . >/dev/null)
  rm -rf "$files"
}

# One row: the median time of each tool on $2 in ms, and each peer's ratio
# to ours. $1 is the row's label, $3 the reference peer, the rest the peers.
declare -A times
row() {
  local label=$1 archive=$2 reference=$3
  shift 3
  local tools=(ours "$@") round i n=$(($# + 1))
  declare -A runs=() ratios=()
  for ((round = 0; round < rounds; round++)); do
    declare -A now=()
    for ((i = 0; i < n; i++)); do
      local tool=${tools[$(((i + round) % n))]}
      # shellcheck disable=SC2046  # the command line is split on purpose
      now[$tool]=$(time_run $(command_of "$tool" "$archive"))
      runs[$tool]+=" ${now[$tool]}"
    done
    for tool in "$@"; do ratios[$tool]+=" $(echo "${now[$tool]} / ${now[ours]}" | bc -l)"; done
  done
  local line
  # shellcheck disable=SC2086  # the lists are split on purpose
  line=$(printf '%-34s %8.0f ms' "$label" "$(echo "$(median ${runs[ours]}) * 1000" | bc -l)")
  for tool in "$@"; do
    # shellcheck disable=SC2086
    line+=$(printf '   %s %.0f ms %.2fx' "$tool" "$(echo "$(median ${runs[$tool]}) * 1000" | bc -l)" \
      "$(median ${ratios[$tool]})")
  done
  echo "$line"
  # shellcheck disable=SC2086
  times[$label]=$(median ${ratios[$reference]})
}

echo "kalvoarc speed table, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg)"
echo "(ms: median round; NNx: that peer's time over ours, median of $rounds rounds; above 1 is faster)"

for method in 5 7; do
  archive=$cache/jlha-lh$method.lzh
  check_same "$archive"
  row "\"-lh$method-\" extract, real files (c2o$method)" "$archive" bsdtar bsdtar 7z unar lhasa
done

ratios_lh1=()
for class in docs changelogs headers binaries logs random; do
  archive=$cache/classes/lh1-$class.lzh
  check_same "$archive"
  row "\"-lh1-\" extract, $class" "$archive" lhasa lhasa
  ratios_lh1+=("${times["\"-lh1-\" extract, $class"]}")
done
printf '%-34s %s\n' '"-lh1-" extract per class' \
  "$(printf '%s\n' "${ratios_lh1[@]}" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2fx lhasa", lo, hi }')"

for count in 8000 65535; do
  archive=$work/m$count.lzh
  make_members "$count" "$archive"
  check_same "$archive"
  row "$count one-byte members" "$archive" lhasa lhasa
  one=() two=()
  for ((round = 0; round < rounds; round++)); do
    one+=("$(time_run "$work/create_probe" "$count" 1)")
    two+=("$(time_run "$work/create_probe" "$count" 2)")
  done
  printf '%-34s %8.0f ms one thread, %.0f ms two (open; write, stamp, close)\n' \
    "  limit: the probe, $count files" "$(echo "$(median "${one[@]}") * 1000" | bc -l)" \
    "$(echo "$(median "${two[@]}") * 1000" | bc -l)"
  rm -f "$archive"
done
