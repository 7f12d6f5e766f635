#!/usr/bin/env bash
# Installs every Debian package that building and testing buyorders on Linux needs.
# Idempotent: packages already present are left alone. Run as root on Debian 12.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  libcurl4-openssl-dev libzip-dev libpugixml-dev libexpat1-dev libyaml-cpp-dev
  libgtest-dev libgmock-dev
  openssl ca-certificates python3-openpyxl clang-format zip
  # The fuzz targets: clang with libFuzzer and the sanitizer runtimes, llvm-symbolizer for stacks.
  clang-14 libclang-rt-14-dev llvm-14
)
# The stand-in market runs on Node.js; any Node.js 18 or newer will do.
command -v node >/dev/null 2>&1 || packages+=(nodejs)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
