#!/usr/bin/env python3
"""The bash and zsh completion of kalvoarc and kalvoset, run in the shells.

    completion_test.py bash|zsh SOURCE_DIR BIN_DIR

bash runs the completion functions with bash-completion loaded, as
interactive bash does, on words split as readline splits them; zsh runs
them with the completion builtins replaced by functions that print what
they were offered (zsh's own matching of the prefix is left out, so the
zsh cases list every candidate). Member names come from a small archive
written with kalvoarc c at test time. Exits 0 when every case holds, 1
with a list of what differs otherwise.
"""

import os
import shutil
import subprocess
import sys
import tempfile

BASH_HARNESS = r"""
source /usr/share/bash-completion/bash_completion
source "$1"
compopt() { :; }  # only valid while readline completes
function=$2; shift 2
COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
"$function"
printf '%s\n' "${COMPREPLY[@]}"
"""

ZSH_HARNESS = r"""
zmodload zsh/parameter
setopt extendedglob
compadd() { while [[ $1 != -- ]]; do [[ $1 == -M ]] && shift; shift; done; shift; print -rl -- "$@" }
_describe() { print -rl -- ${${(P)4}%%:*} }
_files() { print -r -- "FILES $*" }
_directories() { print -r -- "DIRS $IPREFIX" }
file=$1; shift
words=("$@"); CURRENT=$#; PREFIX=$words[-1]; IPREFIX=
source $file
"""

MEMBERS = ["a\\ b.txt", "DOCS\\\\READ.ME"]  # as bash quotes them
# Archives under the other names they come by: the installer's medium,
# a DOS archiver's upper case, the other extensions, self-extractors.
ARCHIVE_COPIES = ["KALVOR.CMP", "OLD.LZH", "a.lzs", "b.PMA", "SETUP.EXE", "tool.com"]

# (command words, the last one being completed; what is offered)
BASH_CASES = [
    (["kalvoarc", ""], ["l", "t", "x", "p", "c", "a", "u", "d"]),
    (["kalvoarc", "-"], ["-h", "--help", "--version"]),
    (["kalvoarc", "x", "-"],
     ["-d", "-f", "-j", "-n", "-q", "--directory=", "--force", "--junk-paths", "--keep-existing",
      "--mac-forks", "--names=", "--quiet", "--same-owner"]),
    (["kalvoarc", "l", "--names", "s"], ["shift-jis"]),
    (["kalvoarc", "l", "--names=u"], ["utf-8"]),
    (["kalvoarc", "t", "--names", "utf-8", "t.lzh", ""], MEMBERS),
    (["kalvoarc", "a", "--q"], ["--quiet"]),
    (["kalvoarc", "l", "--v"], ["--verbose"]),
    (["kalvoarc", "a", "-m", ""], ["auto", "lh1", "lh0", "lh5", "lh6", "lh7"]),
    (["kalvoarc", "c", "-jm", "l"], ["lh1", "lh0", "lh5", "lh6", "lh7"]),
    (["kalvoarc", "u", "--header-level", ""], ["0", "1", "2"]),
    (["kalvoarc", "c", "--n"], ["--names="]),
    (["kalvoarc", "a", "--names", "s"], ["shift-jis"]),
    (["kalvoarc", "d", "-"], ["-q", "--names=", "--quiet"]),
    (["kalvoarc", "d", "t.lzh", ""], MEMBERS),
    # LZH files, whatever the case of their extension, and directories only
    (["kalvoarc", "l", ""], ["DOCS", "t.lzh"] + ARCHIVE_COPIES),
    (["kalvoarc", "x", "K"], ["KALVOR.CMP"]),
    (["kalvoarc", "l", "t.lzh", ""], MEMBERS),
    (["kalvoarc", "l", "t.lzh", "DOCS\\\\"], MEMBERS[1:]),
    # options and their arguments anywhere do not shift the operands
    (["kalvoarc", "-q", "x", "-d", "out", "t.lzh", "a"], MEMBERS[:1]),
    (["kalvoarc", "x", "--directory", "=", "DO"], ["DOCS"]),
    (["kalvoarc", "x", "--", "t.lzh", "-"], []),
    (["kalvoarc", "p", "-", ""], []),  # standard input is not read for names
    (["kalvoarc", "a", "new.lzh", "DO"], ["DOCS"]),
    (["kalvoset", ""], ["C:", "D:"]),
    (["kalvoset", "d"], ["D:"]),
    (["kalvoset", "--"], ["--help", "--version", "--dosbox-conf"]),
    (["kalvoset", "C", ":", ""], []),
    (["kalvoset", "C", ":", "--d"], ["--dosbox-conf"]),  # options after the drive too
    (["kalvoset", "--dosbox-conf", "not"], ["notes.txt"]),
    (["kalvoset", "--dosbox-conf", "notes.txt", "d"], ["D:"]),
    (["kalvoset", "--dosbox-conf", "notes.txt", "D", ":", ""], []),
]

ZSH_CASES = [
    ("_kalvoarc", ["kalvoarc", ""], ["l", "t", "x", "p", "c", "a", "u", "d"]),
    ("_kalvoarc", ["kalvoarc", "t", "-"], ["-q", "--quiet", "--names="]),
    ("_kalvoarc", ["kalvoarc", "l", "--names=e"], ["auto", "cp437", "shift-jis", "euc-jp",
                                                 "latin-1", "mac-roman", "utf-8"]),
    ("_kalvoarc", ["kalvoarc", "c", "-"],
     ["-f", "--force", "-j", "--junk-paths", "-m", "--method=", "--header-level=", "--names=",
      "-q", "--quiet"]),
    ("_kalvoarc", ["kalvoarc", "x", "--directory=DO"], ["DIRS --directory="]),
    ("_kalvoarc", ["kalvoarc", "a", "--method=l"], ["auto", "lh1", "lh0", "lh5", "lh6", "lh7"]),
    ("_kalvoarc", ["kalvoarc", "l", ""], ["FILES -g *.(#i)(lzh|lha|cmp|lzs|pma|exe|com)(-.)"]),
    ("_kalvoarc", ["kalvoarc", "-q", "x", "-jd", "out", "t.lzh", ""], ["a b.txt", "DOCS\\READ.ME"]),
    ("_kalvoarc", ["kalvoarc", "p", "-", ""], []),
    ("_kalvoset", ["kalvoset", ""], ["C:", "D:"]),
    ("_kalvoset", ["kalvoset", "C:", ""], []),
    ("_kalvoset", ["kalvoset", "C:", "-"], ["-h", "--help", "--version", "--dosbox-conf"]),
    ("_kalvoset", ["kalvoset", "--dosbox-conf", "x.conf", ""], ["C:", "D:"]),
]


def make_place(bin_dir):
    place = tempfile.mkdtemp(prefix="kalvoset-completion-")
    with open(os.path.join(place, "a b.txt"), "w") as f:
        f.write("hello\n")
    os.mkdir(os.path.join(place, "DOCS"))
    with open(os.path.join(place, "DOCS", "READ.ME"), "w") as f:
        f.write("read me\n")
    with open(os.path.join(place, "notes.txt"), "w") as f:
        f.write("not an archive\n")
    subprocess.run([os.path.join(bin_dir, "kalvoarc"), "a", "t.lzh", "a b.txt", "DOCS"],
                   cwd=place, check=True, stdout=subprocess.DEVNULL)
    for name in ARCHIVE_COPIES:
        shutil.copy(os.path.join(place, "t.lzh"), os.path.join(place, name))
    with open(os.path.join(place, "readme.TXT"), "w") as f:
        f.write("no archive, whatever its case\n")
    return place


def run(shell, script, args, place, bin_dir):
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
               KALVOSET_DRIVE_D="/srv/d", KALVOSET_DRIVE_DD="/not/a/drive")
    env.pop("KALVOSET_DRIVE_E", None)
    result = subprocess.run([shell, "-c", script, shell] + args, cwd=place, env=env,
                            capture_output=True, text=True, timeout=60)
    return [line for line in result.stdout.split("\n") if line], result.stderr


def main():
    check, source_dir, bin_dir = sys.argv[1], *map(os.path.abspath, sys.argv[2:4])
    completion = os.path.join(source_dir, "completion")
    place = make_place(bin_dir)
    failures = []
    if check == "bash":
        for words, expected in BASH_CASES:
            script = os.path.join(completion, words[0] + ".bash")
            got, err = run("bash", BASH_HARNESS, [script, "_" + words[0]] + words, place, bin_dir)
            if sorted(got) != sorted(expected) or err:
                failures.append(f"{words}: offered {got}, expected {expected} {err}")
    else:
        for function, words, expected in ZSH_CASES:
            script = os.path.join(completion, function)
            got, err = run("zsh", ZSH_HARNESS, [script] + words, place, bin_dir)
            if sorted(got) != sorted(expected) or err:
                failures.append(f"{words}: offered {got}, expected {expected} {err}")
    subprocess.run(["rm", "-rf", place])
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
