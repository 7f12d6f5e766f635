#!/usr/bin/env bash
# Runs the Windows test executables under Wine: everything CTest knows (tests run through the
# Wine emulator the toolchain names), then the console tests once more with standard input on a
# terminal, where Wine gives the process a real console (through script(1); the output goes to a
# file, since Wine's console wraps what it shows in escape codes).
#
#   scripts/windows/test.sh [ctest arguments...]     (after scripts/windows/build.sh)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-win}"
export WINEPREFIX="${WINEPREFIX:-$build_dir/wineprefix}" WINEDEBUG=-all
# A zone with a non-zero offset, so that the local-time tests see one.
export TZ="${TZ:-Asia/Shanghai}"

# One wineserver for the whole run instead of one per test executable; stopped on the way out.
wineserver -p 60 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT

status=0
ctest --test-dir "$build_dir" --output-on-failure "$@" || status=$?

console_test="$build_dir/tests/platform_console_windows_test.exe"
if [ -f "$console_test" ]; then
  echo "== console tests with a console on standard input"
  # script(1) gives the program a terminal, which Wine turns into the process's console. Wine's
  # terminal console is fragile once one process has used it, so each test runs on its own.
  for t in $(wine "$console_test" --gtest_list_tests | tr -d '\r' | awk '/^[^ ]/ {s=$1} /^  / {print s $1}'); do
    out="$build_dir/console-test-$t.txt"
    if script -qec "timeout 60 wine '$console_test' --gtest_filter='$t' >'$out' 2>&1" /dev/null \
        </dev/null >/dev/null && grep -q '\[  PASSED  \] 1 test' "$out" &&
        ! grep -q '\[  SKIPPED \]' "$out"; then
      echo "passed: $t"
    else
      echo "FAILED: $t (output in $out)"
      cat "$out"
      status=1
    fi
  done
fi
exit "$status"
