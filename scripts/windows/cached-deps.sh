#!/usr/bin/env bash
# Finds the mingw-w64 libraries of buyorders in the cache outside the clone, building them first
# (scripts/windows/build-deps.sh) when no complete build fits, and prints the folder (its prefix/
# is what the Windows build uses) as the only line on standard output.
#
# A build fits when it was made by the same build-deps.sh and toolchain file, from the same Debian
# source versions (the newest the mirror lists now), with the same cross compiler, zlib,
# GoogleTest and CMake packages: these make the key in the folder's name,
#   ${XDG_CACHE_HOME:-$HOME/.cache}/buyorders/windeps-<key>   (BUYORDERS_CACHE_DIR overrides
#                                                               ${XDG_CACHE_HOME:-$HOME/.cache}/buyorders)
# so a second run on the same machine reuses the build and a change to any of them builds anew.
# A folder counts only once its stamp file .complete is there, written after everything else: a
# build stopped halfway is resumed (build-deps.sh's own stamps), never taken as finished. One run
# at a time builds or reads the cache (a lock file); another waits for it. Old builds are left in
# place: remove the folder to get the space back.
#
#   scripts/windows/cached-deps.sh          JOBS: parallel jobs (default: the number of cores)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache="${BUYORDERS_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/buyorders}"
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"

log() { printf '[deps %s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }

exec 9>"$cache/windeps.lock"
if ! flock -n 9; then
  log "another run is building or reading $cache; waiting for it"
  flock 9
fi

# What the build depends on, one item a line; its hash is the key.
describe() {
  echo "build-deps.sh $(sha256sum <"$root/scripts/windows/build-deps.sh" | cut -d' ' -f1)"
  echo "toolchain-mingw.cmake $(sha256sum <"$root/cmake/toolchain-mingw.cmake" | cut -d' ' -f1)"
  bash "$root/scripts/windows/build-deps.sh" --versions "$cache/sources" | sed 's/^/source /'
  local pkg
  for pkg in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix-runtime mingw-w64-x86-64-dev \
    binutils-mingw-w64-x86-64 libz-mingw-w64-dev googletest cmake; do
    echo "package $pkg $(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null || echo none)"
  done
}

inputs="$(describe)"
key="$(printf '%s\n' "$inputs" | sha256sum | cut -c1-16)"
dir="$cache/windeps-$key"

if [ -f "$dir/.complete" ]; then
  log "cached: $dir"
  echo "$dir"
  exit 0
fi

if [ -d "$dir" ]; then
  log "resuming the unfinished build in $dir"
fi
mkdir -p "$dir"
printf '%s\n' "$inputs" >"$dir/inputs.txt"
bash "$root/scripts/windows/build-deps.sh" "$dir" >&2
# The versions fetched (a mirror that does not serve the newest listed version yet gives an
# older one, which build-deps.sh says).
ls "$dir/src" | sed -n 's/^dl-//p' | while read -r pkg; do
  echo "$pkg $(basename "$(ls "$dir/src/dl-$pkg"/*.dsc | head -n 1)" .dsc)"
done >"$dir/built-versions.txt"
# Only the installed prefix is used from here on: the sources and build trees go.
rm -rf "$dir/src" "$dir/work" "$dir/apt"
touch "$dir/.complete"
log "cached for later runs: $dir"
echo "$dir"
