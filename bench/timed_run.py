#!/usr/bin/env python3
"""Prints the wall seconds of one run of a command in a directory.

usage: timed_run.py [--faults] DIR COMMAND [ARG...]

With --faults it prints the run's page faults instead (minor and major):
on a virtual machine each costs microseconds, so memory first touched per
member is a cost per member.

The command is started with posix_spawn and waited for, and only that span
is timed: a shell's subshell and the forks of `date` around it cost several
milliseconds, as much as a whole small extraction, and would blur the
ratios of the short rows. Standard output goes to /dev/null; a command that
fails stops the benchmark.
"""
import os
import shutil
import sys
import time


def main() -> int:
    args = sys.argv[1:]
    faults = args[:1] == ["--faults"]
    if faults:
        args = args[1:]
    if len(args) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    directory, argv = args[0], args[1:]
    program = shutil.which(argv[0])
    if program is None:
        print(f"timed_run.py: {argv[0]}: not found", file=sys.stderr)
        return 2
    os.chdir(directory)
    devnull = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1)]
    start = time.perf_counter()
    pid = os.posix_spawn(program, argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        print(f"timed_run.py: failed: {' '.join(argv)}", file=sys.stderr)
        return 1
    print(usage.ru_minflt + usage.ru_majflt if faults else f"{elapsed:.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
