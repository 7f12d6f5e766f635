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
export WINEPREFIX="$build_dir/wineprefix" WINEDEBUG=-all
# A zone with a non-zero offset, so that the local-time tests see one.
export TZ="${TZ:-Asia/Shanghai}"

# One wineserver for the whole run instead of one per test executable; stopped on the way out.
wineserver -p 60
trap 'wineserver -k 2>/dev/null || true' EXIT

status=0
ctest --test-dir "$build_dir" --output-on-failure "$@" || status=$?

console_test="$build_dir/platform_console_windows_test.exe"
if [ -f "$console_test" ]; then
  out="$build_dir/console-test-output.txt"
  echo "== console tests with a console on standard input (output: $out)"
  # script(1) gives the program a terminal; Wine turns it into the process's console.
  if script -qec "wine '$console_test' --gtest_brief=0 >'$out' 2>&1" /dev/null </dev/null >/dev/null; then
    tail -n 3 "$out"
  else
    cat "$out"
    status=1
  fi
  if grep -q '\[  SKIPPED \]' "$out"; then
    echo "console tests were skipped although a console was given" >&2
    status=1
  fi
fi
exit "$status"
