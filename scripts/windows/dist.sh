#!/usr/bin/env bash
# Packs dist/buyorders-windows-x64.zip: buyorders.exe (stripped), the template workbook 配置表.xlsx,
# a sample config.txt and the user guide, all from docs/.
#
#   scripts/windows/dist.sh       (after scripts/windows/build.sh)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-win}"
exe="$build_dir/buyorders.exe"
[ -f "$exe" ] || { echo "$exe is missing: run scripts/windows/build.sh first" >&2; exit 1; }

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
x86_64-w64-mingw32-strip -o "$stage/buyorders.exe" "$exe"

# Companion files from docs/: the template workbook, a sample config.txt and the user guide.
for name in "配置表.xlsx" "config.txt" "使用说明.md"; do
  [ -f "$root/docs/$name" ] || { echo "docs/$name is missing" >&2; exit 1; }
  cp "$root/docs/$name" "$stage/$name"
done

mkdir -p "$root/dist"
zip_path="$root/dist/buyorders-windows-x64.zip"
rm -f "$zip_path"
(cd "$stage" && zip -q -X "$zip_path" ./*)
echo "wrote $zip_path:"
unzip -l "$zip_path"
