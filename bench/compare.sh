#!/bin/bash
# Times `kalvoarc x` and `kalvoarc t` against Debian's lhasa on the same
# archives, in one paired run: every round runs the three one after the
# other (in turn first), so that a busy machine slows all of them alike.
# Prints MB/s of original bytes (best round of each) and kalvoarc's speed
# ratio to lhasa: the median over the rounds of the ratio within a round,
# which a busy machine disturbs far less than either time alone. Covers the
# whole corpus and each content class, and checks first that kalvoarc's
# files are byte for byte lhasa's.
#
#   usage: bench/compare.sh [ROUNDS]         (default 5 rounds)
#   env:   KALVOARC      the binary           (default build/kalvoarc)
#          KALVOSET_PERF_CORPUS  corpus dir   (default build/perf-corpus;
#                        made with bench/make-corpus.sh when missing)
#          MKLZH         the independent encoder (optional: the corpus
#                        also gets jlha archives for comparison)
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
kalvoarc=$(realpath "${KALVOARC:-$root/build/kalvoarc}")
corpus=${KALVOSET_PERF_CORPUS:-$root/build/perf-corpus}
rounds=${1:-5}

[ -x "$kalvoarc" ] || { echo "no $kalvoarc: build it first (cmake --build build --target kalvoarc)" >&2; exit 2; }
command -v lhasa >/dev/null || { echo "lhasa is not installed (apt-get install lhasa)" >&2; exit 2; }
for archive in bench-lh1 class-text class-binaries class-random; do
  [ -f "$corpus/$archive.lzh" ] || { "$root/bench/make-corpus.sh" "$corpus" >/dev/null; break; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }

# Seconds of one run of "$@" in a fresh directory $work/out; a failed run
# leaves $work/failed behind.
time_run() {
  rm -rf "$work/out" && mkdir "$work/out"
  local start end
  start=$(now)
  (cd "$work/out" && "$@" >/dev/null) || { echo "failed: $*" >&2; touch "$work/failed"; }
  end=$(now)
  echo "$end - $start" | bc -l
}

original_bytes() {
  "$kalvoarc" l "$1" | tail -1 | awk '{print $1}'
}

min() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Byte-exactness first: the same files from both tools.
check_same() {
  local archive=$1
  rm -rf "$work/a" "$work/b" && mkdir "$work/a" "$work/b"
  (cd "$work/a" && lhasa xq "$archive")
  "$kalvoarc" x "$archive" -d "$work/b" >/dev/null
  if ! diff -r "$work/a" "$work/b" >/dev/null; then
    echo "MISMATCH: kalvoarc and lhasa differ on $archive" >&2
    exit 1
  fi
}

printf '%-10s %10s %10s %10s %10s %8s %8s\n' archive "MB" "lhasa" "kalvoarc x" "kalvoarc t" "x/lhasa" "t/lhasa"
printf '%-10s %10s %10s %10s %10s %8s %8s\n' "" "" "MB/s" "MB/s" "MB/s" "" ""
for name in bench-lh1 class-text class-binaries class-random; do
  archive=$corpus/$name.lzh
  check_same "$archive"
  bytes=$(original_bytes "$archive")
  l=() x=() t=()
  for ((round = 0; round < rounds; round++)); do
    case $((round % 3)) in
      0) l+=("$(time_run lhasa xq "$archive")"); x+=("$(time_run "$kalvoarc" x "$archive")"); t+=("$(time_run "$kalvoarc" t "$archive")") ;;
      1) x+=("$(time_run "$kalvoarc" x "$archive")"); t+=("$(time_run "$kalvoarc" t "$archive")"); l+=("$(time_run lhasa xq "$archive")") ;;
      2) t+=("$(time_run "$kalvoarc" t "$archive")"); l+=("$(time_run lhasa xq "$archive")"); x+=("$(time_run "$kalvoarc" x "$archive")") ;;
    esac
  done
  [ ! -e "$work/failed" ] || exit 1
  rx=() rt=()
  for ((round = 0; round < rounds; round++)); do
    rx+=("$(echo "${l[round]} / ${x[round]}" | bc -l)")
    rt+=("$(echo "${l[round]} / ${t[round]}" | bc -l)")
  done
  bl=$(min "${l[@]}") bx=$(min "${x[@]}") bt=$(min "${t[@]}")
  awk -v n="${name#class-}" -v b="$bytes" -v l="$bl" -v x="$bx" -v t="$bt" \
    -v rx="$(median "${rx[@]}")" -v rt="$(median "${rt[@]}")" 'BEGIN {
    printf "%-10s %10.1f %10.1f %10.1f %10.1f %7.2fx %7.2fx\n", n, b / 1e6, b / 1e6 / l, b / 1e6 / x, b / 1e6 / t, rx, rt }'
done
echo "(MB/s: best of $rounds rounds; ratios: median of the rounds' own ratios;"
echo " files checked identical to lhasa's)"
