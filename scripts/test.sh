#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs every test: the format check, the Linux build with its
# tests, the same tests built with AddressSanitizer + UndefinedBehaviorSanitizer, the fuzz targets
# (clang-14 and libFuzzer) over their corpora and for 20 s each, and the Windows build (mingw-w64,
# its libraries built from Debian's sources once per machine and version, then taken from the
# cache outside the clone) with its tests under Wine, the Windows executable's end-to-end runs
# against the stand-in market included. Every stage uses as many jobs as there are cores; each
# prints its time, and a table of all of them ends the run (a failed stage marked).
set -euo pipefail
cd "$(dirname "$0")/.."

# cpu_seconds VAR: sets VAR to the processor time (user and system, seconds) of the finished child
# processes so far: with the wall time it tells what a stage would take on fewer cores. (`times`
# runs in this shell: in a subshell it would count the subshell's children only.)
times_file="$(mktemp)"
cpu_seconds() {
  times >"$times_file"
  printf -v "$1" '%s' "$(awk 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' \
    "$times_file")"
}

stage_start=0
stage_cpu=0
stage_name=""
stage_times=()
stage() {
  stage_name=$1
  stage_start=$SECONDS
  cpu_seconds stage_cpu
  echo "=== $1"
}
# stage_row [MARK]: the running stage's line of the table.
stage_row() {
  local took=$((SECONDS - stage_start)) now
  cpu_seconds now
  local cpu=$((now - stage_cpu))
  stage_times+=("$(printf '%-48s %5d s %7d s%s' "$stage_name" "$took" "$cpu" "${1:+  $1}")")
  echo "=== $stage_name took $took s (processor time $cpu s)"
  stage_name=""
}
stage_done() { stage_row; }
stage_table() {
  local status=$?
  [ -z "$stage_name" ] || stage_row FAILED
  local all
  cpu_seconds all
  rm -f "$times_file"
  echo "=== stage times ($(nproc) cores): wall, processor"
  printf '%s\n' "${stage_times[@]}"
  printf '%-48s %5d s %7d s\n' "all" "$SECONDS" "$all"
  return "$status"
}
trap stage_table EXIT

stage "setup"
bash scripts/setup.sh
stage_done

stage "format check"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
stage_done

jobs=$(nproc)

stage "Linux build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
stage_done

stage "sanitizer build and tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUYORDERS_SANITIZE=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DBUYORDERS_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
stage_done

stage "fuzz targets"
FUZZ_SECONDS=20 JOBS="$jobs" bash scripts/fuzz.sh
stage_done

stage "Windows set-up and libraries (mingw-w64)"
bash scripts/windows/setup.sh
deps_dir="$(bash scripts/windows/cached-deps.sh)"
stage_done

stage "Windows build (mingw-w64)"
DEPS_DIR="$deps_dir" JOBS="$jobs" WARNINGS_AS_ERRORS=ON bash scripts/windows/build.sh
stage_done

stage "Windows tests under Wine"
parts="$(mktemp)"
windows_status=0
TIMES_FILE="$parts" bash scripts/windows/test.sh || windows_status=$?
if [ "$windows_status" -eq 0 ]; then
  stage_done
else
  stage_row FAILED
fi
# Its parts (the test executables, the end-to-end runs) beneath it.
while IFS=$'\t' read -r part took; do
  stage_times+=("$(printf '  %-46s %5d s' "$part" "$took")")
done <"$parts"
rm -f "$parts"
exit "$windows_status"
