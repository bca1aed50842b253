#!/bin/bash
# Fails when code under src/ outside the platform's host files
# (src/platform/posix_*, src/platform/win32_*) calls the host directly or
# asks which host it is built for. Every host call goes through the platform
# seam, so that the fault host can fail each one in tests and the Win32 host
# sits beside the POSIX one.
# Looked for: the POSIX headers, calls of the POSIX and C functions that
# touch files, directories, descriptors, the terminal, signals, the
# environment or the clock, and errno, strerror and the errno names. A call through an object (`file.read(`,
# `sink->close(`) or a qualified name other than `::name(` / `std::name(` is
# not one of them. Nor may any other file see what a host handle holds.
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
  clock_gettime gettimeofday nanosleep usleep sleep poll select localtime_r gmtime_r timegm
  pthread_sigmask sigprocmask umask mkfifo realpath symlinkat readlinkat
)
headers='unistd|fcntl|dirent|termios|signal|poll|utime|pthread|windows|io|direct|sys/[a-z_]+'

call_pattern="(^|[^.>_[:alnum:]:])(::|std::)?($(
  IFS='|'
  echo "${functions[*]}"
))[[:space:]]*\\("
include_pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*<(${headers})\\.h>"
host_test_pattern="(_WIN32|_WIN64|__linux__|__APPLE__|__MINGW32__|__unix__)"
# A host's error numbers: the seam answers platform::HostError, and only the
# host files map their host's numbers onto it.
errno_pattern='(\berrno\b|\bstrerror|<cerrno>|<errno\.h>|\bE[A-Z]{3,}\b|\bEIO\b)'

mapfile -t sources < <(git ls-files -- 'src/*.cpp' 'src/*.h' | grep -vE '^src/platform/(posix|win32)_')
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
  sed -E -e 's#"([^"\\]|\\.)*"#""#g' -e 's#//.*##' "$file" | grep -nE "$call_pattern|$include_pattern|$host_test_pattern|$errno_pattern" | sed "s#^#$file:#" || true
done)
if [ -n "$found" ]; then
  echo "$found" >&2
  echo "check-layout: host calls, host tests or host error numbers outside src/platform/posix_* and win32_* (go through the platform seam)" >&2
  exit 1
fi

# A host handle is opaque outside the host files: only they may see what it
# holds (platform/host_handle_value.h), so no caller counts with one or takes
# it for a number.
handle_values=$(git grep -nE '#[[:space:]]*include[[:space:]]*"platform/host_handle_value\.h"' -- src |
  grep -vE '^src/platform/(posix|win32)_[a-z_]+\.cpp:' || true)
if [ -n "$handle_values" ]; then
  echo "$handle_values" >&2
  echo "check-layout: what a host handle holds is seen outside src/platform/posix_* and win32_* (handles are opaque)" >&2
  exit 1
fi

# The front ends use the engine through its public headers (src/lzh/*.h)
# and the method table; the floors below are the engine's own.
inner=$(git grep -nE '#[[:space:]]*include[[:space:]]*"lzh/[a-z_]+/' -- src/installer src/kalvoarc |
  grep -v '"lzh/codecs/method_table.h"' || true)
if [ -n "$inner" ]; then
  echo "$inner" >&2
  echo "check-layout: a front end includes an engine-internal header (use src/lzh/*.h)" >&2
  exit 1
fi
