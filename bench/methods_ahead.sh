#!/bin/bash
# "-lh5-" and "-lh7-" extraction and test of a real-file corpus, packed by
# jlha (`c2o5`, `c2o7`: level 2, one member a file), against bsdtar: `x -q`
# against `bsdtar -xf`, `t -q` against `bsdtar -xOf` to /dev/null (bsdtar's
# `-t` lists without decoding). Both tools run in every round, in turn
# first; the ratio is the median of the rounds' own ratios (above 1:
# kalvoarc is faster), the times the median round's. Every extraction is
# checked against the corpus first. Peak RSS of one kalvoarc run of each.
#
#   usage: bench/methods_ahead.sh FILES_DIR [ROUNDS]   (default 7 rounds)
#   env:   KALVOARC   the binary (default build/kalvoarc)
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
kalvoarc=$(realpath "${KALVOARC:-$root/build/kalvoarc}")
files=$(realpath "${1:?usage: bench/methods_ahead.sh FILES_DIR [ROUNDS]}")
rounds=${2:-7}
timed="$root/bench/timed_run.py"
for tool in jlha bsdtar; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seconds of one run of the rest in a fresh empty directory.
time_in_fresh() {
  rm -rf "$work/out" && mkdir "$work/out"
  sync
  "$timed" "$work/out" "$@"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-14s %10s %10s %9s %10s\n' work kalvoarc bsdtar ratio "peak RSS"
for method in 5 7; do
  archive=$work/c$method.lzh
  (cd "$files" && jlha c2o$method "$archive" * >/dev/null)
  rm -rf "$work/out" && mkdir "$work/out"
  (cd "$work/out" && "$kalvoarc" x -q "$archive")
  diff -r "$files" "$work/out" >/dev/null || { echo "kalvoarc x differs from the corpus" >&2; exit 1; }
  for command in x t; do
    if [ $command = x ]; then
      ours=("$kalvoarc" x -q "$archive") peer=(bsdtar -xf "$archive")
    else
      ours=("$kalvoarc" t -q "$archive") peer=(sh -c 'exec bsdtar -xOf "$1" >/dev/null' - "$archive")
    fi
    ks=() ps=() ratios=()
    for ((round = 0; round < rounds; round++)); do
      if ((round % 2 == 0)); then
        k=$(time_in_fresh "${ours[@]}"); p=$(time_in_fresh "${peer[@]}")
      else
        p=$(time_in_fresh "${peer[@]}"); k=$(time_in_fresh "${ours[@]}")
      fi
      ks+=("$k") ps+=("$p") ratios+=("$(echo "$p / $k" | bc -l)")
    done
    rm -rf "$work/out" && mkdir "$work/out"
    rss=$(cd "$work/out" && /usr/bin/time -f %M "${ours[@]}" 2>&1 >/dev/null | tail -1)
    printf '%-14s %8.0f ms %8.0f ms %8.2fx %7.1f MiB\n' "-lh$method- $command" \
      "$(printf '%s\n' "${ks[@]}" | median | awk '{ print $1 * 1000 }')" \
      "$(printf '%s\n' "${ps[@]}" | median | awk '{ print $1 * 1000 }')" \
      "$(printf '%s\n' "${ratios[@]}" | median)" "$(echo "$rss / 1024" | bc -l)"
  done
done
