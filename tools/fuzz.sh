#!/usr/bin/env bash
# A fuzzing campaign: builds the fuzz targets (clang, ASan and UBSan) in build-fuzz and runs all of
# them at once for FUZZ_SECONDS each (default 300), the cores shared out among them. FUZZ_KEEP=1
# merges what they found into tests/fuzz/corpus. Exits non-zero when a target crashed.
#
#   FUZZ_SECONDS=N [FUZZ_KEEP=1] [FUZZ_WORKERS=N] bash tools/fuzz.sh [NAME...]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cores=$(nproc 2>/dev/null || echo 2)

CXX=clang++ cmake -S "$here" -B "$here/build-fuzz" -DBRIMOX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  >/dev/null || exit 1
cmake --build "$here/build-fuzz" -j "$cores" || exit 1

targets=$(ls "$here"/build-fuzz/fuzz_* 2>/dev/null | grep -c .)
(( targets > 0 )) || { echo "fuzz: no fuzz target built" >&2; exit 1; }
FUZZ_SECONDS=${FUZZ_SECONDS:-300} FUZZ_JOBS=$cores \
FUZZ_WORKERS=${FUZZ_WORKERS:-$(( cores / targets > 1 ? cores / targets : 1 ))} \
  exec bash "$here/tests/fuzz/run_fuzz.sh" "$here/build-fuzz" "$@"
