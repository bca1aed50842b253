#!/bin/bash
# The build a Mac makes, as near as Linux comes: clang with libc++ instead of
# libstdc++, every suite run. The Darwin differences of the POSIX host are
# compiled behind feature tests (posix_host_calls.cpp); this catches the
# library's.
#   usage: scripts/libcxx-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
. scripts/ensure-packages.sh
ensure_packages cmake make clang libc++-dev libc++abi-dev googletest python3

work=$top/build-libcxx
flags="-stdlib=libc++"
# GoogleTest against the same library, from Debian's sources, once.
gtest_prefix=$work/gtest
if [ ! -f "$gtest_prefix/lib/libgtest.a" ]; then
  CC=clang CXX=clang++ cmake -S /usr/src/googletest -B "$work/gtest-build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DBUILD_GMOCK=OFF > /dev/null
  cmake --build "$work/gtest-build" -j"$(nproc)" > /dev/null
  cmake --install "$work/gtest-build" > /dev/null
fi
CC=clang CXX=clang++ cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DKALVOSET_TESTS=ON \
  -DKALVOSET_BENCH=OFF -DKALVOSET_WERROR=ON -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_PREFIX_PATH="$gtest_prefix" > /dev/null
cmake --build "$work/build" -j"$(nproc)"
ctest --test-dir "$work/build" --output-on-failure -j"$(nproc)"
