#!/bin/bash
# Packs the demo distribution medium, medium/KALVOR.CMP, from the files in
# source/. Text files go in compressed (-lh1-), the settings file stored
# (-lh0-), so that the demo shows both methods. Fixed time stamps keep the
# archive the same from run to run.
#
#   usage: MKLZH=/path/to/mklzh demo/make-medium.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../scripts/need-mklzh.sh"
need_mklzh

cd "$here/source"
"$mklzh" "$here/medium/KALVOR.CMP" \
  -m lh1 -t 1994-03-14T10:20:00 README.TXT \
  -m lh0 -t 1994-03-14T10:21:30 KALVOR.CFG \
  -m lh1 -t 1994-02-01T09:00:00 KALVOR.FNT
echo "wrote $here/medium/KALVOR.CMP"
