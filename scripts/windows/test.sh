#!/usr/bin/env bash
# Runs the Windows test executables under Wine: everything CTest knows (tests run through the
# Wine emulator the toolchain names), then the end-to-end runs of buyorders-e2e.exe against the
# stand-in market (driven by the Linux build's test program, build/tests/app_tests, its Wine* tests).
#
# With --console, the console tests run too, once more with standard input on a terminal, where
# Wine gives the process a real console (through script(1); the output goes to a file, since
# Wine's console wraps what it shows in escape codes). Wine 8's terminal console hangs now and
# then, so they are not part of the default run.
#
#   scripts/windows/test.sh [--console] [ctest arguments...]     (after scripts/windows/build.sh)
#   WIN_JOBS, E2E_JOBS: how many test executables' tests and end-to-end runs at a time (default:
#   the number of cores); E2E_TESTS: which end-to-end runs (a CTest regular expression; default
#   ^Wine)
set -euo pipefail

console=0
if [ "${1:-}" = "--console" ]; then
  console=1
  shift
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-win}"
export WINEPREFIX="${WINEPREFIX:-$build_dir/wineprefix}" WINEDEBUG=-all
# A zone with a non-zero offset, so that the local-time tests see one.
export TZ="${TZ:-Asia/Shanghai}"

# One wineserver for the whole run instead of one per test executable; stopped on the way out.
wineserver -p 60 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT

# Start Wine's services now with nothing on their standard streams: started by a test, they would
# inherit its output pipe and keep CTest waiting for its end.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

# part_took NAME START: prints how long a part took since START (seconds) and adds it to
# TIMES_FILE when that names a file (the test command's table of stage times reads it).
part_took() {
  echo "== $1 took $((SECONDS - $2)) s"
  [ -z "${TIMES_FILE:-}" ] || printf '%s\t%s\n' "$1" "$((SECONDS - $2))" >>"$TIMES_FILE"
}

status=0
part_start=$SECONDS
console_exclude=()
[ "$console" = 1 ] || console_exclude=(-E '^Console\.')
if [ $# -gt 0 ]; then
  # The tests the arguments pick, one after another.
  ctest --test-dir "$build_dir" --output-on-failure --timeout 120 "${console_exclude[@]}" "$@" ||
    status=$?
else
  # As many at a time as there are cores (WIN_JOBS overrides), each test in its own process with
  # its own scratch folder; but the system proxy tests write the user's proxy settings in the
  # prefix's registry, which other tests read: they run afterwards, one after another, with
  # nothing beside them (and so do the console tests, when asked for).
  serial='^SystemProxyLookup\.'
  [ "$console" = 0 ] || serial="$serial|^Console\."
  ctest --test-dir "$build_dir" --output-on-failure --timeout 120 -j "${WIN_JOBS:-$(nproc)}" \
    -E "$serial|^Console\." || status=$?
  ctest --test-dir "$build_dir" --output-on-failure --timeout 120 -R "$serial" || status=$?
fi
part_took "the Windows test executables" "$part_start"

linux_build="${LINUX_BUILD_DIR:-$root/build}"
if [ -x "$linux_build/tests/app_tests" ]; then
  echo "== buyorders-e2e.exe against the stand-in market"
  part_start=$SECONDS
  # Each run its own process, as many at a time as there are cores (E2E_JOBS overrides): every
  # run has its own scratch folder and its own stand-in on ports the system picks, and Wine
  # processes share the prefix's one wineserver safely. Wine's TLS layer has been seen to fail
  # every handshake of one process now and then ("CertGetCertificateChain error mask"): a run
  # that fails is repeated, up to twice, and counts as failed only when it fails every time.
  e2e_log="$(mktemp)"
  BUYORDERS_WINDOWS_BUILD_DIR="$build_dir" ctest --test-dir "$linux_build" -R "${E2E_TESTS:-^Wine}" \
    -j "${E2E_JOBS:-$(nproc)}" --repeat until-pass:3 --output-on-failure \
    2>&1 | tee "$e2e_log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  repeated="$(sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*.*/\1/p' "$e2e_log" | sort -u |
    paste -sd' ' -)"
  [ -z "$repeated" ] || echo "note: end-to-end runs under Wine that failed at least once: $repeated"
  # Every run is there and none skipped (a skip means the Windows build lacks its executable).
  if ! grep -q '^100% tests passed\|tests failed out of [1-9]' "$e2e_log" ||
      grep -q '(Skipped)' "$e2e_log"; then
    echo "FAILED: end-to-end runs under Wine missing or skipped (see above)"
    status=1
  fi
  rm -f "$e2e_log"
  part_took "the end-to-end runs under Wine" "$part_start"
else
  echo "note: $linux_build/tests/app_tests is missing (build the Linux tree first); end-to-end runs skipped"
fi

# The release zip: the files a user unpacks, config.txt with CRLF line ends, the guide among them
# as a plain text Notepad shows (UTF-8 with a byte-order mark, CRLF line ends, at most 80 columns,
# no Markdown syntax, made from docs/使用说明.md by scripts/guide_txt.py).
if [ -f "$build_dir/buyorders.exe" ]; then
  echo "== the release zip"
  dist_out="$(mktemp -d)"
  if DIST_DIR="$dist_out" BUILD_DIR="$build_dir" bash "$root/scripts/windows/dist.sh" >/dev/null &&
      python3 - "$dist_out/buyorders-windows-x64.zip" "$root/docs/使用说明.md" "$root/scripts" <<'PY'
import sys, zipfile
zip_path, guide_path = sys.argv[1], sys.argv[2]
sys.path.insert(0, sys.argv[3])
import guide_txt
with zipfile.ZipFile(zip_path) as z:
    names = sorted(z.namelist())
    expected = sorted(["buyorders.exe", "config.txt", "使用说明.txt", "配置表.xlsx"])
    assert names == expected, names
    for info in z.infolist():
        # Names that are not ASCII must be marked as UTF-8, or Windows shows them garbled.
        assert info.filename.isascii() or info.flag_bits & 0x800, info.filename
    guide = z.read("使用说明.txt")
    config = z.read("config.txt")
with open(guide_path, encoding="utf-8") as f:
    markdown = f.read()
# BOM, CRLF, width, no Markdown syntax, every piece of the source's text present.
found = guide_txt.problems(markdown, guide)
assert not found, "the guide: " + "; ".join(found)
assert guide == guide_txt.as_file(guide_txt.convert(markdown)), "the guide is not docs/使用说明.md converted"
assert b"\n" not in config.replace(b"\r\n", b""), "a line of config.txt does not end in CRLF"
print("release zip: " + ", ".join(names))
PY
  then
    echo "passed: the release zip holds the exe, the template, config.txt and 使用说明.txt"
  else
    echo "FAILED: the release zip"
    status=1
  fi
  rm -rf "$dist_out"
else
  echo "note: $build_dir/buyorders.exe is missing; the release zip is not checked"
fi

console_test="$build_dir/tests/platform_tests.exe"
if [ "$console" = 1 ] && [ -f "$console_test" ]; then
  echo "== console tests with a console on standard input"
  # script(1) gives the program a terminal, which Wine turns into the process's console. Wine's
  # terminal console is fragile once one process has used it, so each test runs on its own.
  for t in $(wine "$console_test" --gtest_list_tests --gtest_filter='Console.*' | tr -d '\r' | awk '/^[^ ]/ {s=$1} /^  / {print s $1}'); do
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
