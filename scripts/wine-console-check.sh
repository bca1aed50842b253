#!/bin/bash
# The installer's picture on a Windows console under Wine, as a user on a
# terminal sees it: kalvoset.exe installs the demo medium with its output on
# an 80x25 pseudo-terminal, and what Wine's console sends there, played back
# on a small terminal of the sequences it uses, must show every cell of the
# screen dump: its glyph, its foreground and its background. Wine's console
# takes the VT mode but shows the sequences as characters, so this checks
# the cell writes (WriteConsoleOutputW) that the program falls back to.
#   usage: scripts/wine-console-check.sh [DIR]   (DIR holds kalvoset.exe;
#          default build-windows/build, as scripts/wine-check.sh leaves it)
set -euo pipefail
cd "$(dirname "$0")/.."
exe=$(cd "${1:-build-windows/build}" && pwd)/kalvoset.exe
[ -f "$exe" ] || { echo "wine-console-check: no $exe" >&2; exit 2; }
command -v wine > /dev/null || { echo "wine-console-check: wine is not installed" >&2; exit 2; }
command -v script > /dev/null || { echo "wine-console-check: script (util-linux) is not installed" >&2; exit 2; }
# The prefix scripts/wine-check.sh made, unless the caller names one.
export WINEPREFIX=${WINEPREFIX:-$(pwd)/build-windows/wineprefix} WINEDEBUG=-all
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/c"

(cd demo/medium && KALVOSET_DRIVE_C="Z:$scratch/c" KALVOSET_SCREEN_DUMP="Z:$scratch/dump" \
  script -qec "stty rows 25 cols 80; wine '$exe' C:" "$scratch/typescript" < /dev/null > /dev/null) ||
  { echo "wine-console-check: kalvoset.exe failed" >&2; exit 1; }

python3 - "$scratch/typescript" "$scratch/dump" <<'PY'
import re
import sys

sys.path.insert(0, "scripts")
from screenshot import COLUMNS, ROWS, glyph  # the dump's cells as Unicode

ANSI_TO_VGA = [0, 4, 2, 6, 1, 5, 3, 7]


raw = open(sys.argv[1], "rb").read()
raw = raw[raw.index(b"\n") + 1:]  # script's own first line
done = raw.rfind(b"\nScript done")
text = (raw[:done] if done >= 0 else raw).decode("utf-8", "replace")

blank = lambda: [(" ", 7, 0) for _ in range(COLUMNS)]
grid = [blank() for _ in range(ROWS)]
x = y = 0
fg, bg = 7, 0


def line_feed():
    global y
    y += 1
    if y == ROWS:
        grid.pop(0)
        grid.append(blank())
        y = ROWS - 1


sequence = re.compile(r"\x1b\[([0-9;?]*)([A-Za-z])")
i = 0
while i < len(text):
    m = sequence.match(text, i)
    if m:
        i = m.end()
        numbers = [int(n) if n else 0 for n in m.group(1).lstrip("?").split(";")] if m.group(1) else []
        count = numbers[0] if numbers and numbers[0] else 1
        command = m.group(2)
        if command == "H":
            y = min(ROWS, count) - 1
            x = min(COLUMNS, numbers[1] if len(numbers) > 1 and numbers[1] else 1) - 1
        elif command == "C":
            x = min(COLUMNS - 1, x + count)
        elif command == "D":
            x = max(0, x - count)
        elif command == "K":
            for column in range(x, COLUMNS):
                grid[y][column] = (" ", fg, bg)
        elif command == "J":
            grid = [[(" ", fg, bg) for _ in range(COLUMNS)] for _ in range(ROWS)]
        elif command == "m":
            for n in numbers or [0]:
                if n == 0:
                    fg, bg = 7, 0
                elif 30 <= n <= 37:
                    fg = ANSI_TO_VGA[n - 30]
                elif 90 <= n <= 97:
                    fg = ANSI_TO_VGA[n - 90] + 8
                elif 40 <= n <= 47:
                    bg = ANSI_TO_VGA[n - 40]
        continue
    character = text[i]
    i += 1
    if character == "\r":
        x = 0
    elif character == "\n":
        line_feed()
    elif character >= " ":
        if x == COLUMNS:
            x = 0
            line_feed()
        grid[y][x] = (character, fg, bg)
        x += 1

dump = open(sys.argv[2], "rb").read()
wrong = []
for row in range(ROWS):
    for column in range(COLUMNS):
        code, attribute = dump[(row * COLUMNS + column) * 2:(row * COLUMNS + column) * 2 + 2]
        want = (glyph(code), attribute & 15, attribute >> 4 & 7)
        got = grid[row][column]
        # A blank shows its background only.
        if want[0] in " \u00a0" and got[0] in " \u00a0":
            want, got = want[2], got[2]
        if want != got:
            wrong.append(f"column {column + 1} row {row + 1}: {want!r} shown as {got!r}")
if wrong:
    print(f"wine-console-check: {len(wrong)} cells differ from the screen dump", file=sys.stderr)
    print("\n".join(wrong[:10]), file=sys.stderr)
    sys.exit(1)
print("wine-console-check: passed (all 2000 cells as in the screen dump)")
PY
