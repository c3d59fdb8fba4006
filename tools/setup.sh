#!/usr/bin/env bash
# setup.sh [run|bench|test|windows] [BUILD_DIR]: installs what brimox needs on Debian, when it is missing,
# then configures and builds in BUILD_DIR (default build/). Run as root or with sudo available. When
# another apt holds its lock (unattended-upgrades does), it waits for it (tools/apt_install.sh).
#   run    only what running the editor needs (compiler, CMake, Allegro, Xpm, zlib, libpng); builds
#          the editor and make_demo, no tests or benchmarks
#   bench  also what tools/bench.sh needs (Google Benchmark, Xvfb and the X tools); builds the
#          benchmarks, the editor, make_demo and bare_allegro, and leaves the tests as they were
#          (off in a new build)
#   test   (the default) also the test tools (GoogleTest, clang for the fuzzer, man and
#          desktop-file-validate for the install test); builds everything
#   windows  the Windows build instead: mingw-w64, Wine and Allegro's and libpng's sources, built
#          into BUILD_DIR (default build-windows/) by tools/setup_windows.sh
# BRIMOX_SETUP_EXTRA adds more Debian packages to any list.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-test}
if [ "$mode" = windows ]; then
  exec bash "$here/tools/setup_windows.sh" "${@:2}"
fi
build=${2:-$here/build}

run_packages=(g++ cmake make pkg-config liballegro4-dev libxpm-dev zlib1g-dev libpng-dev)
bench_packages=(libbenchmark-dev xvfb xdotool x11-apps x11-utils xauth python3)
test_packages=(libgtest-dev imagemagick clang libclang-rt-14-dev man-db groff-base desktop-file-utils
               acl attr git)
case $mode in
  run)   packages=("${run_packages[@]}")
         configure=(-DBRIMOX_TESTS=OFF -DBRIMOX_BENCH=OFF)
         targets=(--target brimox make_demo) ;;
  bench) packages=("${run_packages[@]}" "${bench_packages[@]}")
         configure=(-DBRIMOX_BENCH=ON)
         [ -f "$build/CMakeCache.txt" ] || configure+=(-DBRIMOX_TESTS=OFF)
         targets=(--target brimox_bench brimox make_demo bare_allegro) ;;
  test)  packages=("${run_packages[@]}" "${bench_packages[@]}" "${test_packages[@]}")
         configure=(-DBRIMOX_TESTS=ON -DBRIMOX_BENCH=ON)
         targets=() ;;
  *)     echo "usage: setup.sh [run|bench|test|windows] [BUILD_DIR]" >&2
         exit 2 ;;
esac
[ "${BRIMOX_SETUP_EXTRA:-}" ] && packages+=(${BRIMOX_SETUP_EXTRA})

bash "$here/tools/apt_install.sh" "${packages[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}" >/dev/null
cmake --build "$build" -j "$jobs" "${targets[@]}"
