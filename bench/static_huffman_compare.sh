#!/bin/bash
# Times the static-Huffman decoder against Debian's lhasa on the same jlha
# archives ("-lh5-", "-lh6-", "-lh7-", level 0) of real files, in one paired
# run: every round times lhasa t, lhasa p (to /dev/null) and the decoder
# benchmark one after the other, so that a busy machine slows all alike.
# Prints MB/s of original bytes (best round of each) and the ratio of the
# decoder to lhasa t. The decoder runs from memory and computes each member's
# CRC-16, as an extractor does; lhasa also reads the archive and, for p,
# writes the bytes out.
#
#   usage: bench/static_huffman_compare.sh [ROUNDS]     (default 3)
#   env:   BENCH      the benchmark binary (default build/static_huffman_bench)
#          CORPUS_DIR where the archives go (default build/perf-lh)
#          FILES      the files to archive (default: C headers, licence texts
#                     and shared libraries of this machine, about 20 MB)
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$(realpath "${BENCH:-$root/build/static_huffman_bench}")
corpus=${CORPUS_DIR:-$root/build/perf-lh}
rounds=${1:-3}
[ -x "$bench" ] || { echo "no $bench: build it first (--target static_huffman_bench)" >&2; exit 2; }
for tool in jlha lhasa python3; do
  command -v $tool >/dev/null || { echo "$tool is not installed (apt-get install jlha-utils lhasa)" >&2; exit 2; }
done

if [ ! -d "$corpus/files" ]; then
  mkdir -p "$corpus/files/text" "$corpus/files/binaries"
  if [ -n "${FILES:-}" ]; then
    cp $FILES "$corpus/files/binaries/"
  else
    cp /usr/include/*.h "$corpus/files/text/"
    cp /usr/share/common-licenses/* "$corpus/files/text/" 2>/dev/null || true
    for lib in libstdc++.so.6 libc.so.6 libm.so.6 libcrypto.so.3 libgtest.so; do
      for dir in /usr/lib/x86_64-linux-gnu /usr/lib/aarch64-linux-gnu /usr/lib; do
        [ -e "$dir/$lib" ] && { cp -L "$dir/$lib" "$corpus/files/binaries/"; break; }
      done
    done
  fi
fi
for method in 5 6 7; do
  [ -f "$corpus/lh$method.lzh" ] || (cd "$corpus/files" && jlha "c0o${method}q" "$corpus/lh$method.lzh" text/* binaries/*)
done

now() { date +%s.%N; }
seconds() {
  local start end
  start=$(now)
  "$@" >/dev/null 2>&1
  end=$(now)
  echo "$end - $start" | bc -l
}
bytes_of() { lhasa l "$1" | tail -1 | awk '{print $4}'; }

printf '%-8s %10s %12s %12s %12s %8s\n' archive "MB" "lhasa t" "lhasa p" "decoder" "ratio"
for method in 5 6 7; do
  archive=$corpus/lh$method.lzh
  size=$(bytes_of "$archive")
  best_t=999 best_p=999 best_d=0
  for ((r = 0; r < rounds; r++)); do
    t=$(seconds lhasa t "$archive")
    p=$(seconds lhasa p "$archive")
    d=$("$bench" "$archive" --benchmark_format=csv --benchmark_min_time=0.5s \
          --benchmark_filter='DecodeStaticHuffman/[^/]*$' 2>/dev/null |
        awk -F, '/DecodeStaticHuffman/ { print $6 }')
    best_t=$(printf '%s\n%s\n' "$best_t" "$t" | sort -g | head -1)
    best_p=$(printf '%s\n%s\n' "$best_p" "$p" | sort -g | head -1)
    best_d=$(printf '%s\n%s\n' "$best_d" "$d" | sort -g | tail -1)
  done
  python3 - "$size" "$best_t" "$best_p" "$best_d" "lh$method.lzh" <<'PY'
import sys
size, t, p, d, name = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
mb = 1e6
print("%-8s %10.1f %9.1f MB/s %7.1f MB/s %7.1f MB/s %7.2fx" % (name[:-4], size / mb, size / t / mb, size / p / mb, d / mb, d / (size / t)))
PY
done
