#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs every test: the format check, the Linux build with its
# tests, the same tests built with AddressSanitizer + UndefinedBehaviorSanitizer, the fuzz targets
# (clang-14 and libFuzzer) over their corpora and for 20 s each, and the Windows build (mingw-w64,
# its libraries built from Debian's sources on first use) with its tests under Wine, the Windows
# executable's end-to-end runs against the stand-in market included.
set -euo pipefail
cd "$(dirname "$0")/.."

stage_start=0
stage() { stage_start=$SECONDS; echo "=== $1"; }
stage_done() { echo "=== $1 took $((SECONDS - stage_start)) s"; }

stage "setup"
bash scripts/setup.sh
stage_done "setup"

stage "format check"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
stage_done "format check"

jobs=$(nproc)

stage "Linux build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
stage_done "Linux build and tests"

stage "sanitizer build and tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUYORDERS_SANITIZE=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DBUYORDERS_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
stage_done "sanitizer build and tests"

stage "fuzz targets"
FUZZ_SECONDS=20 JOBS="$jobs" bash scripts/fuzz.sh
stage_done "fuzz targets"

stage "Windows build (mingw-w64) and tests under Wine"
WARNINGS_AS_ERRORS=ON bash scripts/windows/build.sh
bash scripts/windows/test.sh
stage_done "Windows build (mingw-w64) and tests under Wine"
