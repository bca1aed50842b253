#!/bin/bash
# Builds the installer (Release, into build/) and runs it on the bundled demo
# medium: from demo/medium/, which holds KALVOR.CMP, with drive C mapped to
# build/demo-drive, so Kalvor lands in build/demo-drive/KALVOR. Installs what
# a default configure needs with apt-get when it is missing (as root).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

. scripts/ensure-packages.sh
ensure_packages cmake g++ make libgtest-dev python3

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build --target kalvoset -j"$(nproc)"

drive="$root/build/demo-drive"
cwd_file="$root/build/demo-cwd"
rm -rf "$drive" "$cwd_file"
mkdir -p "$drive"

# The installer reads KALVOR.CMP from its current directory, as it would
# from the floppy it was started on.
cd "$root/demo/medium"
KALVOSET_DRIVE_C="$drive" KALVOSET_CWD_FILE="$cwd_file" "$root/build/kalvoset" C:

echo
echo "Installed into $drive/KALVOR:"
ls -l "$drive/KALVOR"
if [ -s "$cwd_file" ]; then
  echo "The installer handed back the directory: $(cat "$cwd_file")"
  echo "(with the shell function in README.md your shell would now be there)"
fi
