#!/bin/bash
# Makes the Debian package of the configured and built tree BUILD (default
# build) and prints its path. The same sources give the same bytes: every
# time stamp in it is SOURCE_DATE_EPOCH, by default the date of the top
# entry of packaging/changelog.in (as dpkg-buildpackage takes it), and the
# modes of what the package generator writes itself (the staged directories,
# the archive's own members) follow the umask, so it runs under 022.
#   scripts/package-deb.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  stamp=$(sed -n 's/^ -- .*  \([A-Z][a-z][a-z], .*\)$/\1/p' packaging/changelog.in | head -n 1)
  [ -n "$stamp" ] && SOURCE_DATE_EPOCH=$(date -d "$stamp" +%s) ||
    { echo "package-deb.sh: no date in packaging/changelog.in's top entry" >&2; exit 1; }
  export SOURCE_DATE_EPOCH
fi
umask 022
rm -f "$build"/kalvoset_*.deb
(cd "$build" && cpack -G DEB) >&2
ls "$build"/kalvoset_*.deb
