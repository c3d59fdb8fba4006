#!/usr/bin/env bash
# Sets up, builds and runs every test of brimox: the behaviour suite, the save tests that need
# users and signals, the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz
# targets for a bounded time, the Windows build under Wine, and the end-to-end tests of the real
# editor under Xvfb; the fuzzing runs beside the end-to-end tests, on the cores they leave. Exits non-zero when anything fails.
#
#   FUZZ_SECONDS=N bash tools/test.sh    each fuzz target's run time (default: about a minute in all)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
failed=()

step() {   # step NAME COMMAND...: runs a step, remembers a failure and goes on
  local name=$1; shift
  echo "== $name"
  local start=$SECONDS
  if ! "$@"; then
    echo "== $name: FAILED"
    failed+=("$name")
  fi
  echo "== $name: $(( SECONDS - start )) s"
}

# beside NAME COMMAND...: starts a step in the background, its output kept until beside_end
# prints it and remembers a failure. One such step at a time.
beside() {
  beside_name=$1; shift
  beside_log=$(mktemp)
  echo "== $beside_name: started beside the next steps"
  "$@" >"$beside_log" 2>&1 &
  beside_pid=$!
  beside_start=$SECONDS
}
beside_end() {
  echo "== $beside_name"
  wait "$beside_pid"
  local rc=$?
  echo "== $beside_name: ended $(( SECONDS - beside_start )) s after it started"
  cat "$beside_log"
  rm -f "$beside_log"
  if [ "$rc" -ne 0 ]; then
    echo "== $beside_name: FAILED"
    failed+=("$beside_name")
  fi
}

echo "== setup"
bash "$here/tools/setup.sh" test || { echo "== setup: FAILED"; exit 1; }
echo "== setup: $SECONDS s"

step "behaviour tests" ctest --test-dir "$here/build" -j "$jobs" --output-on-failure

step "install test" bash "$here/tests/install/run_install_test.sh" "$here/build"

# The saves that need processes of their own: other users, signals, a slowed or failing fsync.
step "save tests with users and signals" python3 "$here/tests/save/run_save_tests.py" --build "$here/build"

# The Windows build under Wine, against this build's files.
step "Windows build and tests under Wine" bash "$here/tools/test_windows.sh" "$here/build"

sanitized() {
  cmake -S "$here" -B "$here/build-asan" -DBRIMOX_SANITIZE=ON -DBRIMOX_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=Debug >/dev/null &&
  cmake --build "$here/build-asan" -j "$jobs" --target brimox_tests brimox fuzz_replays &&
  ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$here/build-asan" -j "$jobs" --output-on-failure
}
step "behaviour tests under ASan/UBSan" sanitized

# Niced, and one core fewer: the end-to-end tests beside it time the editor's start-up and answers.
fuzz() {
  local fuzz_jobs=$(( jobs > 1 ? jobs - 1 : 1 ))
  CXX=clang++ cmake -S "$here" -B "$here/build-fuzz" -DBRIMOX_FUZZ=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
  nice -n 10 cmake --build "$here/build-fuzz" -j "$fuzz_jobs" &&
  FUZZ_JOBS=$fuzz_jobs nice -n 10 bash "$here/tests/fuzz/run_fuzz.sh" "$here/build-fuzz"
}
beside "fuzzing under ASan/UBSan" fuzz

# The whole suite with the window at scale 2, then again at scale 1;
# the tests mostly wait for the editor, so on a machine with room a few run side by side, each on an
# X server of its own.
e2e_jobs=$(( jobs >= 8 ? 4 : 1 ))
step "end-to-end tests under Xvfb at scale 2" python3 "$here/tests/e2e/run_e2e.py" --build "$here/build" \
  --asan-build "$here/build-asan" --scale 2 --jobs "$e2e_jobs"
step "end-to-end tests under Xvfb at scale 1" python3 "$here/tests/e2e/run_e2e.py" --build "$here/build" \
  --scale 1 --jobs "$e2e_jobs"

beside_end

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "test: FAILED: ${failed[*]}"
  exit 1
fi
echo "test: all steps passed"
