#!/bin/bash
# Builds the suite with gcov instrumentation (g++ --coverage, no
# optimisation, so that every line and branch stays where the source has
# it), runs it, and prints line and branch coverage per subsystem of src/.
# The uncovered lines of every file are left in build-coverage/uncovered.txt.
# Run as root on Debian (apt-get), or with gcovr already installed.
#
#   scripts/coverage.sh            # build, run the suite, report
#   scripts/coverage.sh --report   # report on the last run only
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/ensure-packages.sh
ensure_packages cmake g++ make python3 googletest libgtest-dev lhasa unar tmux scdoc gcovr

dir=build-coverage
if [ "${1:-}" != "--report" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DKALVOSET_TESTS=ON -DKALVOSET_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="--coverage" -DCMAKE_EXE_LINKER_FLAGS="--coverage"
  cmake --build "$dir" -j"$(nproc)"
  # Counts from an earlier run would add up with this one's.
  find "$dir" -name '*.gcda' -delete
  # A failing test still leaves its counts; the figure is what the suite
  # reached, and the test's failure is reported above it.
  ctest --test-dir "$dir" -j"$(nproc)" --output-on-failure || echo "coverage: some tests failed" >&2
fi

# Branches that only exist for exceptions the code never throws (it returns
# status words) or that the compiler proved unreachable are no paths.
gcovr_options=(--root . --filter 'src/' --exclude-throw-branches --exclude-unreachable-branches
  --object-directory "$dir" --exclude-directories '.*/CMakeFiles/[0-9.]+')
gcovr "${gcovr_options[@]}" --json-summary "$dir/coverage.json" >/dev/null
gcovr "${gcovr_options[@]}" --txt "$dir/uncovered.txt" >/dev/null

python3 - "$dir/coverage.json" <<'EOF'
import collections
import json
import sys

totals = collections.defaultdict(lambda: [0, 0, 0, 0])
for entry in json.load(open(sys.argv[1]))["files"]:
    parts = entry["filename"].split("/")
    subsystem = parts[1] if len(parts) > 2 else parts[0]
    row = totals[subsystem]
    row[0] += entry["line_covered"]
    row[1] += entry["line_total"]
    row[2] += entry["branch_covered"]
    row[3] += entry["branch_total"]


def percent(covered, total):
    return f"{100.0 * covered / total:5.1f}%" if total else "    -"


print(f"{'subsystem':<12}{'lines':>20}{'branches':>22}")
grand = [0, 0, 0, 0]
for name in sorted(totals):
    row = totals[name]
    grand = [a + b for a, b in zip(grand, row)]
    print(f"{name:<12}{percent(row[0], row[1]):>8} {row[0]:>5}/{row[1]:<5}"
          f"{percent(row[2], row[3]):>9} {row[2]:>5}/{row[3]:<5}")
print(f"{'all of src':<12}{percent(grand[0], grand[1]):>8} {grand[0]:>5}/{grand[1]:<5}"
      f"{percent(grand[2], grand[3]):>9} {grand[2]:>5}/{grand[3]:<5}")
EOF
echo "uncovered lines per file: $dir/uncovered.txt"
