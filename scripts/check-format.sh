#!/bin/bash
# Fails when a C++ file of the project differs from .clang-format; with --fix
# rewrites them instead. Fuzz corpora and generated files are not C++ sources.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "check-format: the files above differ from .clang-format (scripts/check-format.sh --fix rewrites them)" >&2
  exit 1
fi
