#!/bin/bash
# Renews the committed roff manual pages (doc/*.1) from their scdoc sources
# (doc/*.1.scd), with the date and the project version the build uses.
# Needs scdoc.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v scdoc > /dev/null || { echo "man-pages.sh: scdoc is needed (apt-get install scdoc)" >&2; exit 1; }
epoch=$(sed -n 's/^set(KALVOSET_MAN_DATE_EPOCH \([0-9]*\)).*/\1/p' doc/CMakeLists.txt)
version=$(sed -n 's/^project(kalvoset VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$epoch" ] && [ -n "$version" ] || { echo "man-pages.sh: no date or version found" >&2; exit 1; }
for source in doc/*.1.scd; do
  sed "s/@PROJECT_VERSION@/$version/g" "$source" | SOURCE_DATE_EPOCH=$epoch scdoc > "${source%.scd}"
  echo "wrote ${source%.scd}"
done
