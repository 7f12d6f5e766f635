#!/usr/bin/env bash
# Installs what cross-building buyorders for Windows and testing it under Wine needs: the mingw-w64
# toolchain (posix threads), Wine, and the tools that fetch and build the mingw dependencies from
# Debian's source packages. Idempotent: packages already present are left alone; the Wine prefix is
# made once. Run as root on Debian 12.
#
#   scripts/windows/setup.sh [BUILD_DIR]      (default: build-win; the Wine prefix lives in it)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${1:-$root/build-win}"

packages=(
  cmake ninja-build pkg-config git zip
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  wine wine64 libgnutls30
  dpkg-dev xz-utils bzip2 ca-certificates googletest
  bsdutils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The posix-threads flavour of the cross compiler is the one the toolchain file names; make sure it
# exists whatever the alternatives point at.
command -v x86_64-w64-mingw32-g++-posix >/dev/null

# A Wine prefix of our own inside the build tree, set up once, reporting Windows 10 (a new prefix
# says Windows 7).
prefix="$build_dir/wineprefix"
mkdir -p "$build_dir"
if [ ! -f "$prefix/.buyorders-ready" ]; then
  export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot --init >/dev/null 2>&1 || wine64 wineboot --init >/dev/null 2>&1
  wineserver -w || true
  wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
  wineserver -w || true
  touch "$prefix/.buyorders-ready"
fi
echo "windows setup ready (wine prefix: $prefix)"
