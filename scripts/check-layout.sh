#!/bin/bash
# Fails when code under src/ outside src/platform/ calls the host directly.
# Every host call goes through the platform seam, so that the fault host can
# fail each one in tests and another host can sit beside the POSIX one.
# Looked for: the POSIX headers, and calls of the POSIX and C functions that
# touch files, directories, descriptors, the terminal, signals, the
# environment or the clock. A call through an object (`file.read(`,
# `sink->close(`) or a qualified name other than `::name(` / `std::name(` is
# not one of them.
set -euo pipefail
cd "$(dirname "$0")/.."

# Files that may make host calls of their own (none: keep it so).
allowed=()

functions=(
  open openat creat close read write pread pwrite lseek fsync fdatasync ftruncate
  stat lstat fstat fstatat access faccessat unlink unlinkat rename renameat
  mkdir mkdirat rmdir chdir fchdir getcwd opendir fdopendir readdir closedir
  mkstemp mkdtemp tmpfile fopen fdopen freopen dup dup2 fcntl ioctl
  utime utimes utimensat futimens chmod fchmod chown fchown lchown fchownat geteuid
  symlink readlink
  isatty tcgetattr tcsetattr sigaction signal raise kill getenv setenv unsetenv
  clock_gettime gettimeofday nanosleep usleep sleep poll select
)
headers='unistd|fcntl|dirent|termios|signal|poll|utime|sys/[a-z_]+'

call_pattern="(^|[^.>_[:alnum:]:])(::|std::)?($(
  IFS='|'
  echo "${functions[*]}"
))[[:space:]]*\\("
include_pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*<(${headers})\\.h>"

mapfile -t sources < <(git ls-files -- 'src/*.cpp' 'src/*.h' | grep -v '^src/platform/')
checked=()
for file in "${sources[@]}"; do
  skip=false
  for allowed_file in "${allowed[@]}"; do
    [ "$file" = "$allowed_file" ] && skip=true
  done
  $skip || checked+=("$file")
done

[ ${#checked[@]} -eq 0 ] && exit 0
# Strings and comments are no calls: they are emptied before matching.
found=$(for file in "${checked[@]}"; do
  sed -E -e 's#"([^"\\]|\\.)*"#""#g' -e 's#//.*##' "$file" | grep -nE "$call_pattern|$include_pattern" | sed "s#^#$file:#" || true
done)
if [ -n "$found" ]; then
  echo "$found" >&2
  echo "check-layout: raw host calls outside src/platform/ (go through the platform seam)" >&2
  exit 1
fi
