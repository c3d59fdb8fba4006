#!/usr/bin/env bash
# Installs what building, running and testing brimox needs on Debian, when it is missing, and
# configures and builds the editor and its tools. Run as root or with sudo available.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(g++ cmake make pkg-config liballegro4-dev libgtest-dev libbenchmark-dev zlib1g-dev acl attr
          xvfb xdotool x11-apps xauth imagemagick clang libclang-rt-14-dev python3)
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
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$jobs"
