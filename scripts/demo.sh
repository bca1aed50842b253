#!/bin/bash
# Builds the installer (Release, into build/) and runs it on the bundled demo
# medium: from demo/medium/, which holds KALVOR.CMP, with drive C mapped to
# build/demo-drive, so Kalvor lands in build/demo-drive/KALVOR. Installs what
# a default configure needs with apt-get when it is missing (as root).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

packages=(cmake g++ make libgtest-dev python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "missing packages: ${missing[*]} (run as root or install them)" >&2
    exit 1
  fi
fi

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
