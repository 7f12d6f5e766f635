#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, build-fuzz) and runs them.
#
#   scripts/fuzz.sh                  every target over its corpus, then each for 20 s (FUZZ_SECONDS),
#                                    JOBS targets at a time (default: the number of cores)
#   scripts/fuzz.sh TARGET [SECONDS] one target (config, cookie_file, journal, listing_page,
#                                    listing_url, numbers, reply, set_cookie, workbook) for SECONDS (default 120)
#
# The seed corpora in tests/fuzz/corpus/<target>/ are only read; new inputs go to a scratch
# folder. A crash is kept as build-fuzz/crashes/<target>/crash-...: add it to the corpus once
# fixed. Each run prints libFuzzer's last status line (its exec count included).
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(config cookie_file journal listing_page listing_url numbers reply set_cookie workbook)
jobs=${JOBS:-$(nproc)}
# Readable stacks in crash reports.
if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUYORDERS_FUZZ=ON -DBUYORDERS_TESTS=OFF -DBUYORDERS_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"

# run TARGET SECONDS: fuzzes one target; fails on a crash, a leak, a time-out or running out of
# memory.
run() {
  local target=$1 seconds=$2
  local scratch crashes
  scratch=$(mktemp -d)
  crashes=build-fuzz/crashes/$target
  mkdir -p "$crashes"
  local status=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$scratch" "tests/fuzz/corpus/$target" \
    >"$scratch.log" 2>&1 || status=$?
  grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$scratch.log" | tail -n 1 | sed "s/^/$target: /" || true
  grep -E '^stat::number_of_executed_units' "$scratch.log" | sed "s/^/$target: /" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$scratch.log"
    echo "fuzz_$target failed; the input is in $crashes/" >&2
  fi
  rm -rf "$scratch" "$scratch.log"
  return "$status"
}

if [ $# -ge 1 ]; then
  run "$1" "${2:-120}"
  exit
fi

# Every input of every corpus once, then a short run of each target, as many at a time as there
# are jobs (each target keeps its whole run length; a libFuzzer run uses one core). Each run's
# lines are printed together once it ends.
ctest --test-dir build-fuzz --output-on-failure -j "$jobs"
# A run stays well below 1 GiB (its limit is 2.5 GiB): no more at a time than that fits in the
# memory available.
at_once=$(awk '/^MemAvailable:/ {n = int($2 / 1048576); print (n < 1 ? 1 : n)}' /proc/meminfo)
[ "$at_once" -le "$jobs" ] || at_once=$jobs
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do
    wait -n || true
  done
  (
    status=0
    run "$target" "${FUZZ_SECONDS:-20}" >"$results/$target.out" 2>&1 || status=$?
    echo "$status" >"$results/$target.status"
    flock "$results" cat "$results/$target.out"
  ) &
done
wait
failed=0
for target in "${targets[@]}"; do
  if [ "$(cat "$results/$target.status" 2>/dev/null || echo 1)" != 0 ]; then
    echo "fuzz_$target failed" >&2
    failed=1
  fi
done
exit "$failed"
