#!/usr/bin/env python3
"""The installer run as a whole program, the way a user meets it.

    program_test.py CHECK KALVOSET

CHECK is one of:
  usage-dump        no argument, output not a terminal: the screen dump holds
                    the usage rows, colours and cursor; ~2 s; exit code 0
  install-dump      a whole install: the dump holds the title picture with the
                    completion line; files, directory handed back, exit code 0
  usage-terminal    no argument in a real terminal (tmux, 80x25): the usage
                    text reads back in its colours, the cursor below it
  install-terminal  a whole install in tmux: the picture and the completion
                    line read back in their colours, the cursor on row 21
  outcome           failed installs end with exit code 1 and one line on
                    standard error naming the cause, the picture ending with
                    the failure line in place of "Complete!"; drive messages
                    quote the argument; an empty mapping installs nothing
  dosbox            drives from a DOSBox configuration's [autoexec] mounts:
                    quoted, "~" and relative paths; variables win; CD-ROM
                    and image mounts refused; KALVOSET_DOSBOX_CONF
  options           --help, -h, /? and --version print plain text and exit
                    0 without drawing; an unknown option exits 2
  keys-terminal     keys typed during an install in tmux change nothing on
                    the screen, do not reach the shell, and the terminal's
                    modes (stty -g) after the run equal those before
  stop-terminal     Ctrl-Z during an install in an interactive bash in tmux:
                    the shell's lines in its own colours with the cursor
                    shown; fg redraws the picture, which ends as always
  dumb-terminal     TERM unset, empty or dumb on a terminal: plain text, no
                    escape sequence

Exits 0 when the check holds, 1 with a list of what differs otherwise.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
FIXTURES = os.path.join(SOURCE_ROOT, "tests", "fixtures", "installer")
sys.path.insert(0, os.path.join(SOURCE_ROOT, "src", "installer"))
import make_screen_image  # noqa: E402  (the picture as the program stores it)

COMPLETION = "              Complete!                "
FAILURE = "    Installation failed - see below    "
RULE = "\u2500" * 78

# (text, VGA foreground) pieces of each usage row, background black.
USAGE_ROWS = [
    [(" Kalvor 1.02 Install", 14)],
    [(RULE, 10)],
    [],
    [(" To install Kalvor simply type ", 11), ("KALVOSET ", 12),
     ("followed by the ", 11), ("DRIVE LETTER ", 12)],
    [(" you wish to Install to.", 11)],
    [],
    [(" Eg: ", 14), ("KALVOSET C:", 15)],
    [],
]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def finish():
    if failures:
        for line in failures[:40]:
            print("FAIL:", line)
        return 1
    print("1 passed, 0 failed")
    return 0


def clean_environment(**extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("KALVOSET_") and k not in ("COLORTERM", "NO_COLOR", "TMUX")}
    env.update(extra)
    return env


def usage_cells():
    """The expected screen after the usage path, as (char byte, attr) pairs."""
    cells = [[(0x20, 0x07)] * 80 for _ in range(25)]
    for row, pieces in enumerate(USAGE_ROWS):
        column = 0
        for text, colour in pieces:
            for ch in text:
                code = 196 if ch == "\u2500" else ord(ch)
                cells[row][column] = (code, colour)  # background 0
                column += 1
    return cells


def picture_with_completion():
    cells = [list(row) for row in make_screen_image.cells]
    for i, ch in enumerate(COMPLETION):
        cells[10][22 + i] = (ord(ch), 0x74)
    return cells


def compare_dump(dump, expected_cells, cursor, colours):
    check(len(dump) == 4004, "dump is %d bytes, not 4004" % len(dump))
    if len(dump) != 4004:
        return
    for row in range(25):
        for column in range(80):
            at = (row * 80 + column) * 2
            got = (dump[at], dump[at + 1])
            if got != tuple(expected_cells[row][column]):
                check(False, "cell column %d row %d is %02X/%02X, expected %02X/%02X"
                      % ((column + 1, row + 1) + got + tuple(expected_cells[row][column])))
    check(tuple(dump[4000:4002]) == cursor,
          "cursor at column %d row %d, expected %r" % (dump[4000], dump[4001], cursor))
    check(tuple(dump[4002:4004]) == colours,
          "colours %d on %d, expected %r" % (dump[4002], dump[4003], colours))


# --- Install set-up ---------------------------------------------------------

class InstallPlace:
    """A medium directory holding KALVOR.CMP and an empty drive D."""

    def __init__(self, root):
        self.medium = os.path.join(root, "medium")
        self.drive = os.path.join(root, "drive-d")
        self.cwd_file = os.path.join(root, "cwd")
        os.makedirs(self.medium)
        os.makedirs(self.drive)
        shutil.copy(os.path.join(FIXTURES, "KALVOR.CMP"), self.medium)

    def environment(self, **extra):
        settings = dict(KALVOSET_DRIVE_D=self.drive, KALVOSET_CWD_FILE=self.cwd_file)
        settings.update(extra)
        return clean_environment(**settings)

    def check_installed(self):
        target = os.path.join(self.drive, "KALVOR")
        for stored, source in (("manual.txt", "MANUAL.TXT"), ("setup.dat", "SETUP.DAT"),
                               ("empty.txt", "EMPTY.TXT")):
            path = os.path.join(target, stored)
            if not os.path.exists(path):
                check(False, "%s was not installed" % stored)
                continue
            with open(path, "rb") as got, open(os.path.join(FIXTURES, "source", source), "rb") as want:
                check(got.read() == want.read(), "%s differs from its source" % stored)
        stamp = time.localtime(os.stat(os.path.join(target, "setup.dat")).st_mtime)[:6]
        check(stamp == (1990, 1, 2, 3, 4, 6), "setup.dat is stamped %r" % (stamp,))
        handed = open(self.cwd_file).read() if os.path.exists(self.cwd_file) else None
        check(handed is not None and os.path.realpath(handed) == os.path.realpath(target),
              "directory handed back is %r, expected %r" % (handed, target))


# --- Screen dump checks -----------------------------------------------------

def usage_dump(kalvoset, work):
    dump_path = os.path.join(work, "dump")
    started = time.monotonic()
    result = subprocess.run([kalvoset], env=clean_environment(KALVOSET_SCREEN_DUMP=dump_path),
                            cwd=work, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
    elapsed = time.monotonic() - started
    check(result.returncode == 0, "exit code %d" % result.returncode)
    check(elapsed >= 1.9, "ended after %.2f s, before the 2 s pause" % elapsed)
    check(b"\x1b" not in result.stdout, "escape sequences on a non-terminal")
    text = result.stdout.decode("utf-8")
    expected_text = "\n".join("".join(t for t, _ in pieces).rstrip() for pieces in USAGE_ROWS)
    expected_text = expected_text.rstrip("\n")
    check(text.rstrip("\n") == expected_text,
          "printed screen differs:\n%s\nexpected:\n%s" % (text, expected_text))
    with open(dump_path, "rb") as f:
        compare_dump(f.read(), usage_cells(), (1, 9), (7, 0))


def install_dump(kalvoset, work):
    place = InstallPlace(work)
    dump_path = os.path.join(work, "dump")
    result = subprocess.run([kalvoset, "D:"], env=place.environment(KALVOSET_SCREEN_DUMP=dump_path),
                            cwd=place.medium, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                            timeout=60)
    check(result.returncode == 0, "exit code %d" % result.returncode)
    with open(dump_path, "rb") as f:
        compare_dump(f.read(), picture_with_completion(), (1, 21), (7, 0))
    place.check_installed()


# --- Outcome and options -----------------------------------------------------

def run_install(kalvoset, place, argument, **extra):
    dump_path = os.path.join(os.path.dirname(place.medium), "dump")
    if os.path.exists(dump_path):
        os.remove(dump_path)
    env = place.environment(KALVOSET_SCREEN_DUMP=dump_path,
                            **{k: v for k, v in extra.items() if v is not None})
    for name in [k for k, v in extra.items() if v is None]:
        env.pop(name, None)  # None: the variable is not set at all
    result = subprocess.run([kalvoset] + (argument if isinstance(argument, list) else [argument]),
                            env=env,
                            cwd=place.medium, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, timeout=60)
    if not os.path.exists(dump_path):
        return result, None  # ended before drawing anything
    with open(dump_path, "rb") as f:
        return result, f.read()


def outcome(kalvoset, work):
    place = InstallPlace(work)
    home = os.path.join(work, "home")
    os.makedirs(home)
    archive = os.path.join(place.medium, "KALVOR.CMP")
    good = open(archive, "rb").read()
    damaged = bytearray(good)
    damaged[-40] ^= 0x5A  # inside the last compressed member's data
    cases = [
        ("no archive", "D:", None, {},
         "kalvoset: KALVOR.CMP not found in %s" % place.medium),
        ("unmapped drive", "E:", good, {},
         "kalvoset: drive E: (from 'E:') is not mapped: set KALVOSET_DRIVE_E to a directory"),
        ("a word for a drive", "help", good, {},
         "kalvoset: drive H: (from 'help') is not mapped: set KALVOSET_DRIVE_H to a directory"),
        ("empty mapping", "c:", good, {"KALVOSET_DRIVE_C": "", "HOME": home},
         "kalvoset: drive C: (from 'c:') is not mapped: KALVOSET_DRIVE_C is empty"),
        ("neither mapping nor HOME", "C:", good, {"HOME": None},
         "kalvoset: drive C: (from 'C:') is not mapped: set KALVOSET_DRIVE_C to a directory"
         " (or HOME, which is not set)"),
        ("missing drive directory", "D:", good, {"KALVOSET_DRIVE_D": os.path.join(work, "gone")},
         "kalvoset: drive D: (from 'D:') is not ready: the directory from KALVOSET_DRIVE_D"
         " does not exist"),
        ("CRC error", "D:", bytes(damaged), {},
         "kalvoset: 1 of 3 members failed: SETUP.DAT (CRC error)"),
        ("not an archive", "D:", b"x" * 3000, {},
         "kalvoset: KALVOR.CMP in %s is not an LZH archive (no member header near its start)"
         % place.medium),
    ]
    for name, argument, content, extra, line in cases:
        if os.path.exists(archive):
            os.remove(archive)
        if content is not None:
            with open(archive, "wb") as f:
                f.write(content)
        shutil.rmtree(os.path.join(place.drive, "KALVOR"), ignore_errors=True)
        result, dump = run_install(kalvoset, place, argument, **extra)
        check(result.returncode == 1, "%s: exit code %d" % (name, result.returncode))
        check(result.stderr.decode() == line + "\n",
              "%s: standard error %r, expected %r" % (name, result.stderr.decode(), line))
        completion = bytes(dump[(10 * 80 + 22 + i) * 2] for i in range(len(FAILURE)))
        check(completion == FAILURE.encode(), "%s: row 11 holds %r" % (name, completion))
        check(os.listdir(home) == [], "%s: %r written into HOME" % (name, os.listdir(home)))
    with open(archive, "wb") as f:
        f.write(good)
    result, _ = run_install(kalvoset, place, "D:")
    check(result.returncode == 0 and result.stderr == b"",
          "good install: exit code %d, standard error %r" % (result.returncode, result.stderr))
    # Over an existing installation: \KALVOR being there already is fine.
    result, _ = run_install(kalvoset, place, "D:")
    check(result.returncode == 0 and result.stderr == b"",
          "second install: exit code %d, standard error %r" % (result.returncode, result.stderr))
    # What the run hands back and never arrived makes it a failure; the
    # archive it read is never emptied to hold the directory.
    hand_back = [
        ("directory file names the archive", {"KALVOSET_CWD_FILE": "KALVOR.CMP"},
         "kalvoset: KALVOSET_CWD_FILE: KALVOR.CMP: is the archive this run read; not overwritten"),
        ("directory file unwritable", {"KALVOSET_CWD_FILE": "no/such/dir"},
         "kalvoset: KALVOSET_CWD_FILE: no/such/dir: No such file or directory"),
    ]
    for name, extra, line in hand_back:
        result, _ = run_install(kalvoset, place, "D:", **extra)
        check(result.returncode == 1, "%s: exit code %d" % (name, result.returncode))
        check(line in result.stderr.decode(), "%s: standard error %r" % (name, result.stderr))
        check(open(archive, "rb").read() == good, "%s: the archive changed" % name)
    with open("/dev/full", "wb") as full:
        result = subprocess.run([kalvoset, "D:"], env=place.environment(), cwd=place.medium,
                                stdout=full, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                timeout=60)
    check(result.returncode == 1 and
          b"kalvoset: standard output: No space left on device" in result.stderr,
          "full standard output: exit code %d, standard error %r"
          % (result.returncode, result.stderr))


DOSBOX_CONF = """[sdl]
fullscreen=false
# mount z /not/in/autoexec
[autoexec]
# The drives of a retro set-up.
@echo off
mount c ~/dos
MOUNT d "../drive d" -t dir
mount e /media/cdrom -t cdrom
imgmount f floppy.img -t floppy
mount g ../old
mount -u g
mount g ../new
"""


def dosbox(kalvoset, work):
    place = InstallPlace(work)
    home = os.path.join(work, "home")
    for directory in (os.path.join(home, "dos"), os.path.join(work, "drive d"),
                      os.path.join(work, "new")):
        os.makedirs(directory)
    conf = os.path.join(work, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(DOSBOX_CONF)
    installed = {
        "C:": os.path.join(home, "dos"),         # "~" is HOME
        "D:": os.path.join(work, "drive d"),     # quoted, relative to the working directory
        "G:": os.path.join(work, "new"),         # mounted again after "mount -u"
    }
    for argument, directory in installed.items():
        result, _ = run_install(kalvoset, place, ["--dosbox-conf", conf, argument],
                                HOME=home, KALVOSET_DRIVE_D=None)
        check(result.returncode == 0, "%s: exit code %d, standard error %r"
              % (argument, result.returncode, result.stderr))
        check(os.path.isfile(os.path.join(directory, "KALVOR", "setup.dat")),
              "%s: nothing installed into %s" % (argument, directory))
    # The variable, as the environment, and an explicit mapping that wins.
    explicit = os.path.join(work, "explicit")
    os.makedirs(explicit)
    result, _ = run_install(kalvoset, place, "C:", HOME=home, KALVOSET_DOSBOX_CONF=conf,
                            KALVOSET_DRIVE_C=explicit)
    check(result.returncode == 0 and os.path.isdir(os.path.join(explicit, "KALVOR")),
          "KALVOSET_DRIVE_C did not win over the mount: %r" % result.stderr)
    refused = [
        ("E:", "kalvoset: drive E: (from 'E:') cannot be used: line 9 of %s is a CD-ROM"
               " mount, which is read-only" % conf),
        ("f", "kalvoset: drive F: (from 'f') cannot be used: line 10 of %s is an image"
              " mount, not a directory" % conf),
    ]
    for argument, line in refused:
        result, _ = run_install(kalvoset, place, ["--dosbox-conf", conf, argument], HOME=home)
        check(result.returncode == 2 and result.stderr.decode() == line + "\n",
              "%s: exit code %d, standard error %r" % (argument, result.returncode, result.stderr))
    # After the drive too (GNU order); other extra arguments are named.
    result, _ = run_install(kalvoset, place, ["G:", "--dosbox-conf", conf, "extra"], HOME=home)
    check(result.returncode == 0 and result.stderr.decode() ==
          "kalvoset: warning: argument 'extra' ignored: only the drive, the first argument,"
          " counts\n", "option after the drive: exit code %d, standard error %r"
          % (result.returncode, result.stderr))
    # A FIFO is refused without waiting for a writer, and the usage screen,
    # which needs no drive, does not read it at all.
    fifo = os.path.join(work, "fifo.conf")
    os.mkfifo(fifo)
    result, _ = run_install(kalvoset, place, ["--dosbox-conf", fifo, "D:"])
    check(result.returncode == 2 and result.stderr.decode() ==
          "kalvoset: cannot read %s: not a regular file but a FIFO\n" % fifo,
          "FIFO configuration: exit code %d, %r" % (result.returncode, result.stderr))
    result, _ = run_install(kalvoset, place, [], KALVOSET_DOSBOX_CONF=fifo)
    check(result.returncode == 0 and result.stderr == b"",
          "usage with a FIFO configuration: exit code %d, %r" % (result.returncode, result.stderr))
    missing = os.path.join(work, "none.conf")
    result, _ = run_install(kalvoset, place, "D:", KALVOSET_DOSBOX_CONF=missing)
    check(result.returncode == 2 and result.stderr.decode() ==
          "kalvoset: cannot read %s: No such file or directory\n" % missing,
          "missing configuration: exit code %d, %r" % (result.returncode, result.stderr))


def options(kalvoset, work):
    dump_path = os.path.join(work, "dump")
    env = clean_environment(KALVOSET_SCREEN_DUMP=dump_path, KALVOSET_DRIVE_C=work)
    for argument in ("--help", "-h", "/?", "--version"):
        started = time.monotonic()
        result = subprocess.run([kalvoset, argument], env=env, cwd=work, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
        elapsed = time.monotonic() - started
        out = result.stdout.decode()
        check(result.returncode == 0, "%s: exit code %d" % (argument, result.returncode))
        check(elapsed < 1.5, "%s: took %.2f s (the usage pause?)" % (argument, elapsed))
        check("\x1b" not in out and out.endswith("\n"), "%s: output %r" % (argument, out))
        check(result.stderr == b"", "%s: standard error %r" % (argument, result.stderr))
        check(not os.path.exists(dump_path), "%s: the screen was used" % argument)
        expected = "kalvoset " if argument == "--version" else "Usage: kalvoset DRIVE:"
        check(out.startswith(expected), "%s: output starts %r" % (argument, out[:40]))
    result = subprocess.run([kalvoset, "--frobnicate"], env=env, cwd=work, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
    check(result.returncode == 2, "unknown option: exit code %d" % result.returncode)
    check(result.stderr.decode().startswith("kalvoset: unknown option --frobnicate"),
          "unknown option: standard error %r" % result.stderr)
    check(not os.listdir(work) or os.listdir(work) == [], "unknown option: files made")


# --- Real terminal checks ---------------------------------------------------

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse_capture(text):
    """tmux capture-pane -e output to rows of (character, fg, bg) cells, in
    ANSI palette numbers (None for the terminal's default)."""
    rows = []
    fg = bg = None
    for line in text.split("\n"):
        cells = []
        at = 0
        while at < len(line):
            match = SGR.match(line, at)
            if match:
                fg, bg = apply_sgr(match.group(1), fg, bg)
                at = match.end()
                continue
            cells.append((line[at], fg, bg))
            at += 1
        rows.append(cells)
    return rows


def apply_sgr(parameters, fg, bg):
    codes = [int(p) if p else 0 for p in parameters.split(";")]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code == 0:
            fg = bg = None
        elif 30 <= code <= 37:
            fg = code - 30
        elif 90 <= code <= 97:
            fg = code - 90 + 8
        elif code == 39:
            fg = None
        elif 40 <= code <= 47:
            bg = code - 40
        elif 100 <= code <= 107:
            bg = code - 100 + 8
        elif code == 49:
            bg = None
        elif code in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            if code == 38:
                fg = codes[i + 2]
            else:
                bg = codes[i + 2]
            i += 2
        i += 1
    return fg, bg


# VGA colour numbers (blue = 1, red = 4) in the ANSI order (red = 1, blue = 4).
VGA_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15]


class Tmux:
    servers = 0

    def __init__(self, work):
        Tmux.servers += 1
        self.socket = "kalvoset-test-%d-%d" % (os.getpid(), Tmux.servers)
        self.base = ["tmux", "-L", self.socket, "-f", "/dev/null"]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        subprocess.run(self.base + ["kill-server"], stderr=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)

    def run(self, command, cwd, env, rc_file):
        """Runs the command in a fresh 80x25 window and waits for it to end."""
        shell = "cd %s && env %s %s; echo $? > %s; sleep 600" % (
            quote(cwd), " ".join("%s=%s" % (k, quote(v)) for k, v in env.items()),
            " ".join(quote(c) for c in command), quote(rc_file))
        subprocess.run(self.base + ["new-session", "-d", "-x", "80", "-y", "25", "-s", "t",
                                    "env -i PATH=%s sh -c %s" % (quote(os.environ.get("PATH", "/usr/bin:/bin")),
                                                                 quote(shell))],
                       check=True, env=clean_environment())
        deadline = time.monotonic() + 60
        while not (os.path.exists(rc_file) and open(rc_file).read().strip()):
            if time.monotonic() > deadline:
                check(False, "the program did not end within 60 s")
                return None
            time.sleep(0.1)
        time.sleep(0.3)  # let tmux take in the last bytes
        return int(open(rc_file).read().strip())

    def wait_for_text(self, text, seconds=30):
        """Waits until the window shows `text`: keys meant for a running
        program are typed only once it is up (a loaded machine starts it
        late, and keys typed earlier go to the terminal as it was)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            out = subprocess.run(self.base + ["capture-pane", "-p", "-t", "t"],
                                 stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")
            if text in out:
                return True
            time.sleep(0.02)
        check(False, "%r did not appear within %d s" % (text, seconds))
        return False

    def capture(self):
        out = subprocess.run(self.base + ["capture-pane", "-e", "-p", "-t", "t"],
                             stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")
        cursor = subprocess.run(self.base + ["display-message", "-p", "-t", "t",
                                             "#{cursor_x} #{cursor_y}"],
                                stdout=subprocess.PIPE, check=True).stdout.decode().split()
        return parse_capture(out), (int(cursor[0]) + 1, int(cursor[1]) + 1)


class InteractiveShell(Tmux):
    """An interactive bash with job control in an 80x25 tmux window."""

    def start(self, env):
        subprocess.run(self.base + ["new-session", "-d", "-x", "80", "-y", "25", "-s", "t",
                                    "env -i %s bash --norc --noprofile -i" % " ".join(
                                        "%s=%s" % (k, quote(v)) for k, v in env.items())],
                       check=True, env=clean_environment())
        time.sleep(0.5)

    def type(self, *keys):
        subprocess.run(self.base + ["send-keys", "-t", "t"] + list(keys), check=True)

    def cursor_shown(self):
        out = subprocess.run(self.base + ["display-message", "-p", "-t", "t", "#{cursor_flag}"],
                             stdout=subprocess.PIPE, check=True).stdout.decode().strip()
        return out == "1"

    def wait_for_file(self, path, seconds=60):
        deadline = time.monotonic() + seconds
        while not (os.path.exists(path) and open(path).read().strip()):
            if time.monotonic() > deadline:
                check(False, "%s did not appear within %d s" % (path, seconds))
                return None
            time.sleep(0.1)
        time.sleep(0.3)
        return open(path).read().strip()


def quote(text):
    return "'" + str(text).replace("'", "'\\''") + "'"


def terminal_environment(env):
    env = dict(env)
    env["TERM"] = "xterm-256color"
    env["HOME"] = os.environ.get("HOME") or os.path.expanduser("~")
    return env


def expect_text(rows, row, column, text, fg, bg):
    """text at 1-based column, row with VGA colours fg (None: any) and bg."""
    cells = rows[row - 1] if row - 1 < len(rows) else []
    for i, ch in enumerate(text):
        at = column - 1 + i
        if at >= len(cells):
            # capture-pane drops trailing blanks; a missing blank is fine
            check(ch == " ", "row %d ends before column %d (%r)" % (row, at + 1, text))
            continue
        got_ch, got_fg, got_bg = cells[at]
        where = "column %d row %d" % (at + 1, row)
        check(got_ch == ch, "%s shows %r, expected %r" % (where, got_ch, ch))
        if ch != " " and fg is not None:
            check(got_fg == VGA_TO_ANSI[fg], "%s foreground %r, expected ANSI %d (VGA %d)"
                  % (where, got_fg, VGA_TO_ANSI[fg], fg))
        check(got_bg == VGA_TO_ANSI[bg], "%s background %r, expected ANSI %d (VGA %d)"
              % (where, got_bg, VGA_TO_ANSI[bg], bg))


def usage_terminal(kalvoset, work):
    with Tmux(work) as tmux:
        rc = tmux.run([kalvoset], work, terminal_environment(clean_environment()),
                      os.path.join(work, "rc"))
        check(rc == 0, "exit code %r" % rc)
        rows, cursor = tmux.capture()
    for row, pieces in enumerate(USAGE_ROWS, start=1):
        column = 1
        for text, colour in pieces:
            expect_text(rows, row, column, text, colour, 0)
            column += len(text)
    for row in range(len(USAGE_ROWS) + 1, 26):
        text = "".join(c for c, _, _ in rows[row - 1]) if row - 1 < len(rows) else ""
        check(text.strip() == "", "row %d should be blank: %r" % (row, text))
    check(cursor == (1, 9), "terminal cursor at %r, expected column 1 row 9" % (cursor,))


def install_terminal(kalvoset, work):
    place = InstallPlace(work)
    with Tmux(work) as tmux:
        rc = tmux.run([kalvoset, "D:"], place.medium, terminal_environment(place.environment()),
                      os.path.join(work, "rc"))
        check(rc == 0, "exit code %r" % rc)
        rows, cursor = tmux.capture()
    expect_text(rows, 5, 22, "\u250c" + "\u2500" * 38 + "\u2510", 15, 7)
    expect_text(rows, 6, 25, "Kalvor Install", 14, 1)
    expect_text(rows, 6, 54, "v1.02", 10, 1)
    expect_text(rows, 6, 23, "\u2590", 1, 7)
    expect_text(rows, 7, 23, "\u2500" * 38 + "\u2518", 8, 7)
    expect_text(rows, 11, 23, COMPLETION[:14], None, 7)
    expect_text(rows, 11, 37, "Complete!", 4, 7)
    expect_text(rows, 16, 22, "\u2502", 15, 7)
    check(cursor == (1, 21), "terminal cursor at %r, expected column 1 row 21" % (cursor,))
    place.check_installed()


def expect_picture(rows, cursor):
    expect_text(rows, 5, 22, "\u250c" + "\u2500" * 38 + "\u2510", 15, 7)
    expect_text(rows, 6, 25, "Kalvor Install", 14, 1)
    expect_text(rows, 7, 23, "\u2500" * 38 + "\u2518", 8, 7)
    expect_text(rows, 11, 37, "Complete!", 4, 7)
    expect_text(rows, 15, 22, "\u250c" + "\u2500" * 38 + "\u2510", 15, 7)
    expect_text(rows, 17, 23, "\u2500" * 38 + "\u2518", 8, 7)
    check(cursor == (1, 21), "terminal cursor at %r, expected column 1 row 21" % (cursor,))


def shell_environment(place):
    env = terminal_environment(place.environment())
    env["PATH"] = os.environ.get("PATH", "/usr/bin:/bin")
    env["PS1"] = "$ "
    return env


def keys_terminal(kalvoset, work):
    """Keys typed during the run: none shows, none reaches the shell, and the
    terminal's modes come back exactly."""
    place = InstallPlace(work)
    files = {name: os.path.join(work, name) for name in ("before", "after", "left", "rc")}
    script = ("stty -g > %s; %s D:; echo $? > %s; stty -g > %s; "
              "timeout 1 cat > %s; clear; tput cup 20 0") % (
        quote(files["before"]), quote(kalvoset), quote(files["rc"]), quote(files["after"]),
        quote(files["left"]))
    with InteractiveShell(work) as tmux:
        env = shell_environment(place)
        tmux.start(env)
        # Clear the screen of the shell's command line before the run, then
        # type while the picture is up.
        tmux.type("clear; cd %s && sh -c %s" % (quote(place.medium), quote(script)), "Enter")
        tmux.wait_for_text("Kalvor Install")
        for _ in range(3):
            tmux.type("typed ahead", "Enter")
            time.sleep(0.15)
        tmux.wait_for_file(files["rc"])
        time.sleep(0.2)
        rows_after, cursor = tmux.capture()
    rc = open(files["rc"]).read().strip()
    check(rc == "0", "exit code %s" % rc)
    before = open(files["before"]).read().strip()
    after = open(files["after"]).read().strip()
    check(before == after, "terminal modes changed: %s before, %s after" % (before, after))
    left = open(files["left"]).read()
    check(left == "", "keys typed during the run reached the shell: %r" % left)
    place.check_installed()


def keys_terminal_picture(kalvoset, work):
    """The picture itself with keys typed during the run (no shell around it)."""
    place = InstallPlace(work)
    with Tmux(work) as tmux:
        rc_file = os.path.join(work, "rc")
        env = terminal_environment(place.environment())
        command = [kalvoset, "D:"]
        shell = "cd %s && env %s %s; echo $? > %s; sleep 600" % (
            quote(place.medium), " ".join("%s=%s" % (k, quote(v)) for k, v in env.items()),
            " ".join(quote(c) for c in command), quote(rc_file))
        subprocess.run(tmux.base + ["new-session", "-d", "-x", "80", "-y", "25", "-s", "t",
                                    "env -i PATH=%s sh -c %s" % (
                                        quote(os.environ.get("PATH", "/usr/bin:/bin")),
                                        quote(shell))],
                       check=True, env=clean_environment())
        tmux.wait_for_text("Kalvor Install")
        for _ in range(4):
            subprocess.run(tmux.base + ["send-keys", "-t", "t", "x", "Enter"], check=True)
            time.sleep(0.15)
        deadline = time.monotonic() + 60
        while not (os.path.exists(rc_file) and open(rc_file).read().strip()):
            check(time.monotonic() < deadline, "the program did not end")
            if time.monotonic() > deadline:
                return
            time.sleep(0.1)
        time.sleep(0.3)
        rows, cursor = tmux.capture()
    expect_picture(rows, cursor)


def stop_terminal(kalvoset, work):
    """Ctrl-Z during the run, then fg. The program is the shell's job itself,
    so the shell reports the stop only once the program has stopped."""
    place = InstallPlace(work)
    rc_file = os.path.join(work, "rc")
    before_file = os.path.join(work, "before")
    after_file = os.path.join(work, "after")
    with InteractiveShell(work) as tmux:
        tmux.start(shell_environment(place))
        tmux.type("cd %s; stty -g > %s; clear" % (quote(place.medium), quote(before_file)), "Enter")
        time.sleep(0.3)
        tmux.type("%s D:" % quote(kalvoset), "Enter")
        time.sleep(0.45)  # the picture is up, the first pause runs
        tmux.type("C-z")
        time.sleep(0.6)
        rows, _ = tmux.capture()
        check(tmux.cursor_shown(), "the cursor is hidden after Ctrl-Z")
        stopped = [r for r in rows if "Stopped" in "".join(c for c, _, _ in r)]
        check(stopped, "no job-control line after Ctrl-Z")
        for row in stopped:
            check(all(fg is None and bg is None for _, fg, bg in row),
                  "the shell's line after Ctrl-Z is coloured: %r" % (row[:12],))
        tmux.type("stty -g > %s" % quote(after_file), "Enter")
        time.sleep(0.3)
        check(os.path.exists(after_file) and
              open(after_file).read() == open(before_file).read(),
              "the terminal's modes while stopped differ from the shell's")
        tmux.type("fg; echo $? > %s" % quote(rc_file), "Enter")
        tmux.wait_for_file(rc_file)
        rows, cursor = tmux.capture()
    check(open(rc_file).read().strip() == "0", "exit code %s" % open(rc_file).read().strip())
    # The shell's prompt follows on row 21, where the program left the cursor.
    expect_picture(rows, (1, cursor[1]))
    check(cursor[1] == 21, "the shell's prompt is on row %d, not 21" % cursor[1])
    place.check_installed()


def dumb_terminal(kalvoset, work):
    """On a pseudo-terminal with TERM unset, empty or dumb: text only."""
    import pty
    place = InstallPlace(work)
    for term in (None, "", "dumb"):
        env = place.environment()
        env.pop("TERM", None)
        if term is not None:
            env["TERM"] = term
        shutil.rmtree(os.path.join(place.drive, "KALVOR"), ignore_errors=True)
        controller, terminal = pty.openpty()
        process = subprocess.Popen([kalvoset, "D:"], env=env, cwd=place.medium, stdin=terminal,
                                   stdout=terminal, stderr=terminal)
        os.close(terminal)
        output = b""
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        rc = process.wait(timeout=60)
        os.close(controller)
        check(rc == 0, "TERM=%r: exit code %d" % (term, rc))
        check(b"\x1b" not in output, "TERM=%r: escape sequences in %r" % (term, output[:80]))
        check(COMPLETION.strip().encode() in output, "TERM=%r: no completion line" % term)
        place.check_installed()


def signal_member(kalvoset, work):
    """A run ended by a signal removes the member it was writing and names it."""
    place = InstallPlace(work)
    kalvoarc = os.path.join(os.path.dirname(kalvoset), "kalvoarc")
    zeros = os.path.join(work, "ZEROS.BIN")
    with open(zeros, "wb") as f:
        f.write(bytes(30_000_000))
    archive = os.path.join(place.medium, "KALVOR.CMP")
    os.remove(archive)
    subprocess.run([kalvoarc, "a", "-j", "-m", "lh1", archive, zeros], check=True,
                   stdout=subprocess.DEVNULL)
    member = os.path.join(place.drive, "KALVOR", "ZEROS.BIN")
    process = subprocess.Popen([kalvoset, "D:"], env=place.environment(), cwd=place.medium,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while not os.path.exists(member) and time.monotonic() < deadline:
        time.sleep(0.001)
    process.send_signal(signal.SIGTERM)
    _, err = process.communicate(timeout=60)
    check(process.returncode == -signal.SIGTERM, "exit status %d" % process.returncode)
    check(not os.path.exists(member), "the cut member was left behind")
    check(b"kalvoset: interrupted; removed the unfinished ZEROS.BIN" in err,
          "standard error %r" % err)


CHECKS = {
    "usage-dump": usage_dump,
    "signal-member": signal_member,
    "install-dump": install_dump,
    "usage-terminal": usage_terminal,
    "install-terminal": install_terminal,
    "outcome": outcome,
    "options": options,
    "dosbox": dosbox,
    "keys-terminal": lambda k, w: (keys_terminal(k, w),
                                   keys_terminal_picture(k, os.path.join(w, "picture"))),
    "stop-terminal": stop_terminal,
    "dumb-terminal": dumb_terminal,
}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in CHECKS:
        print(__doc__)
        return 2
    kalvoset = os.path.abspath(sys.argv[2])
    if sys.argv[1].endswith("-terminal") and sys.argv[1] != "dumb-terminal" and \
            shutil.which("tmux") is None:
        print("FAIL: tmux is needed for the real-terminal checks (apt-get install tmux)")
        return 1
    with tempfile.TemporaryDirectory(prefix="kalvoset-program-") as work:
        CHECKS[sys.argv[1]](kalvoset, os.path.realpath(work))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
