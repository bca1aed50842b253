#!/bin/bash
# Fails when a C++ file of the project differs from .clang-format; with --fix
# rewrites them instead. Fuzz corpora and generated files are not C++ sources.
set -euo pipefail
cd "$(dirname "$0")/.."

# Layouts differ between clang-format releases; the layout is the one of the
# release on Debian bookworm. Another release may pass or fail for reasons
# of its own, so it is refused with a word rather than believed.
required_major=14
major=$(clang-format --version | sed -nE 's/.*clang-format version ([0-9]+)\..*/\1/p')
if [ "$major" != "$required_major" ]; then
  echo "check-format: clang-format $required_major is needed (Debian bookworm's); found: $(clang-format --version)" >&2
  exit 1
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "check-format: the files above differ from .clang-format (scripts/check-format.sh --fix rewrites them)" >&2
  exit 1
fi
