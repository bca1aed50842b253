#!/bin/bash
# Cross-builds kalvoset.exe and kalvoarc.exe for 64-bit Windows with
# mingw-w64 (static, with a PE's hardening: dynamic base, NX, high-entropy
# address space) into DIR, and packs them with the README, the licence and
# the manual pages as text into DIR/kalvoset-VERSION-windows-x86_64.zip.
#   usage: scripts/build-windows.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
cd "$(dirname "$0")/.."
top=$(pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
. scripts/ensure-packages.sh
ensure_packages cmake make g++-mingw-w64-x86-64-posix mingw-w64 zip groff-base scdoc

build=$out/build
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKALVOSET_TESTS=OFF -DKALVOSET_BENCH=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target kalvoset kalvoarc
cp "$build/kalvoset.exe" "$build/kalvoarc.exe" "$out/"
x86_64-w64-mingw32-strip "$out/kalvoset.exe" "$out/kalvoarc.exe"

version=$(sed -n 's/^project(kalvoset VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage=$out/kalvoset-$version-windows-x86_64
rm -rf "$stage" "$stage.zip"
mkdir -p "$stage"
cp "$out/kalvoset.exe" "$out/kalvoarc.exe" LICENSE README.md "$stage/"
for page in doc/*.1; do
  # Text with Windows line ends, readable in Notepad.
  groff -man -Tutf8 -P-c -P-b -P-u "$page" | sed 's/$/\r/' > "$stage/$(basename "$page" .1).txt"
done
(cd "$out" && zip -qr "$(basename "$stage").zip" "$(basename "$stage")")
echo "$out/kalvoset.exe $out/kalvoarc.exe $stage.zip"
