#!/usr/bin/env bash
# Cross-builds buyorders.exe and the Windows test executables with mingw-w64: runs the setup and
# the dependency build first (both skip what is already done), configures BUILD_DIR with the
# mingw toolchain and builds every target in the tree, going on past failures so that every
# broken file is reported in one run.
#
#   scripts/windows/build.sh [target...]
#   BUILD_DIR (default build-win), BUILD_TYPE (default Release), JOBS (default: the number of
#   cores), WARNINGS_AS_ERRORS (ON in the test command; default OFF), DEPS_DIR (default: the
#   libraries' cached build that scripts/windows/cached-deps.sh finds or makes; a folder given here
#   is built into by build-deps.sh unless it is such a cached build, marked .complete)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-win}"

"$root/scripts/windows/setup.sh" "$build_dir"
if [ -z "${DEPS_DIR:-}" ]; then
  deps_dir="$("$root/scripts/windows/cached-deps.sh")"
else
  deps_dir="$DEPS_DIR"
  [ -f "$deps_dir/.complete" ] || "$root/scripts/windows/build-deps.sh" "$deps_dir"
fi

cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw.cmake" \
  -DBUYORDERS_WINDEPS_PREFIX="$deps_dir/prefix" \
  -DBUYORDERS_WINEPREFIX="$build_dir/wineprefix" \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
  -DBUYORDERS_BENCH=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="${WARNINGS_AS_ERRORS:-OFF}"

targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}" "${targets[@]}" -- -k 0
