#!/bin/bash
# Builds the installer (Release, into build/) and runs it on the bundled demo
# medium: from demo/medium/, which holds KALVOR.CMP, with drive C mapped to
# build/demo-drive, so Kalvor lands in build/demo-drive/KALVOR. Installs what
# a default configure needs with apt-get when it is missing (as root, or
# through sudo).
#
#   scripts/demo.sh               the demo
#   scripts/demo.sh --screenshot  the demo, then docs/screen.svg drawn anew
#                                 from its final screen (needs python3)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

screenshot=no
case "${1-}" in
  --screenshot) screenshot=yes ;;
  "") ;;
  *) echo "usage: scripts/demo.sh [--screenshot]" >&2; exit 2 ;;
esac

. scripts/ensure-packages.sh
ensure_packages cmake g++ make
[ "$screenshot" = yes ] && ensure_packages python3

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build --target kalvoset -j"$(nproc)"

drive="$root/build/demo-drive"
cwd_file="$root/build/demo-cwd"
dump="$root/build/demo-screen.bin"
rm -rf "$drive" "$cwd_file" "$dump"
mkdir -p "$drive"

# The installer reads KALVOR.CMP from its current directory, as it would
# from the floppy it was started on.
cd "$root/demo/medium"
status=0
KALVOSET_DRIVE_C="$drive" KALVOSET_CWD_FILE="$cwd_file" KALVOSET_SCREEN_DUMP="$dump" \
  "$root/build/kalvoset" C: || status=$?
if [ "$status" -ne 0 ]; then
  echo "The installer failed (exit code $status)." >&2
  exit "$status"
fi

echo
echo "Installed into $drive/KALVOR:"
ls -l "$drive/KALVOR"
if [ -s "$cwd_file" ]; then
  echo "The installer handed back the directory: $(cat "$cwd_file")"
  echo "(with the shell function in README.md your shell would now be there)"
fi
if [ "$screenshot" = yes ]; then
  mkdir -p "$root/docs"
  python3 "$root/scripts/screenshot.py" "$dump" "$root/docs/screen.svg"
  echo "Drew the final screen into docs/screen.svg"
fi
