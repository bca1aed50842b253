# Sourced by the set-up scripts: installs the Debian packages given as
# arguments that are not installed yet, with apt-get. As root it runs
# apt-get itself; as another user it asks sudo for apt-get alone, so that
# the builds and their files stay the user's.
ensure_packages() {
  local missing=() p as_root=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo > /dev/null; then
      echo "missing packages: ${missing[*]} (run as root, or install sudo or the packages)" >&2
      return 1
    fi
    as_root=(sudo)
  fi
  "${as_root[@]}" apt-get update -qq || true
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}
