#!/bin/bash
# Renews the committed roff manual pages (doc/*.1) from their scdoc sources
# (doc/*.1.scd), with the date the build uses. Needs scdoc.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v scdoc > /dev/null || { echo "man-pages.sh: scdoc is needed (apt-get install scdoc)" >&2; exit 1; }
epoch=$(sed -n 's/^set(KALVOSET_MAN_DATE_EPOCH \([0-9]*\)).*/\1/p' doc/CMakeLists.txt)
for source in doc/*.1.scd; do
  SOURCE_DATE_EPOCH=$epoch scdoc < "$source" > "${source%.scd}"
  echo "wrote ${source%.scd}"
done
