#!/bin/bash
# The static-Huffman encoder against jlha, in one run: for each of "-lh5-",
# "-lh6-" and "-lh7-", jlha makes one archive of the whole corpus (one
# invocation, `jlha c2o5|c2o6|c2o7`, as a user runs it) and our packer packs
# the same files in one invocation (bench/static_huffman_pack.cpp); every
# round runs the two one after the other, so that a busy machine slows both
# alike. Prints per file jlha's member bytes (from `lhasa v`), ours (a member
# that packing does not shrink counted as stored, as both archivers store
# it), their ratio; the total of the compressible files; the wall seconds of
# each whole process (best round) and the speed ratio (median of the rounds'
# own ratios); our peak memory (max RSS) on the whole corpus and on its
# smallest file, which shows it flat in the input's size; and whether our
# output is the same with and without threads.
#
#   usage: bench/static_huffman_encoder_compare.sh [ROUNDS]      (default 3)
#   env:   PACK   our packer (default build/static_huffman_pack)
#          KALVOSET_CORPUS  the real-file corpus: the output directory of the
#                 real-file corpus builder (with files/docs.txt ...), or a
#                 directory of files; it must be given
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
pack=$(realpath "${PACK:-$root/build/static_huffman_pack}")
rounds=${1:-3}
[ -x "$pack" ] || { echo "no $pack: build it first (--target static_huffman_pack)" >&2; exit 2; }
for tool in jlha lhasa python3; do
  command -v $tool >/dev/null || { echo "$tool is not installed (apt-get install jlha-utils lhasa)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (apt-get install time)" >&2; exit 2; }
corpus=${KALVOSET_CORPUS:-}
[ -n "$corpus" ] || { echo "KALVOSET_CORPUS is not set: point it at the real-file corpus" >&2; exit 2; }
[ -d "$corpus/files" ] && corpus=$corpus/files

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
cp "$corpus"/* "$work/files/"
cd "$work/files"
files=(*)
smallest=$(ls -S | tail -1)

seconds() { python3 "$root/bench/timed_run.py" "$work/files" "$@"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
min() { printf '%s\n' "$@" | sort -g | head -1; }

for m in 5 6 7; do
  jlha_times=() our_times=() ratios=()
  for ((r = 0; r < rounds; r++)); do
    rm -f "$work/j.lzh"
    j=$(seconds jlha c2o$m "$work/j.lzh" "${files[@]}")
    o=$(seconds "$pack" lh$m "${files[@]}")
    jlha_times+=("$j") our_times+=("$o")
    ratios+=("$(awk -v j="$j" -v o="$o" 'BEGIN { printf "%.3f", j / o }')")
  done
  "$pack" lh$m "${files[@]}" > "$work/ours.txt"
  "$pack" lh$m --no-threads "${files[@]}" > "$work/alone.txt"
  same=$(cmp -s <(grep -v '^seconds' "$work/ours.txt") <(grep -v '^seconds' "$work/alone.txt") && echo yes || echo NO)
  rss_all=$(/usr/bin/time -f %M "$pack" lh$m "${files[@]}" 2>&1 >/dev/null | tail -1)
  rss_small=$(/usr/bin/time -f %M "$pack" lh$m "$smallest" 2>&1 >/dev/null | tail -1)
  lhasa v "$work/j.lzh" | awk '$1 == "[generic]" { print $NF, $2 }' > "$work/jlha.txt"
  echo "## -lh$m- (jlha c2o$m)"
  echo
  echo "| file | jlha | ours | ours/jlha |"
  echo "|---|---:|---:|---:|"
  awk -v m=$m '
    NR == FNR { jlha[$1] = $2; next }
    $1 == "seconds" { next }
    {
      stored = ($5 == "stored")
      printf "| %s | %d | %d%s | %.4f |\n", $1, jlha[$1], $3, stored ? " (stored)" : "", $3 / jlha[$1]
      if (!stored) { ours += $3; theirs += jlha[$1] }
    }
    END { printf "| compressible, total | %d | %d | %.4f |\n", theirs, ours, ours / theirs }
  ' "$work/jlha.txt" "$work/ours.txt"
  echo
  echo "jlha $(min "${jlha_times[@]}") s, ours $(min "${our_times[@]}") s (whole processes, best of $rounds);" \
    "speed ours/jlha $(median "${ratios[@]}")x (median of rounds: ${ratios[*]});" \
    "our max RSS $rss_all KiB on the corpus, $rss_small KiB on $smallest;" \
    "same output without threads: $same"
  echo
done
