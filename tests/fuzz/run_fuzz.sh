#!/usr/bin/env bash
# Runs the image fuzz target for a bounded time on a working copy of the seed corpus in
# tests/fuzz/corpus, with libFuzzer's own summary on the output. Exits non-zero when the target
# crashed (an input that makes it fail is kept under fuzz-artifacts/ beside the binary).
#
#   run_fuzz.sh FUZZ_BINARY          FUZZ_SECONDS: run time in seconds (default 30, at least 20)
set -uo pipefail

bin=${1:-}
if [ -z "$bin" ] || [ ! -x "$bin" ]; then
  echo "usage: $0 FUZZ_BINARY (an executable fuzz_image)" >&2
  exit 2
fi
seconds=${FUZZ_SECONDS:-30}
if ! [[ $seconds =~ ^[0-9]+$ ]]; then
  echo "run_fuzz: FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi
(( seconds < 20 )) && seconds=20

here=$(cd "$(dirname "$0")" && pwd)
bin_dir=$(cd "$(dirname "$bin")" && pwd)
artifacts="$bin_dir/fuzz-artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"
cp "$here"/corpus/* "$work/"   # the fuzzer adds to its corpus: keep the committed seeds as they are

echo "run_fuzz: $bin for $seconds s on $(ls "$here/corpus" | wc -l) seeds"
ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  "$bin" -max_total_time="$seconds" -max_len=262160 -timeout=20 -rss_limit_mb=4096 \
         -print_final_stats=1 -artifact_prefix="$artifacts/" "$work"
rc=$?

if [ "$rc" -ne 0 ]; then
  echo "run_fuzz: FAILED (libFuzzer exit $rc); failing inputs in $artifacts" >&2
  exit "$rc"
fi
echo "run_fuzz: no crash in $seconds s"
