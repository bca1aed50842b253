#!/bin/bash
# Packs the same files with `kalvoarc c` (-m auto, the default) and with
# jlha (through mklzh, "-lh1-")
# in one paired run, per content class, and prints packed bytes, our size as
# a ratio of jlha's, MB/s of both and our speed as a ratio of jlha's. Every
# round runs the two one after the other, in turn first, so that a busy
# machine slows both alike; the speed ratio is the median of the rounds' own
# ratios, MB/s the best round of each. Our archives are checked with
# `kalvoarc t` (and lhasa when installed) before anything is timed, and our
# peak memory (max RSS) is shown per class.
#
#   usage: bench/encode_compare.sh [ROUNDS]        (default 3)
#   env:   MKLZH     the independent encoder (required): mklzh, jlha-based
#          KALVOARC  our binary (default build/kalvoarc)
#          KALVOSET_CORPUS  the real-file corpus (the output directory of
#                    the real-file corpus builder, with files/docs.txt ...;
#                    classes docs, changelogs, headers, binaries, logs,
#                    random), or a directory with one subdirectory per class;
#                    when unset, the files of bench/make-corpus.sh: text.txt
#                    and source.h as text, binary.bin, log.txt, random.bin.
#                    Real files first: generated ones flatter the encoder.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
kalvoarc=$(realpath "${KALVOARC:-$root/build/kalvoarc}")
rounds=${1:-3}

[ -n "${MKLZH:-}" ] || { echo "MKLZH is not set: point it at mklzh (the jlha-based encoder)" >&2; exit 2; }
[ -x "$MKLZH" ] || { echo "MKLZH=$MKLZH is not executable" >&2; exit 2; }
[ -x "$kalvoarc" ] || { echo "no $kalvoarc: build it first (cmake --build build --target kalvoarc)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- The corpus ----------------------------------------------------------------

# bench/make-corpus.sh's files, one class each: text (prose and C-like
# source), binaries, logs, random.
make_corpus() {
  local dir=$1 files=$1/made/files
  MKLZH= KALVOARC=$kalvoarc "$root/bench/make-corpus.sh" "$dir/made" >/dev/null
  mkdir -p "$dir/text" "$dir/binaries" "$dir/logs" "$dir/random"
  ln -s "$files/text.txt" "$files/source.h" "$dir/text/"
  ln -s "$files/binary.bin" "$dir/binaries/"
  ln -s "$files/log.txt" "$dir/logs/"
  ln -s "$files/random.bin" "$dir/random/"
}

# The real-file corpus's files, one class each as in real-classes.sh.
link_real_corpus() {
  local files=$1/files dir=$2
  mkdir -p "$dir"/{docs,changelogs,headers,binaries,logs,random}
  ln -s "$files/docs.txt" "$dir/docs/"
  ln -s "$files/chlog.txt" "$dir/changelogs/"
  ln -s "$files/include.h" "$dir/headers/"
  ln -s "$files/gdb.bin" "$files/cmake.bin" "$files/crypto.so" "$dir/binaries/"
  ln -s "$files/log.txt" "$dir/logs/"
  ln -s "$files/rand.bin" "$dir/random/"
}

corpus=${KALVOSET_CORPUS:-}
if [ -z "$corpus" ]; then
  corpus=$work/corpus
  make_corpus "$corpus"
elif [ -f "$corpus/files/docs.txt" ]; then
  link_real_corpus "$corpus" "$work/real"
  corpus=$work/real
fi

# --- Measuring -------------------------------------------------------------------

now() { date +%s.%N; }
min() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Seconds of one run of "$@" (output discarded).
time_run() {
  local start end
  start=$(now)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(now)
  echo "$end - $start" | bc -l
}

# Packed bytes of every member of an archive, summed.
packed_bytes() { "$kalvoarc" l "$1" | tail -1 | awk '{ print $2 }'; }
original_bytes() { "$kalvoarc" l "$1" | tail -1 | awk '{ print $1 }'; }

printf '%-9s %9s %10s %10s %7s %8s %8s %7s %8s\n' class MB "jlha" "kalvoarc" "size" "jlha" "kalvoarc" "speed" "max RSS"
printf '%-9s %9s %10s %10s %7s %8s %8s %7s %8s\n' "" "" "bytes" "bytes" "ratio" "MB/s" "MB/s" "ratio" "KiB"
total_j=0 total_k=0
for class in docs changelogs headers text binaries logs random; do
  [ -d "$corpus/$class" ] || continue
  files=$(cd "$corpus/$class" && ls | sort)
  [ -n "$files" ] || continue
  ours=$work/$class-kalvoarc.lzh theirs=$work/$class-jlha.lzh
  # shellcheck disable=SC2086
  (cd "$corpus/$class" && "$kalvoarc" c -f "$ours" $files >/dev/null)
  # shellcheck disable=SC2086
  (cd "$corpus/$class" && "$MKLZH" "$theirs" $files >/dev/null)
  "$kalvoarc" t "$ours" >/dev/null || { echo "kalvoarc t failed on $ours" >&2; exit 1; }
  if command -v lhasa >/dev/null; then lhasa t "$ours" >/dev/null || { echo "lhasa t failed on $ours" >&2; exit 1; }; fi
  # shellcheck disable=SC2086
  rss=$(cd "$corpus/$class" && /usr/bin/time -f %M "$kalvoarc" c -f "$ours" $files 2>&1 >/dev/null | tail -1)

  j=() k=() r=()
  for ((round = 0; round < rounds; round++)); do
    if ((round % 2 == 0)); then
      # shellcheck disable=SC2086
      tj=$(cd "$corpus/$class" && time_run "$MKLZH" "$theirs" $files)
      # shellcheck disable=SC2086
      tk=$(cd "$corpus/$class" && time_run "$kalvoarc" c -f "$ours" $files)
    else
      # shellcheck disable=SC2086
      tk=$(cd "$corpus/$class" && time_run "$kalvoarc" c -f "$ours" $files)
      # shellcheck disable=SC2086
      tj=$(cd "$corpus/$class" && time_run "$MKLZH" "$theirs" $files)
    fi
    j+=("$tj") k+=("$tk") r+=("$(echo "$tj / $tk" | bc -l)")
  done
  bytes=$(original_bytes "$ours") pj=$(packed_bytes "$theirs") pk=$(packed_bytes "$ours")
  if [ "$class" != random ]; then total_j=$((total_j + pj)) total_k=$((total_k + pk)); fi
  awk -v c="$class" -v b="$bytes" -v pj="$pj" -v pk="$pk" -v tj="$(min "${j[@]}")" -v tk="$(min "${k[@]}")" \
    -v r="$(median "${r[@]}")" -v rss="$rss" 'BEGIN {
    printf "%-9s %9.2f %10d %10d %7.4f %8.2f %8.2f %6.2fx %8d\n", c, b / 1e6, pj, pk, pk / pj, b / 1e6 / tj, b / 1e6 / tk, r, rss }'
done
if ((total_j > 0)); then
  awk -v j="$total_j" -v k="$total_k" 'BEGIN { printf "compressible classes: %d vs %d bytes, ratio %.4f\n", j, k, k / j }'
fi
echo "(kalvoarc -m auto, jlha -lh1-; MB/s: original bytes over the best of $rounds rounds, wall time of the whole"
echo " command; speed ratio: median of the rounds' own ratios; archives checked with kalvoarc t)"
