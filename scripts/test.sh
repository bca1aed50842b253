#!/bin/bash
# Installs what the tests need, builds, and runs the whole suite three times:
# as released (Release) with g++, the same with clang++ (each compiler warns
# about things the other misses), and under AddressSanitizer and
# UndefinedBehaviorSanitizer; checks the Debian package with lintian and
# that a second build packs the same bytes; runs the suites whose code
# starts threads under ThreadSanitizer; runs the Windows build under Wine
# against the Linux one and every suite built with clang and libc++ (the
# library of a Mac); and fuzzes every fuzz target for a while. Run on Debian as root or as a user who may use sudo (for apt-get
# alone), or with the packages below already installed.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the builds and tests use: the toolchain (g++ brings its sanitizer
# runtimes, ThreadSanitizer's included), GoogleTest, Google Benchmark (the
# plain build builds the benchmarks too), lhasa and unar for the
# byte-for-byte comparisons with other readers, tmux for the installer in a
# real terminal, scdoc for the manual pages, clang-format for the layout
# check, clang for the second compiler and, with libclang-rt-dev, for
# libFuzzer, bash-completion and zsh for the completion tests, dpkg-dev
# (dpkg-shlibdeps) and lintian for the Debian package. No test runs the
# independent encoder: its archives are committed fixtures
# (tests/fixtures/regenerate.sh).
. scripts/ensure-packages.sh
ensure_packages cmake g++ make python3 googletest libgtest-dev libbenchmark-dev lhasa unar tmux scdoc \
  clang-format clang libclang-rt-dev bash-completion zsh dpkg-dev lintian

# The checks of the sources first: they fail in a second, the builds take
# minutes.
scripts/check-layout.sh
scripts/check-format.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

run_suite build -DCMAKE_BUILD_TYPE=Release -DKALVOSET_TESTS=ON -DKALVOSET_WERROR=ON

# The Debian package of the Release build, which Debian's own checker must
# pass without an error or a warning.
deb=$(scripts/package-deb.sh build)
lintian --fail-on error,warning "$deb"
# Each manual page in the package holds a page, and a parallel rebuild makes
# each page once.
for page in $(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep '/man1/.*\.gz$'); do
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "$page" | gzip -dc | grep -q . ||
    { echo "the package's $page is empty" >&2; exit 1; }
done
scripts/check-man-pages.sh build
# The same sources pack the same bytes: a second build of what the package
# holds, in another directory, at another time and under another umask.
rm -rf build-repro
(
  umask 077
  cmake -S . -B build-repro -DCMAKE_BUILD_TYPE=Release -DKALVOSET_BENCH=OFF -DKALVOSET_WERROR=ON
  cmake --build build-repro -j"$jobs"
)
cmp "$deb" "$(scripts/package-deb.sh build-repro)" ||
  { echo "two builds of the same sources packed different bytes" >&2; exit 1; }

CC=clang CXX=clang++ run_suite build-clang -DCMAKE_BUILD_TYPE=Release -DKALVOSET_TESTS=ON -DKALVOSET_BENCH=OFF \
  -DKALVOSET_WERROR=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOSET_TESTS=ON -DKALVOSET_WERROR=ON -DKALVOSET_SANITIZE=ON \
  -DKALVOSET_BENCH=OFF

# ThreadSanitizer over the suites whose code starts threads: the engine's
# (the decode ahead, the encoders' helpers), kalvoarc's, which runs them
# through the program, and the platform's (its worker thread and hand-off
# counter).
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
threaded_suites=(lzh_tests kalvoarc_tests platform_tests)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOSET_TESTS=ON -DKALVOSET_WERROR=ON \
  -DKALVOSET_TSAN=ON -DKALVOSET_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target "${threaded_suites[@]}"
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L "^($(IFS='|'; echo "${threaded_suites[*]}"))\$"

# The Windows build under Wine: its suites, and both programs against the
# Linux build above (output, exit codes, trees, the screen dump).
scripts/wine-check.sh build
# The installer's picture through a Windows console, cell by cell.
scripts/wine-console-check.sh
# The library a Mac builds with: clang and libc++, every suite.
scripts/libcxx-check.sh

# Every fuzz target for a while on its committed corpus: an input that
# crashes, leaks or hangs fails the run (the committed findings are
# replayed by every CTest run above).
scripts/fuzz.sh --all "${FUZZ_SECONDS:-20}"
echo "all tests passed"
