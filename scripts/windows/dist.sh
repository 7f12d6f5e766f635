#!/usr/bin/env bash
# Packs dist/buyorders-windows-x64.zip: buyorders.exe (stripped), the template workbook 配置表.xlsx,
# a sample config.txt with CRLF line ends, all from docs/, and the user guide 使用说明.txt:
# docs/使用说明.md made plain text for Notepad by scripts/guide_txt.py (no Markdown syntax,
# lines of at most 80 columns, UTF-8 with a byte-order mark, CRLF line ends).
#
#   scripts/windows/dist.sh       (after scripts/windows/build.sh)
#   scripts/windows/dist.sh --check-texts   only stage config.txt and 使用说明.txt and check them
#                                           (scripts/windows/check_dist.py; the test command runs it)
#   BUILD_DIR (default build-win), DIST_DIR (default dist)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-win}"
dist_dir="${DIST_DIR:-$root/dist}"
exe="$build_dir/buyorders.exe"
check_only=0
[ "${1:-}" = "--check-texts" ] && check_only=1
if [ "$check_only" = 0 ]; then
  [ -f "$exe" ] || { echo "$exe is missing: run scripts/windows/build.sh first" >&2; exit 1; }
fi

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

# Companion files from docs/: the template workbook and a sample config.txt.
for name in "配置表.xlsx" "config.txt" "使用说明.md"; do
  [ -f "$root/docs/$name" ] || { echo "docs/$name is missing" >&2; exit 1; }
done
cp "$root/docs/配置表.xlsx" "$stage/配置表.xlsx"
# CRLF line ends, so that Notepad of any Windows version shows its lines.
sed 's/\r$//; s/$/\r/' "$root/docs/config.txt" > "$stage/config.txt"
# The guide for Notepad, from its one source.
python3 "$root/scripts/guide_txt.py" "$root/docs/使用说明.md" "$stage/使用说明.txt"
# No currency set in the sample, CRLF, at most 80 columns: what Notepad shows a trader.
python3 "$root/scripts/windows/check_dist.py" "$stage"
if [ "$check_only" = 1 ]; then
  echo "config.txt and 使用说明.txt of the release zip: fine"
  exit 0
fi
x86_64-w64-mingw32-strip -o "$stage/buyorders.exe" "$exe"

mkdir -p "$dist_dir"
zip_path="$dist_dir/buyorders-windows-x64.zip"
rm -f "$zip_path"
# Python's zipfile marks names that are not ASCII as UTF-8 (general purpose flag bit 11), which
# Windows' own unpacking reads; zip(1) outside a UTF-8 locale stores them as raw bytes that
# Windows shows garbled.
python3 - "$zip_path" "$stage" <<'PY'
import os, sys, zipfile
zip_path, stage = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(stage)):
        z.write(os.path.join(stage, name), name)
PY
echo "wrote $zip_path:"
unzip -l "$zip_path"
