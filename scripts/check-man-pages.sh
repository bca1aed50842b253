#!/bin/bash
# Rebuilds the manual pages of the configured build tree BUILD (default
# build) in parallel ROUNDS times (default 10) from nothing, and fails when a
# page comes out empty or its compressed form is not the page: two targets
# that both wrote doc/*.1 once raced and shipped an empty page.
#   scripts/check-man-pages.sh [BUILD [ROUNDS]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build} rounds=${2:-10}
pages=(kalvoset.1 kalvoarc.1)
fail() {
  echo "check-man-pages.sh: $*" >&2
  exit 1
}
for ((round = 1; round <= rounds; ++round)); do
  for page in "${pages[@]}"; do rm -f "$build/doc/$page" "$build/doc/$page.gz"; done
  # Every target of the pages' directory, as a parallel "make all" builds them.
  log=$(cmake --build "$build/doc" -j8)
  for page in "${pages[@]}"; do
    # The race itself is rare; a page made twice is the fault that allows it.
    made=$(grep -c "Manual page $page\$" <<< "$log" || true)
    [ "$made" -le 1 ] || fail "round $round: $page made $made times in one build"
    made=$(grep -c "Compressing .*/$page.gz\$" <<< "$log" || true)
    [ "$made" -eq 1 ] || fail "round $round: $page.gz made $made times in one build"
    compressed="$build/doc/$page.gz"
    [ -s "$compressed" ] || fail "round $round: $compressed is missing or empty"
    roff=$(gzip -dc "$compressed") || fail "round $round: $compressed is not gzip"
    [ -n "$roff" ] || fail "round $round: $compressed holds an empty page"
    # Without scdoc the committed page is the one compressed.
    source="$build/doc/$page"
    [ -f "$source" ] || source="doc/$page"
    [ "$roff" = "$(cat "$source")" ] || fail "round $round: $compressed is not $source"
  done
done
echo "manual pages: $rounds parallel rebuilds, every page whole"
