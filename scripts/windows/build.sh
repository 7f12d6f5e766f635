#!/usr/bin/env bash
# Cross-builds buyorders.exe and the Windows test executables with mingw-w64: runs the setup and
# the dependency build first (both skip what is already done), configures BUILD_DIR with the
# mingw toolchain and builds every target in the tree, going on past failures so that every
# broken file is reported in one run.
#
#   scripts/windows/build.sh [target...]
#   BUILD_DIR (default build-win), DEPS_DIR (default build-windeps), BUILD_TYPE (default Release),
#   WARNINGS_AS_ERRORS (ON in the test command; default OFF)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-win}"
deps_dir="${DEPS_DIR:-$root/build-windeps}"

"$root/scripts/windows/setup.sh" "$build_dir"
"$root/scripts/windows/build-deps.sh" "$deps_dir"

cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw.cmake" \
  -DBUYORDERS_WINDEPS_PREFIX="$deps_dir/prefix" \
  -DBUYORDERS_WINEPREFIX="$build_dir/wineprefix" \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
  -DBUYORDERS_BENCH=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="${WARNINGS_AS_ERRORS:-OFF}"

targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build_dir" -j "${JOBS:-2}" "${targets[@]}" -- -k 0
