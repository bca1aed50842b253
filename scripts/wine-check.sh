#!/bin/bash
# The Windows build under Wine: cross-builds the programs and the test
# suites that run on Windows, runs the suites, and checks the programs
# against the Linux build given as LINUX_BUILD (default build/): the same
# output, exit codes and trees on the fixture archives, the demo medium
# installed alike (files, times, screen dump), archives made by kalvoarc.exe
# that lhasa extracts byte for byte, and an archive left whole by a member
# named like it.
#   usage: scripts/wine-check.sh [LINUX_BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
linux_build=$(cd "${1:-build}" && pwd)
. scripts/ensure-packages.sh
ensure_packages cmake make g++-mingw-w64-x86-64-posix mingw-w64 wine wine64 googletest lhasa

work=$top/build-windows
mkdir -p "$work"
# GoogleTest for the cross compiler, from Debian's sources, once.
gtest_prefix=$work/gtest
if [ ! -f "$gtest_prefix/lib/libgtest.a" ]; then
  cmake -S /usr/src/googletest -B "$work/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DBUILD_GMOCK=OFF > /dev/null
  cmake --build "$work/gtest-build" -j"$(nproc)" > /dev/null
  cmake --install "$work/gtest-build" > /dev/null
fi
cmake -S . -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
  -DKALVOSET_WINDOWS_PREFIX="$gtest_prefix" -DCMAKE_PREFIX_PATH="$gtest_prefix" \
  -DCMAKE_BUILD_TYPE=Release -DKALVOSET_TESTS=ON -DKALVOSET_BENCH=OFF -DKALVOSET_WERROR=ON > /dev/null
cmake --build "$work/build" -j"$(nproc)"
bin=$work/build

# A prefix of its own and one wineserver for every run below.
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || wineboot -i > /dev/null 2>&1
wineserver -p || true  # one is running already when wineboot started it
trap 'wineserver -k || true' EXIT

failures=0
fail() { echo "wine-check: $*" >&2; failures=$((failures + 1)); }

# Tests skip themselves where the host lacks what they stage (fork,
# signals, FIFOs, user ids, POSIX modes and names, symbolic links, a POSIX
# shell): each is named here with its reason.
suite_log=$(mktemp)
run_suite() {  # the suite's name, then its options
  local suite=$1; shift
  echo "== $suite"
  local status=0
  # A suite that hangs fails after 10 minutes instead of holding CI.
  timeout 600 wine "$bin/$suite.exe" "$@" > "$suite_log" 2>&1 || status=$?
  # Wine's text-mode standard output ends lines in CR LF.
  awk '{ sub(/\r$/, "") }
       /^\[ RUN      \]/ { test = $4; reason = "" }
       /: Skipped$/ { getline reason; sub(/\r$/, "", reason) }
       /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ { print "skipped on Windows: " test " (" reason ")" }' "$suite_log"
  grep -E '^\[  (PASSED|FAILED) +\]|^\[==========\]' "$suite_log" | tr -d '\r' || true
  if [ "$status" -eq 124 ]; then
    tr -d '\r' < "$suite_log" | grep '^\[ RUN' | tail -1 >&2
    fail "$suite: no end after 10 minutes"
  elif [ "$status" -ne 0 ]; then
    tr -d '\r' < "$suite_log" | grep -E -A8 ': Failure$|^\[  FAILED  \]' | cut -c1-300 | head -200 >&2
    fail "$suite failed"
  fi
}
for suite in util_tests envdetect_tests lzh_tests installer_tests platform_tests; do
  run_suite "$suite"
done
# What kalvoarc.exe itself does not do yet on Windows, named here until it
# does: each entry is a fault of the Windows build, not of the test.
known=()
kalvoarc_filter=-
for entry in "${known[@]}"; do
  kalvoarc_filter+="${entry%%:*}:"
  echo "not yet on Windows: ${entry%%:*} (kalvoarc.exe: ${entry#*:})"
done
run_suite kalvoarc_tests --gtest_filter="$kalvoarc_filter"
# Members past 4 GiB, made sparse at test time: some 20 s under Wine.
run_suite kalvoarc_slow_tests

# The fuzz corpora replayed; the extracting target writes files for each
# input, which is slow under Wine, so one input in eight of it.
for replay in "$bin"/*_replay.exe; do
  target=$(basename "$replay" _replay.exe)
  corpus=tests/fuzz/corpus/$target
  if [ "$target" = extract ]; then
    sample=$(mktemp -d)
    find "$corpus" -type f | sort | awk 'NR % 8 == 1' | xargs cp -t "$sample"
    corpus=$sample
  fi
  wine "$replay" "$corpus" > /dev/null || fail "replay of $target failed"
done

# The programs against the Linux build, run from the same directory so that
# every name they print is the same.
scratch=$(mktemp -d)
compare_run() {  # label, then the command line after the program's name
  local label=$1; shift
  local status
  status=0
  (cd "$scratch/linux" && "$linux_build/kalvoarc" "$@") > "$scratch/linux.out" 2>&1 || status=$?
  echo "exit $status" >> "$scratch/linux.out"
  status=0
  (cd "$scratch/windows" && wine "$bin/kalvoarc.exe" "$@") > "$scratch/windows.out" 2>&1 || status=$?
  echo "exit $status" >> "$scratch/windows.out"
  cmp -s "$scratch/linux.out" "$scratch/windows.out" || {
    fail "kalvoarc $label differs from Linux"
    diff "$scratch/linux.out" "$scratch/windows.out" | head -10 >&2
  }
}
# pmarc2_pm2.pma holds a member named "GPL-2.": Windows keeps no name ending
# in a dot, so there it fails otherwise (only its x is left out).
archives=$(ls tests/fixtures/methods/*.lzh tests/fixtures/methods/*.lzs tests/fixtures/methods/*.pma \
  tests/fixtures/tree/*.lzh tests/fixtures/method1/*.lzh)
echo "skipped on Windows: x pmarc2_pm2.pma (a member named \"GPL-2.\", a name Windows does not keep)"
for archive in $archives; do
  name=$(basename "$archive")
  rm -rf "$scratch/linux" "$scratch/windows"
  mkdir -p "$scratch/linux" "$scratch/windows"
  cp "$archive" "$scratch/linux/$name"
  cp "$archive" "$scratch/windows/$name"
  for command in l "l -v" t p; do
    # shellcheck disable=SC2086
    compare_run "$command $name" $command "$name"
  done
  [ "$name" = pmarc2_pm2.pma ] && continue
  compare_run "x $name" x -q "$name" -d out
  diff -r "$scratch/linux/out" "$scratch/windows/out" > /dev/null || fail "x $name: trees differ"
done
echo "kalvoarc: $(echo "$archives" | wc -w) archives x {l, l -v, t, p, x} compared"

# kalvoarc.exe's archives, read back by lhasa byte for byte.
rm -rf "$scratch/made"
mkdir -p "$scratch/made/in/sub"
cp README.md "$scratch/made/in/"
cp LICENSE "$scratch/made/in/sub/"
head -c 300000 "$bin/lzh_tests.exe" > "$scratch/made/in/sub/binary.bin"
(cd "$scratch/made" && wine "$bin/kalvoarc.exe" a -q made.lzh in) || fail "kalvoarc.exe a failed"
(cd "$scratch/made" && mkdir back && cd back && lhasa xq ../made.lzh) || fail "lhasa cannot extract kalvoarc.exe's archive"
diff -r "$scratch/made/in" "$scratch/made/back/in" > /dev/null || fail "lhasa's files differ from kalvoarc.exe's originals"

# A member named like the archive leaves the archive whole.
rm -rf "$scratch/self"
mkdir -p "$scratch/self/src"
printf 'not the archive\n' > "$scratch/self/src/SELF.LZH"
(cd "$scratch/self/src" && "$linux_build/kalvoarc" a -q ../SELF.LZH SELF.LZH)
cp "$scratch/self/SELF.LZH" "$scratch/self/before.lzh"
(cd "$scratch/self" && wine "$bin/kalvoarc.exe" x -q -f SELF.LZH > /dev/null 2>&1) || true
cmp -s "$scratch/self/SELF.LZH" "$scratch/self/before.lzh" || fail "a member named like the archive changed it"

# The demo medium installed by both builds: the same files, times, screen
# dump and output.
for side in linux windows; do
  rm -rf "$scratch/install-$side"
  mkdir -p "$scratch/install-$side"
done
(cd demo/medium && KALVOSET_DRIVE_C="$scratch/install-linux" KALVOSET_SCREEN_DUMP="$scratch/linux.dump" \
  "$linux_build/kalvoset" C: > "$scratch/install-linux.out" 2>&1) || fail "kalvoset failed"
(cd demo/medium && KALVOSET_DRIVE_C="Z:$scratch/install-windows" KALVOSET_SCREEN_DUMP="Z:$scratch/windows.dump" \
  wine "$bin/kalvoset.exe" C: > "$scratch/install-windows.out" 2>&1) || fail "kalvoset.exe failed"
diff -r "$scratch/install-linux" "$scratch/install-windows" > /dev/null || fail "the installed trees differ"
for file in "$scratch"/install-linux/KALVOR/*; do
  [ "$(stat -c %Y "$file")" = "$(stat -c %Y "$scratch/install-windows/KALVOR/$(basename "$file")")" ] ||
    fail "$(basename "$file"): time differs"
done
cmp -s "$scratch/linux.dump" "$scratch/windows.dump" || fail "the screen dumps differ"
cmp -s "$scratch/install-linux.out" "$scratch/install-windows.out" || fail "the installers' output differs"
rm -rf "$scratch"

[ "$failures" -eq 0 ] || { echo "wine-check: $failures failures" >&2; exit 1; }
echo "wine-check: passed"
