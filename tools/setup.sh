#!/usr/bin/env bash
# setup.sh [run|test]: installs what brimox needs on Debian, when it is missing, then configures and
# builds. Run as root or with sudo available.
#   run   only what running the editor needs (compiler, CMake, Allegro, zlib, libpng); builds the
#         editor and make_demo, no tests or benchmarks
#   test  (the default) also the test tools (GoogleTest, Google Benchmark, Xvfb and the X tools,
#         clang for the fuzzer, man and desktop-file-validate for the install test); builds everything
# BRIMOX_SETUP_EXTRA adds more Debian packages to either list.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-test}

run_packages=(g++ cmake make pkg-config liballegro4-dev zlib1g-dev libpng-dev)
test_packages=(libgtest-dev libbenchmark-dev xvfb xdotool x11-apps xauth imagemagick clang git
               libclang-rt-14-dev python3 man-db groff-base desktop-file-utils acl attr)
case $mode in
  run)  packages=("${run_packages[@]}")
        configure=(-DBRIMOX_TESTS=OFF -DBRIMOX_BENCH=OFF)
        targets=(--target brimox make_demo) ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}")
        configure=(-DBRIMOX_TESTS=ON -DBRIMOX_BENCH=ON)
        targets=() ;;
  *)    echo "usage: setup.sh [run|test]" >&2
        exit 2 ;;
esac
[ "${BRIMOX_SETUP_EXTRA:-}" ] && packages+=(${BRIMOX_SETUP_EXTRA})

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}" >/dev/null
cmake --build "$here/build" -j "$jobs" "${targets[@]}"
