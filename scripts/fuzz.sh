#!/bin/bash
# Builds one libFuzzer target with clang (ASan + UBSan, into build-fuzz/) and
# runs it for a given time on its corpus:
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is header_walk, header_parse (the header parser on bytes alone),
# extract, method1, roundtrip, static_huffman_roundtrip, method_table (every
# decoder of the table), one of the decoders static_huffman, lh2, lh3, lzs,
# lz5, or host_names (the names kalvoarc c
# stores and the escaped names both programs print). New interesting inputs
# go to build-fuzz/corpus-TARGET/, never into the committed corpus; a crash, leak
# or hang is written as build-fuzz/crash-*/leak-*/timeout-* for replaying
# (build-fuzz/TARGET_fuzzer FILE) and, once fixed, committing as
# tests/fuzz/corpus/TARGET/regress-NAME. To keep what a run found, merge it
# into a copy of the committed corpus (TARGET_fuzzer -merge=1 COPY
# build-fuzz/corpus-TARGET) and commit the new small files as found-*. The
# last lines printed are libFuzzer's final statistics (executions, cov, ft).
# FUZZ_FAST=1 builds into build-fuzz-fast/ under UBSan alone, for long runs
# (several times the executions per second; CTest replays the corpus under
# both sanitizers).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
case "$target" in
  header_walk|header_parse|extract) max_len=8192 ;;
  method1) max_len=4096 ;;
  static_huffman|lh2|lh3|lzs|lz5|method_table) max_len=16384 ;;
  roundtrip|static_huffman_roundtrip) max_len=20000 ;;
  host_names) max_len=512 ;;
  *) echo "unknown target: $target (header_walk, header_parse, extract, method1, roundtrip, static_huffman_roundtrip, static_huffman, lh2, lh3, lzs, lz5, method_table, host_names)" >&2; exit 2 ;;
esac

build="$root/build-fuzz" sanitize=ON
if [ "${FUZZ_FAST:-0}" = 1 ]; then build="$root/build-fuzz-fast" sanitize=OFF; fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALVOSET_TESTS=ON -DKALVOSET_FUZZ=ON -DKALVOSET_SANITIZE=$sanitize -DKALVOSET_BENCH=OFF > /dev/null
cmake --build "$build" --target "${target}_fuzzer" -j2

found="$build/corpus-$target"
mkdir -p "$found"
# The scratch drive lives in memory where it can: the targets write and
# remove files for every input.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
exec "./${target}_fuzzer" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "$@" "$found" "$root/tests/fuzz/corpus/$target"
