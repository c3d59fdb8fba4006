#!/usr/bin/env bash
# Sets up and builds brimox, then starts it: in the current folder when it holds megaman2.nes,
# otherwise in the repository's demo/ folder on a demo image generated there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/setup.sh"
if [ ! -e megaman2.nes ]; then
  mkdir -p "$here/demo"
  cd "$here/demo"
  [ -e megaman2.nes ] || "$here/build/make_demo" megaman2.nes
  echo "run: no megaman2.nes here, editing the demo image in $here/demo"
fi
exec "$here/build/brimox"
