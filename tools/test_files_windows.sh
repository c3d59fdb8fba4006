#!/usr/bin/env bash
# test_files_windows.sh [BUILD_DIR]: the tests of the file layers on Windows. Cross-builds
# tests/files_windows/ (platform/, formats/'s CRC, files/ and tests/test_*_portable.cpp, no Allegro)
# into BUILD_DIR (default build-files-windows/) and runs them under Wine, in a Wine prefix of their
# own there, without a display: it is a console program. Installs what is missing first (as root or
# with sudo). Exits non-zero when a test fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-files-windows}
jobs=$(nproc 2>/dev/null || echo 2)

bash "$here/tools/apt_install.sh" cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  libz-mingw-w64-dev googletest wine wine64

cmake -S "$here/tests/files_windows" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$here/tests/files_windows/toolchain.cmake" >/dev/null
cmake --build "$build" -j "$jobs"

export WINEPREFIX=$build/wine WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
# The first run makes the prefix. A test that hangs fails the step rather than holding it.
timeout 600 wine "$build/files_tests.exe"
