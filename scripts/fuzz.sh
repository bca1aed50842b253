#!/bin/bash
# Builds libFuzzer targets with clang (ASan + UBSan, into build-fuzz/) and
# runs them for a given time on their corpus:
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   scripts/fuzz.sh --all SECONDS
# TARGET is one of tests/fuzz/CMakeLists.txt's fuzz_targets: header_walk,
# header_parse (the header parser on bytes alone), extract, method1,
# roundtrip, static_huffman_roundtrip, method_table (every decoder of the
# table), one of the decoders static_huffman, lh2, lh3, lzs, lz5, or
# host_names (the names kalvoarc c stores and the escaped names both
# programs print), header_write (member metadata through the archive writer,
# parsed back). --all runs every target for SECONDS, as many at once as
# there are processors, and fails when any of them found an input that
# crashes, leaks or hangs (the time-boxed run of the CI).
#
# New interesting inputs go to build-fuzz/corpus-TARGET/, never into the
# committed corpus; a crash, leak or hang is written as
# build-fuzz/findings-TARGET/crash-*/leak-*/timeout-* for replaying
# (build-fuzz/TARGET_fuzzer FILE) and, once fixed, committing as
# tests/fuzz/corpus/TARGET/regress-NAME, which CTest then replays in every
# build. To keep what a run found, merge it into a copy of the committed
# corpus (TARGET_fuzzer -merge=1 COPY build-fuzz/corpus-TARGET) and commit
# the new small files as found-*. The last lines printed are libFuzzer's
# final statistics (executions, cov, ft).
# FUZZ_FAST=1 builds into build-fuzz-fast/ under UBSan alone, for long runs
# (several times the executions per second; CTest replays the corpus under
# both sanitizers).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...] | $0 --all SECONDS" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2

# The one list of targets is the build's (it may span lines; read answers
# false at the end of its one unterminated line).
read -r -a targets < <(sed -n '/^set(fuzz_targets /,/)/p' "$root/tests/fuzz/CMakeLists.txt" |
  tr '\n' ' ' | sed 's/^set(fuzz_targets \([^)]*\)).*/\1/') || true
[ ${#targets[@]} -gt 0 ] || { echo "$0: no fuzz_targets in tests/fuzz/CMakeLists.txt" >&2; exit 2; }

# The longest input worth trying: a few members' headers and data.
max_len_of() {
  case "$1" in
    header_walk|header_parse|extract) echo 8192 ;;
    method1) echo 4096 ;;
    static_huffman|lh2|lh3|lzs|lz5|method_table) echo 16384 ;;
    roundtrip|static_huffman_roundtrip) echo 20000 ;;
    host_names) echo 512 ;;
    *) echo 8192 ;;
  esac
}

if [ "$target" != --all ] && [[ " ${targets[*]} " != *" $target "* ]]; then
  echo "unknown target: $target (${targets[*]})" >&2
  exit 2
fi

build="$root/build-fuzz" sanitize=ON
if [ "${FUZZ_FAST:-0}" = 1 ]; then build="$root/build-fuzz-fast" sanitize=OFF; fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALVOSET_TESTS=ON -DKALVOSET_FUZZ=ON -DKALVOSET_SANITIZE=$sanitize -DKALVOSET_BENCH=OFF > /dev/null
if [ "$target" = --all ]; then
  cmake --build "$build" --target "${targets[@]/%/_fuzzer}" -j"$(nproc)"
else
  cmake --build "$build" --target "${target}_fuzzer" -j2
fi

# The scratch drive lives in memory where it can: the targets write and
# remove files for every input.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"

# Runs one target; what it found goes to findings-TARGET/.
fuzz() {
  local name=$1; shift
  mkdir -p "corpus-$name" "findings-$name"
  "./${name}_fuzzer" -max_total_time="$seconds" -max_len="$(max_len_of "$name")" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="findings-$name/" "$@" \
    "corpus-$name" "$root/tests/fuzz/corpus/$name"
}

if [ "$target" != --all ]; then
  fuzz "$target" "$@"
  exit
fi

# Every target, as many at once as there are processors, each into its log.
running=0 failed=()
for name in "${targets[@]}"; do
  rm -rf "findings-$name"
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz "$name" > "fuzz-$name.log" 2>&1 &
  running=$((running + 1))
done
wait || true
for name in "${targets[@]}"; do
  # An input that crashed, leaked or hung is a failure, whatever the exit.
  found=$(find "findings-$name" -type f | sort)
  if [ -n "$found" ] || ! grep -q '^Done [0-9]* runs' "fuzz-$name.log"; then
    failed+=("$name")
    echo "fuzz $name: FAILED (log: $build/fuzz-$name.log)" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "fuzz-$name.log" | head -5 >&2 || true
    for file in $found; do echo "  input: $build/$file" >&2; done
  else
    echo "fuzz $name: $(grep -m1 '^Done' "fuzz-$name.log" | sed 's/^Done //')"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found inputs that fail in: ${failed[*]} (replay: build-fuzz/TARGET_fuzzer FILE)" >&2
  exit 1
fi
