#!/usr/bin/env bash
# Builds the third-party libraries of buyorders for mingw-w64 (x86_64, static) from Debian 12's
# source packages, with Debian's patches applied, and installs them into one prefix:
#   curl (Schannel, HTTP/2 through nghttp2, zlib; HTTP only), nghttp2, libzip (Windows crypto),
#   pugixml, expat, yaml-cpp, GoogleTest (from /usr/src/googletest). zlib is Debian's
#   libz-mingw-w64-dev.
# The sources are fetched with apt-get source through a private sources list and state directory
# inside DEPS_DIR; the system's apt configuration is left alone. The mirror is the one the system's
# own apt sources name. A finished library is not built again (stamp files in DEPS_DIR).
# scripts/windows/cached-deps.sh keeps such builds outside the clone, one per set of versions.
#
#   scripts/windows/build-deps.sh [DEPS_DIR]     (default: build-windeps; prefix: DEPS_DIR/prefix)
#   scripts/windows/build-deps.sh --versions DIR the newest version of each source package the
#                                                mirror lists, "<package> <version>" a line (the
#                                                private apt state kept in DIR); nothing is built
#   JOBS: parallel jobs (default: the number of cores)
set -euo pipefail

versions_only=0
if [ "${1:-}" = "--versions" ]; then
  versions_only=1
  shift
fi
# The Debian source packages built here (zlib and GoogleTest come from binary packages).
source_packages=(nghttp2 curl libzip pugixml expat yaml-cpp)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
deps="$(mkdir -p "${1:-$root/build-windeps}" && cd "${1:-$root/build-windeps}" && pwd)"
prefix="$deps/prefix"
src="$deps/src"
work="$deps/work"
toolchain="$root/cmake/toolchain-mingw.cmake"
jobs="${JOBS:-$(nproc)}"

log() { printf '[deps %s] %s\n' "$(date +%H:%M:%S)" "$*"; }

# --- Private apt: deb-src lines for bookworm from the system's own sources -------------------
apt_dir="$deps/apt"
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=-"
  -o "Dir::State=$apt_dir/state"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root"
  -o "Debug::NoLocking=1"
)

write_sources() {
  local out="$apt_dir/sources.list.new"
  : >"$out"
  # deb822 files: stanzas with Types/URIs/Suites/Components/Signed-By.
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v out="$out" '
      function flush() {
        if (uris != "" && suites ~ /bookworm/) {
          n = split(uris, u, " "); m = split(suites, s, " ");
          opt = (signed != "") ? " [signed-by=" signed "]" : "";
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            if (s[j] ~ /^bookworm/) print "deb-src" opt " " u[i] " " s[j] " " comps >> out;
        }
        uris = ""; suites = ""; comps = ""; signed = "";
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^URIs:/       { sub(/^URIs:[ \t]*/, "");       uris = $0 }
      /^Suites:/     { sub(/^Suites:[ \t]*/, "");     suites = $0 }
      /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
      /^Signed-By:/  { sub(/^Signed-By:[ \t]*/, "");  signed = $0 }
      END { flush() }' "$f"
  done
  # One-line files: every "deb" line for bookworm becomes a "deb-src" line.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" && / bookworm/ { $1 = "deb-src"; print }' "$f" >>"$out"
  done
  sort -u "$out" -o "$out"
  if [ ! -s "$out" ]; then
    echo "no Debian bookworm source found in /etc/apt to derive deb-src lines from" >&2
    exit 1
  fi
  mv "$out" "$apt_dir/sources.list"
}

fetched_sources=0
update_sources() {  # once a run: the private lists, fresh from the mirror
  [ "$fetched_sources" -eq 0 ] || return 0
  mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
  write_sources
  log "apt-get update (private sources list)"
  apt-get "${apt_opts[@]}" update -qq || return 1
  fetched_sources=1
}

if [ "$versions_only" -eq 1 ]; then
  # Offline, the lists of the last update still name the versions.
  update_sources >&2 || log "apt-get update failed; the lists of the last update are read" >&2
  for pkg in "${source_packages[@]}"; do
    version="$(apt-cache "${apt_opts[@]}" showsrc --only-source "$pkg" 2>/dev/null | awk '/^Version:/ {print $2}' |
      sort -rV | head -n 1)"
    [ -n "$version" ] || { echo "the mirror lists no source of $pkg" >&2; exit 1; }
    echo "$pkg $version"
  done
  exit 0
fi
mkdir -p "$prefix" "$src" "$work"

fetch_source() {  # fetch_source <source package>: unpacks into $src/<package> (patches applied)
  local pkg="$1"
  [ -f "$src/$pkg/.unpacked" ] && return 0
  update_sources
  log "fetching source of $pkg"
  rm -rf "$src/$pkg" "$src/dl-$pkg"
  mkdir -p "$src/dl-$pkg"
  if ! (cd "$src/dl-$pkg" && apt-get "${apt_opts[@]}" source --download-only -qq "$pkg"); then
    # A mirror may list a version whose files it does not serve (a security update not mirrored
    # yet): the newest version it does serve is taken.
    local version fetched=0
    for version in $(apt-cache "${apt_opts[@]}" showsrc "$pkg" | awk '/^Version:/ {print $2}' |
      sort -rV); do
      rm -f "$src/dl-$pkg"/*
      log "fetching source of $pkg $version"
      if (cd "$src/dl-$pkg" && apt-get "${apt_opts[@]}" source --download-only -qq "$pkg=$version"); then
        fetched=1
        break
      fi
    done
    if [ "$fetched" -eq 0 ]; then
      echo "no source of $pkg could be fetched" >&2
      exit 1
    fi
  fi
  local dsc
  dsc="$(ls "$src/dl-$pkg"/*.dsc | head -n 1)"
  # dpkg-source applies Debian's patch series (security fixes among them).
  dpkg-source --no-check -x "$dsc" "$src/$pkg" >/dev/null
  touch "$src/$pkg/.unpacked"
}

cmake_build() {  # cmake_build <name> <source dir> <cmake options...>
  local name="$1" dir="$2"
  shift 2
  [ -f "$deps/.built-$name" ] && { log "$name: already built"; return 0; }
  log "building $name"
  rm -rf "$work/$name"
  cmake -S "$dir" -B "$work/$name" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DBUYORDERS_WINDEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
    "$@" >"$work/$name.configure.log" 2>&1 || { tail -40 "$work/$name.configure.log"; exit 1; }
  cmake --build "$work/$name" -j "$jobs" >"$work/$name.build.log" 2>&1 ||
    { tail -40 "$work/$name.build.log"; exit 1; }
  cmake --install "$work/$name" >"$work/$name.install.log" 2>&1 ||
    { tail -40 "$work/$name.install.log"; exit 1; }
  touch "$deps/.built-$name"
}

start=$(date +%s)

# nghttp2: the library only. mingw has no usable clock_gettime for it.
fetch_source nghttp2
cmake_build nghttp2 "$src/nghttp2" \
  -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF \
  -DENABLE_APP=OFF -DENABLE_HPACK_TOOLS=OFF -DENABLE_EXAMPLES=OFF -DENABLE_PYTHON_BINDINGS=OFF \
  -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF -DHAVE_CLOCK_GETTIME=0

# curl: Schannel TLS, HTTP/2, gzip; HTTP(S) only; no CA bundle (Schannel uses the system store).
# HAS_ALPN: without it curl never offers ALPN when built with mingw, so HTTP/2 is never negotiated.
fetch_source curl
cmake_build curl "$src/curl" \
  -DCMAKE_C_FLAGS="-DNGHTTP2_STATICLIB -DHAS_ALPN=1" \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
  -DUSE_NGHTTP2=ON -DCURL_ZLIB=ON -DZLIB_USE_STATIC_LIBS=ON \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF \
  -DCURL_USE_LIBSSH=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DBUILD_LIBCURL_DOCS=OFF \
  -DCURL_STATIC_CRT=OFF -DENABLE_UNICODE=ON

# libzip: Windows crypto, deflate only.
fetch_source libzip
cmake_build libzip "$src/libzip" \
  -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
  -DZLIB_USE_STATIC_LIBS=ON

fetch_source pugixml
cmake_build pugixml "$src/pugixml" -DPUGIXML_BUILD_TESTS=OFF

# expat: the library only (the sheet reader parses the sheet as a stream).
fetch_source expat
# Debian's security fixes test "XML_DTD == 1", which the CMake build's configuration header
# defines empty: it is given the value 1.
sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$src/expat/expat/expat_config.h.cmake"
cmake_build expat "$src/expat/expat" \
  -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
  -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF

fetch_source yaml-cpp
cmake_build yaml-cpp "$src/yaml-cpp" \
  -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF -DYAML_CPP_BUILD_CONTRIB=OFF \
  -DYAML_BUILD_SHARED_LIBS=OFF


# GoogleTest: the sources Debian's googletest package ships.
if [ ! -d /usr/src/googletest ]; then
  echo "/usr/src/googletest is missing: run scripts/windows/setup.sh" >&2
  exit 1
fi
cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
  -Dgtest_force_shared_crt=ON

log "done in $(($(date +%s) - start)) s; prefix: $prefix"
