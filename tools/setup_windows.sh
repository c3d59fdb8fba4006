#!/usr/bin/env bash
# setup_windows.sh [BUILD_DIR]: the Windows build of brimox, cross-compiled on Debian with
# mingw-w64 (cmake/mingw-w64.cmake) into BUILD_DIR (default build-windows/): brimox.exe,
# brimox.com, make_demo.exe and the tests, statically linked, needing only Windows' own DLLs.
# Called by `tools/setup.sh windows`; run as root or with sudo available.
#
# Installs what is missing: the cross compiler, mingw-w64's zlib, Wine and Xvfb for the tests.
# Allegro 4.4 and libpng come as Debian's source packages (a deb-src entry is added in a sources
# file of its own when apt has none), each upstream tarball checked against the SHA-256 of its
# .dsc; Allegro gets the project's patches (tools/windows/allegro-*.patch) and both are built into
# BUILD_DIR/deps/prefix, again only when that is missing or a patch or the toolchain changed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-windows}
deps=$build/deps
prefix=$deps/prefix
triple=x86_64-w64-mingw32
jobs=$(nproc 2>/dev/null || echo 2)

packages=(cmake make patch dpkg-dev g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          libz-mingw-w64-dev libgtest-dev wine wine64 xvfb xauth xdotool x11-utils python3)

# A deb-src entry for the release's main archive, the one its binary packages come from.
sources_file=/etc/apt/sources.list.d/brimox-deb-src.sources
update=()
if ! apt-get indextargets --format '$(TARGET_OF)' 2>/dev/null | grep -qx deb-src; then
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  uri=$(apt-get indextargets --format '$(TARGET_OF) $(RELEASE) $(COMPONENT) $(REPO_URI)' |
        awk -v r="$codename" '$1 == "deb" && $2 == r && $3 == "main" { print $4; exit }')
  [ -n "$uri" ] || { echo "setup: no deb entry for $codename main to add a deb-src entry beside" >&2; exit 1; }
  echo "setup: adding $sources_file (deb-src $uri $codename main)"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n' "$uri" "$codename" |
    "${as_root[@]}" tee "$sources_file" >/dev/null
  [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] &&
    echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | "${as_root[@]}" tee -a "$sources_file" >/dev/null
  update=(--update)
fi
bash "$here/tools/apt_install.sh" "${update[@]}" "${packages[@]}"

# fetch_source PACKAGE: the upstream tarball of Debian's source package in $deps/src, checked
# against its .dsc; prints the tarball's path. apt-get source is asked for the download only, and
# may fail on the Debian part, which is not needed.
fetch_source() {
  local package=$1 dsc tarball sum
  mkdir -p "$deps/src"
  dsc=$(ls "$deps/src/${package}"_*.dsc 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$dsc" ]; then
    (cd "$deps/src" && apt-get source --download-only "$package" >&2) ||
      echo "setup: apt-get source $package did not fetch everything; the upstream tarball is enough" >&2
    dsc=$(ls "$deps/src/${package}"_*.dsc 2>/dev/null | sort -V | tail -n 1)
    [ -n "$dsc" ] || { echo "setup: no source package $package" >&2; return 1; }
  fi
  # The Checksums-Sha256 line of the .orig tarball: "SUM SIZE NAME".
  read -r sum tarball < <(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 }
                               on && $3 ~ /\.orig\.tar\./ { print $1, $3 }' "$dsc")
  [ -n "${tarball:-}" ] || { echo "setup: $dsc names no upstream tarball" >&2; return 1; }
  echo "$sum  $deps/src/$tarball" | sha256sum --check --quiet >&2 ||
    { echo "setup: $tarball does not match the SHA-256 of $(basename "$dsc")" >&2; return 1; }
  echo "$deps/src/$tarball"
}

# unpack TARBALL NAME: a fresh copy of the tarball's tree as $deps/src/NAME; prints its path.
unpack() {
  rm -rf "$deps/src/$2" "$deps/src/$2.tmp"
  mkdir -p "$deps/src/$2.tmp"
  tar -xf "$1" -C "$deps/src/$2.tmp" --strip-components=1
  mv "$deps/src/$2.tmp" "$deps/src/$2"
  echo "$deps/src/$2"
}

# quietly COMMAND...: its output kept in $deps/build.log, the end of it shown when it fails.
quietly() {
  "$@" >"$deps/build.log" 2>&1 || { tail -n 40 "$deps/build.log" >&2; return 1; }
}

toolchain=$here/cmake/mingw-w64.cmake
# What the prefix is built from; a change of any of it builds it again.
recipe=$( (echo "recipe 1"; cat "$toolchain" "$here"/tools/windows/allegro-*.patch) | sha256sum | cut -d' ' -f1)
if [ "$(cat "$prefix/recipe" 2>/dev/null)" != "$recipe" ] ||
   [ ! -f "$prefix/lib/liballeg.a" ] || [ ! -f "$prefix/lib/libpng.a" ]; then
  echo "setup: building Allegro and libpng for Windows into $prefix"
  rm -rf "$prefix"
  allegro_tarball=$(fetch_source allegro4.4)
  png_tarball=$(fetch_source libpng1.6)

  allegro=$(unpack "$allegro_tarball" allegro)
  for p in "$here"/tools/windows/allegro-*.patch; do
    patch -d "$allegro" -p1 --quiet --forward < "$p"
  done
  quietly cmake -S "$allegro" -B "$deps/build-allegro" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DSHARED=OFF \
        -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF \
        -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF -DWANT_DOCS=OFF -Wno-dev
  quietly cmake --build "$deps/build-allegro" -j "$jobs"
  quietly cmake --install "$deps/build-allegro"

  png=$(unpack "$png_tarball" libpng)
  quietly cmake -S "$png" -B "$deps/build-libpng" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
        -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_BUILD_ZLIB=OFF -Wno-dev
  quietly cmake --build "$deps/build-libpng" -j "$jobs"
  quietly cmake --install "$deps/build-libpng"

  echo "$recipe" > "$prefix/recipe"
fi

cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBRIMOX_WINDOWS_DEPS="$prefix" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMOX_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
