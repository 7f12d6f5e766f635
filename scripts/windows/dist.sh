#!/usr/bin/env bash
# Packs dist/buyorders-windows-x64.zip: buyorders.exe (stripped) and, where they exist in the
# tree, the template workbook 配置表.xlsx, a sample config.txt and the user guide. A missing
# companion file is reported and left out.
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

# Companion files: the first existing candidate of each.
add_first() {  # add_first <name in zip> <candidate>...
  local name="$1"
  shift
  for c in "$@"; do
    if [ -f "$root/$c" ]; then
      cp "$root/$c" "$stage/$name"
      echo "added $name (from $c)"
      return 0
    fi
  done
  echo "note: no $name in the tree yet (looked for: $*); left out" >&2
}
add_first "配置表.xlsx" "dist-files/配置表.xlsx" "docs/配置表.xlsx" "templates/配置表.xlsx"
add_first "config.txt" "dist-files/config.txt" "docs/config.txt" "templates/config.txt"
add_first "使用说明.md" "dist-files/使用说明.md" "docs/使用说明.md" "docs/user-guide.zh.md"

mkdir -p "$root/dist"
zip_path="$root/dist/buyorders-windows-x64.zip"
rm -f "$zip_path"
(cd "$stage" && zip -q -X "$zip_path" ./*)
echo "wrote $zip_path:"
unzip -l "$zip_path"
