#!/usr/bin/env bash
# package-windows.sh [BUILD_DIR] [OUT_DIR]: brimox-X.Y.Z-win64.zip from the Windows build (default
# build-windows/, made by tools/setup_windows.sh) into OUT_DIR (default the build folder): one
# folder brimox-X.Y.Z-win64/ with brimox.exe, brimox.com and make_demo.exe (stripped of their
# debugging information), README.txt for Windows users (tools/windows/README.txt with the keys of
# README.md, by tools/windows/readme_txt.py), LICENSE, and in licences/ the licences of the
# libraries linked into the programs (tools/windows/licences/). Windows' line ends in the texts.
# Prints the zip's path.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-windows}
out=${2:-$build}
version=$(sed -n 's/^project(brimox VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
name=brimox-$version-win64
programs=(brimox.exe brimox.com make_demo.exe)

for p in "${programs[@]}"; do
  [ -f "$build/$p" ] || { echo "package: $build/$p is missing (run tools/setup_windows.sh first)" >&2; exit 1; }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name" "$stage/$name/licences"
for p in "${programs[@]}"; do
  x86_64-w64-mingw32-strip -o "$stage/$name/$p" "$build/$p"
done
python3 "$here/tools/windows/readme_txt.py" "$here/README.md" "$here/tools/windows/README.txt" "$version" \
  "$stage/$name/README.txt"
sed 's/$/\r/' "$here/LICENSE" > "$stage/$name/LICENSE"
for licence in "$here"/tools/windows/licences/*.txt; do
  sed 's/$/\r/' "$licence" > "$stage/$name/licences/$(basename "$licence")"
done

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out/$name.zip"
(cd "$stage" && python3 -m zipfile -c "$out/$name.zip" "$name")
echo "$out/$name.zip"
