#!/usr/bin/env bash
# Sets up, builds and runs the tool in a scratch folder with sample files, then shows its console
# output, its run log and crash.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target buyorders

work=$(mktemp -d /tmp/buyorders-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
cat > "$work/config.txt" <<'YAML'
httpProxy: 0
interval: 1
YAML
echo '[]' > "$work/cookies.txt"

echo "=== console (working folder $work)"
(cd "$work" && printf '\n' | "$root/build/buyorders")
echo "=== exit status $?"
echo "=== run log $root/build/buyorders.log (last lines)"
tail -n 5 "$root/build/buyorders.log" || true
echo "=== crash.log"
cat "$work/crash.log"
