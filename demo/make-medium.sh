#!/bin/bash
# Packs the demo distribution medium, medium/KALVOR.CMP, from the files in
# source/. Text files go in compressed (-lh1-), the settings file stored
# (-lh0-), so that the demo shows both methods. Fixed time stamps keep the
# archive the same from run to run.
#
# Needs mklzh (../shared/tools/mklzh/mklzh beside the project, or MKLZH=path).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mklzh="${MKLZH:-$here/../../shared/tools/mklzh/mklzh}"
[ -x "$mklzh" ] || { echo "mklzh not found at $mklzh (set MKLZH)" >&2; exit 1; }

cd "$here/source"
"$mklzh" "$here/medium/KALVOR.CMP" \
  -m lh1 -t 1994-03-14T10:20:00 README.TXT \
  -m lh0 -t 1994-03-14T10:21:30 KALVOR.CFG \
  -m lh1 -t 1994-02-01T09:00:00 KALVOR.FNT
echo "wrote $here/medium/KALVOR.CMP"
