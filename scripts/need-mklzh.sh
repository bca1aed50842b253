# Sourced by the scripts that make the test fixtures and fuzz seeds, and by
# the benchmark corpus for its comparison archives. They use an independent
# LZH encoder, never this project's code, so that the engine is checked
# against archives it did not write. The encoder is given by the environment variable MKLZH:
# a command taking "ARCHIVE [-m lh0|lh1] [-t TIME] FILE[=NAME]..." with
# --prefix FILE, --no-end and -x N, as mklzh does.
need_mklzh() {
  if [ -z "${MKLZH:-}" ]; then
    echo "MKLZH is not set: point it at the independent LZH encoder (mklzh)," >&2
    echo "e.g. MKLZH=/path/to/mklzh $0" >&2
    exit 2
  fi
  if ! [ -x "$MKLZH" ] && ! command -v "$MKLZH" >/dev/null 2>&1; then
    echo "MKLZH=$MKLZH is not an executable program" >&2
    exit 2
  fi
  mklzh=$MKLZH
}
