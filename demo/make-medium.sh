#!/bin/bash
# Packs the demo distribution medium, medium/KALVOR.CMP, from the files in
# source/ with the project's own `kalvoarc c` (-m auto: packed with -lh1-,
# stored as -lh0- where packing gains nothing). Fixed time stamps, UTC and
# SOURCE_DATE_EPOCH keep the archive the same bytes from run to run.
#
#   usage: demo/make-medium.sh     (KALVOARC: our binary, default build/kalvoarc)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
kalvoarc="${KALVOARC:-$here/../build/kalvoarc}"
[ -x "$kalvoarc" ] || { echo "no $kalvoarc: build it first (cmake --build build --target kalvoarc)" >&2; exit 2; }
kalvoarc=$(realpath "$kalvoarc")

export TZ=UTC SOURCE_DATE_EPOCH=788918400 # 1995-01-01, later than every stamp below
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/source/README.TXT" "$here/source/KALVOR.CFG" "$here/source/KALVOR.FNT" "$work/"
touch -d 1994-03-14T10:20:00Z "$work/README.TXT"
touch -d 1994-03-14T10:21:30Z "$work/KALVOR.CFG"
touch -d 1994-02-01T09:00:00Z "$work/KALVOR.FNT"
(cd "$work" && "$kalvoarc" c -f "$here/medium/KALVOR.CMP" README.TXT KALVOR.CFG KALVOR.FNT >/dev/null)
"$kalvoarc" t "$here/medium/KALVOR.CMP" >/dev/null
echo "wrote $here/medium/KALVOR.CMP"
