#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build for a bounded time each, as many at once as the processor
# has cores, each on a working copy of its corpus (tests/fuzz/corpus/NAME) and its regressions
# (tests/fuzz/regressions/NAME). Prints one line per target: executions, executions per second,
# coverage and corpus size. Exits non-zero when a target crashed; the input that made it fail is
# kept as BUILD/fuzz-artifacts/NAME-crash-... and the end of its report is printed.
#
#   run_fuzz.sh BUILD_DIR [NAME...]      the targets of TARGETS below that are built, or those named
#
#   FUZZ_SECONDS   run time of each target; default: what fits a minute of wall time for all of them
#   FUZZ_JOBS      fuzzer processes at once (default: the number of cores)
#   FUZZ_WORKERS   processes per target, sharing its corpus (default 1)
#   FUZZ_KEEP=1    afterwards, merge what each target found into its corpus folder, minimised
#                  (libFuzzer -merge=1), leaving out inputs longer than the target's keep limit
set -uo pipefail

# name, -max_len, longest input a kept corpus takes, extra ASAN_OPTIONS
TARGETS=(
  "level   2100 2100"
  "picture 4096 512"
  "session 4096 1024"
  "cmdline 512  512"
  "save    64   64"
  "patch   4096 4096"
  "text    4096 4096"
  "diff    2048 2048"
  "merge   2048 2048"
)
# The level target redraws the display twice per screen. Allegro's blits reach ASan's memmove
# wrapper row by row, which checks ranges of Allegro's own bitmaps and costs a third of the time;
# the editor's own loads and stores stay checked.
extra_asan_options() { [ "$1" = level ] && echo ":replace_intrin=0"; }

build=${1:-}
if [ -z "$build" ] || [ ! -d "$build" ]; then
  echo "usage: $0 BUILD_DIR [NAME...] (a build configured with -DBRIMOX_FUZZ=ON)" >&2
  exit 2
fi
shift
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

for v in FUZZ_SECONDS FUZZ_JOBS FUZZ_WORKERS; do
  if [ -n "${!v:-}" ] && ! [[ ${!v} =~ ^[1-9][0-9]*$ ]]; then
    echo "run_fuzz: $v must be a whole number above 0, not '${!v}'" >&2
    exit 2
  fi
done

names=() max_lens=() keep_lens=()
for row in "${TARGETS[@]}"; do
  read -r name max_len keep_len <<<"$row"
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then
    continue
  fi
  [ -x "$build/fuzz_$name" ] || continue
  names+=("$name") max_lens+=("$max_len") keep_lens+=("$keep_len")
done
if [ ${#names[@]} -eq 0 ]; then
  echo "run_fuzz: no fuzz target built in $build" >&2
  exit 2
fi

jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 1)}
workers=${FUZZ_WORKERS:-1}
processes=$(( ${#names[@]} * workers ))
rounds=$(( (processes + jobs - 1) / jobs ))
seconds=${FUZZ_SECONDS:-$(( 50 / rounds > 5 ? 50 / rounds : 5 ))}

artifacts="$build/fuzz-artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"

echo "run_fuzz: ${names[*]} for $seconds s each, $workers process(es) each, $jobs at once"

# Starts one fuzzer process of target i; its log is $work/NAME.W.log.
start() {
  local i=$1 w=$2 name=${names[$1]}
  ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}$(extra_asan_options "$name") \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$build/fuzz_$name" -max_total_time="$seconds" -max_len="${max_lens[$i]}" -len_control=0 \
      -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
      "$work/$name" >"$work/$name.$w.log" 2>&1
  echo $? >"$work/$name.$w.rc"
}

for i in "${!names[@]}"; do
  name=${names[$i]}
  mkdir -p "$work/$name"
  for d in "$here/corpus/$name" "$here/regressions/$name"; do
    [ -d "$d" ] && cp "$d"/* "$work/$name/" 2>/dev/null
  done
done

# At most $jobs processes at a time.
running=0
for i in "${!names[@]}"; do
  for ((w = 1; w <= workers; w++)); do
    if (( running >= jobs )); then
      wait -n
      running=$((running - 1))
    fi
    start "$i" "$w" &
    running=$((running + 1))
  done
done
wait

failed=0 total=0
for i in "${!names[@]}"; do
  name=${names[$i]} execs=0 cov=0 crashed=0
  for ((w = 1; w <= workers; w++)); do
    log="$work/$name.$w.log"
    n=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
    c=$(grep -o 'cov: [0-9]*' "$log" | grep -o '[0-9]*$' | sort -n | tail -1)
    execs=$(( execs + ${n:-0} ))
    (( ${c:-0} > cov )) && cov=${c:-0}
    if [ "$(cat "$work/$name.$w.rc")" != 0 ]; then
      crashed=1
      echo "run_fuzz: $name FAILED; the end of its report:"
      grep -v '^#[0-9]' "$log" | tail -40
    fi
  done
  total=$(( total + execs ))
  printf 'run_fuzz: %-8s %9d runs %7d/s  cov %5d  corpus %5d\n' "$name" "$execs" \
    $(( execs / seconds )) "$cov" "$(ls "$work/$name" | wc -l)"
  (( crashed )) && failed=1

  if [ "${FUZZ_KEEP:-0}" = 1 ] && (( ! crashed )); then
    merged="$work/$name.merged"
    mkdir -p "$merged" "$here/corpus/$name"
    find "$work/$name" -type f -size +"${keep_lens[$i]}"c -delete
    if "$build/fuzz_$name" -merge=1 -max_len="${max_lens[$i]}" "$merged" "$work/$name" \
         >"$work/$name.merge.log" 2>&1; then
      rm -f "$here/corpus/$name"/*
      cp "$merged"/* "$here/corpus/$name/" 2>/dev/null
      echo "run_fuzz: $name corpus kept: $(ls "$merged" | wc -l) inputs, $(du -sk "$merged" | cut -f1) KiB"
    else
      echo "run_fuzz: $name: merging its corpus failed" >&2
      tail -5 "$work/$name.merge.log" >&2
      failed=1
    fi
  fi
done
echo "run_fuzz: $total runs in all"

if (( failed )); then
  echo "run_fuzz: FAILED; failing inputs in $artifacts" >&2
  exit 1
fi
echo "run_fuzz: no crash in $seconds s"
