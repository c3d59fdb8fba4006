#!/usr/bin/env bash
# package-windows.sh [BUILD_DIR] [OUT_DIR]: brimox-X.Y.Z-win64.zip from the Windows build (default
# build-windows/, made by tools/setup_windows.sh) into OUT_DIR (default the build folder): one
# folder brimox-X.Y.Z-win64/ with brimox.exe and make_demo.exe (stripped of their debugging
# information), README.txt (README.md, with Windows' line ends) and the licences of the libraries
# linked into them, Allegro's, libpng's and zlib's. Prints the zip's path.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-windows}
out=${2:-$build}
version=$(sed -n 's/^project(brimox VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
name=brimox-$version-win64
licences=$build/deps/prefix/licences
zlib_licence=/usr/share/doc/libz-mingw-w64-dev/copyright

for f in "$build/brimox.exe" "$build/make_demo.exe" "$licences/Allegro.txt" "$licences/libpng.txt" "$zlib_licence"; do
  [ -f "$f" ] || { echo "package: $f is missing (run tools/setup_windows.sh first)" >&2; exit 1; }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name" "$stage/$name/licences"
for exe in brimox make_demo; do
  x86_64-w64-mingw32-strip -o "$stage/$name/$exe.exe" "$build/$exe.exe"
done
sed 's/$/\r/' "$here/README.md" > "$stage/$name/README.txt"
cp "$licences/Allegro.txt" "$licences/libpng.txt" "$stage/$name/licences/"
cp "$zlib_licence" "$stage/$name/licences/zlib.txt"

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out/$name.zip"
(cd "$stage" && python3 -m zipfile -c "$out/$name.zip" "$name")
echo "$out/$name.zip"
