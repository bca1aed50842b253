#!/usr/bin/env python3
"""kalvoarc against lhasa on every archive of the fixtures that other
archivers wrote: the varied trees of tree/ (jlha, header levels 0-2, stored
and "-lh5-".."-lh7-"), the real archives of the rare methods in methods/,
the jlha archives of levels/ and the long paths of long/.

    lhasa_compare.py KALVOARC FIXTURES_DIR

For each archive, `kalvoarc x` must give the tree that `lhasa x` gives:
the same files with the same bytes, the same directories. Beside the
fixtures, the small archives of hand_archives.py (name separators and the
generic OS variants) are built at run time and compared the same way. Names are
compared as kalvoarc writes them: a stored byte is a code page 437
character, written as UTF-8 (lhasa writes the byte itself), and letters in
either case (lhasa lower-cases the names of DOS archivers). `l` must list
as many members and original bytes as `lhasa l`, and `t` must pass.
Two cases are told apart, not compared: members that lhasa cannot extract
(it does not know "-lh2-" and "-lh3-"; there the CRC check of `t` decides),
and PMarc's "-pm1-"/"-pm2-", which kalvoarc names as not supported.
Exits 77 (skipped) when lhasa is not installed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import hand_archives

UNSUPPORTED = re.compile(r"-pm[12]-: not supported$")
LHASA_UNKNOWN = re.compile(rb" -lh[23]- ")


def run(args, cwd=None):
    return subprocess.run(args, cwd=cwd, capture_output=True, timeout=60)


def tree_of(root, from_host_bytes):
    """{name as kalvoarc writes it, folded: file bytes, or None for a directory}."""
    found = {}
    for directory, dirs, files in os.walk(os.fsencode(root)):
        for name in dirs + files:
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, os.fsencode(root))
            shown = from_host_bytes(relative)
            data = None
            if not os.path.isdir(path):
                with open(path, "rb") as f:
                    data = f.read()
            found[shown.casefold()] = data
    return found


def lhasa_name(raw):
    # lhasa keeps a "\\" of a name or directory record inside the name;
    # kalvoarc writes DOS paths, where "\\" always separates, and puts "_".
    return raw.decode("cp437").replace("\\", "_")


def kalvoarc_name(raw):
    return raw.decode("utf-8")


def listed_totals(kalvoarc, archive):
    ours = run([kalvoarc, "l", archive])
    theirs = run(["lhasa", "l", archive])
    mine = re.search(rb"^\s*(\d+)\s+\d+\s+\S+\s+(\d+) members?$", ours.stdout, re.M)
    other = re.search(rb"^ Total\s+(\d+) files?\s+(\d+)", theirs.stdout, re.M)
    problems = []
    if ours.returncode != 0:
        problems.append(f"l exits {ours.returncode}: {ours.stderr.decode()}")
    elif mine is None or other is None:
        problems.append("no totals line")
    elif (int(mine[2]), int(mine[1])) != (int(other[1]), int(other[2])):
        problems.append(f"l lists {mine[2]} members of {mine[1]} bytes, "
                        f"lhasa {other[1]} of {other[2]}")
    return problems


def compare(kalvoarc, archive, scratch):
    ours_dir = os.path.join(scratch, "kalvoarc")
    theirs_dir = os.path.join(scratch, "lhasa")
    os.makedirs(theirs_dir)
    problems = listed_totals(kalvoarc, archive)
    tested = run([kalvoarc, "t", "-q", archive])
    extracted = run([kalvoarc, "x", "-q", archive, "-d", ours_dir])
    theirs = run(["lhasa", "xq", archive], cwd=theirs_dir)
    # A failed member's line, without x's closing summary.
    failures = [line for line in extracted.stderr.decode().splitlines()
                if "members extracted" not in line]
    unsupported = [line for line in failures if UNSUPPORTED.search(line)]
    if theirs.returncode != 0:
        # lhasa does not know the method: the members' CRCs are the check.
        if not LHASA_UNKNOWN.search(run([kalvoarc, "l", archive]).stdout):
            problems.append(f"lhasa fails: {theirs.stderr.decode()}")
        if tested.returncode != 0 or extracted.returncode != 0:
            problems.append(f"t/x fail where lhasa cannot compare: {tested.stderr.decode()}")
        return problems
    if unsupported:
        if extracted.returncode != 1 or len(unsupported) != len(failures):
            problems.append(f"x fails otherwise than by unsupported methods: {failures}")
        ours = tree_of(ours_dir, kalvoarc_name) if os.path.isdir(ours_dir) else {}
        extra = {name for name, data in ours.items() if data is not None}
        if extra:
            problems.append(f"files written for unsupported members: {sorted(extra)}")
        return problems
    if tested.returncode != 0:
        problems.append(f"t exits {tested.returncode}: {tested.stderr.decode()}")
    if extracted.returncode != 0:
        problems.append(f"x exits {extracted.returncode}: {extracted.stderr.decode()}")
    ours = tree_of(ours_dir, kalvoarc_name) if os.path.isdir(ours_dir) else {}
    expected = tree_of(theirs_dir, lhasa_name)
    for name in sorted(set(ours) | set(expected)):
        if name not in ours:
            problems.append(f"missing: {name}")
        elif name not in expected:
            problems.append(f"not written by lhasa: {name}")
        elif ours[name] != expected[name]:
            problems.append(f"differs: {name}")
    return problems


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    kalvoarc, fixtures = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if shutil.which("lhasa") is None:
        print("lhasa is not installed: nothing to compare with")
        sys.exit(77)
    archives = []
    for part in ("tree", "methods", "levels", "long"):
        folder = os.path.join(fixtures, part)
        archives += [os.path.join(folder, name) for name in sorted(os.listdir(folder))
                     if not name.endswith(".txt")]
    failed = 0
    with tempfile.TemporaryDirectory() as hand:
        for name, data in hand_archives.archives(fixtures):
            archives.append(os.path.join(hand, name))
            with open(archives[-1], "wb") as f:
                f.write(data)
        for archive in archives:
            with tempfile.TemporaryDirectory() as scratch:
                problems = compare(kalvoarc, archive, scratch)
            shown = os.path.relpath(archive, hand if archive.startswith(hand) else fixtures)
            print(f"{shown}: {'same as lhasa' if not problems else 'DIFFERS'}")
            for problem in problems:
                print(f"  {problem}")
            failed += 1 if problems else 0
    print(f"{len(archives) - failed} of {len(archives)} archives as lhasa extracts them")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
