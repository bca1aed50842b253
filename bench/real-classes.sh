#!/bin/bash
# Makes one archive per content class of a real-file corpus, "-lh1-" and
# stored, with the independent encoder, so that the classes are timed apart
# (compare.sh). The corpus is the output directory of the real-file corpus
# builder: DIR/files/ holds docs.txt, chlog.txt, include.h, gdb.bin,
# cmake.bin, crypto.so, log.txt and rand.bin, and DIR/bench-lh1.lzh and
# DIR/bench-lh0.lzh hold them all. Archives that are there already are kept.
#
#   usage: MKLZH=/path/to/mklzh bench/real-classes.sh DIR
#
# DIR/classes/lh1-CLASS.lzh and lh0-CLASS.lzh for the classes docs,
# changelogs, headers, binaries, logs and random.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: MKLZH=/path/to/mklzh $0 DIR" >&2; exit 2; }
dir=$(cd "$1" && pwd)
[ -d "$dir/files" ] || { echo "$0: no $dir/files: not a real-file corpus" >&2; exit 2; }

# The class names and the corpus files of each.
classes=(docs changelogs headers binaries logs random)
files_of() {
  case $1 in
    docs) echo docs.txt ;;
    changelogs) echo chlog.txt ;;
    headers) echo include.h ;;
    binaries) echo gdb.bin cmake.bin crypto.so ;;
    logs) echo log.txt ;;
    random) echo rand.bin ;;
  esac
}

# shellcheck source=../scripts/need-mklzh.sh
. "$root/scripts/need-mklzh.sh"

mkdir -p "$dir/classes"
for class in "${classes[@]}"; do
  for method in lh1 lh0; do
    archive=$dir/classes/$method-$class.lzh
    [ -s "$archive" ] && continue
    need_mklzh
    # shellcheck disable=SC2046  # the file names are single words
    (cd "$dir/files" && "$MKLZH" -t 2024-01-01T12:00:00 "$archive" -m "$method" $(files_of "$class"))
  done
done
