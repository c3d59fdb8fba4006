#!/usr/bin/env bash
# idle_cpu.sh [BUILD_DIR]: what an idle editor costs, next to the cheapest Allegro program.
#
# Builds tools/bare_allegro.cpp (Allegro with keyboard, timer and mouse, the 320x240 8-bit mode and
# a rest(5) loop) into a temporary folder, starts build/brimox on a demo image and the bare program
# side by side, each on a private Xvfb, lets both sit idle, and compares the processor time they
# used (utime + stime of /proc/PID/stat) over the same 5 seconds, after 1 second to settle.
# Also prints how long the editor takes from launch to its window and to its first full frame.
# Exits 1 when the editor costs more than 1.6 times the bare program, 2 when it cannot measure.
#
# A measurement tool, not a test: run it by hand (it takes about 8 seconds).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
for tool in brimox make_demo; do
  if [ ! -x "$build/$tool" ]; then
    echo "idle_cpu: $build/$tool not found (build first)" >&2
    exit 2
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/brimox-idle-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

allegro_flags=$(pkg-config --cflags --libs allegro 2>/dev/null || allegro-config --libs 2>/dev/null || echo -lalleg)
# shellcheck disable=SC2086
g++ -O2 -o "$tmp/bare_allegro" "$here/tools/bare_allegro.cpp" $allegro_flags
mkdir "$tmp/work" "$tmp/log-editor" "$tmp/log-bare"
"$build/make_demo" "$tmp/work/megaman2.nes" >/dev/null

python3 - "$here/tests/e2e" "$build/brimox" "$tmp" <<'PY'
import os
import sys
import time

sys.path.insert(0, sys.argv[1])
import e2e_lib as L

editor_bin, tmp = sys.argv[2], sys.argv[3]
SETTLE, IDLE, LIMIT = 1.0, 5.0, 1.6
TICK = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    """utime + stime of the whole process, in clock ticks."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])   # fields 14 and 15 of stat(5)


def cpu_ns(pid):
    """Time on the processor of every thread, in nanoseconds (finer than the ticks above)."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


x_editor, x_bare = L.XServer(), L.XServer()
editor = bare = None
status = 2
try:
    x_editor.start()
    x_bare.start()

    editor = L.Editor(x_editor, editor_bin, os.path.join(tmp, "work"), os.path.join(tmp, "log-editor"))
    editor.start()
    editor.find_window()
    to_window = time.monotonic() - editor.started
    L.wait_until(lambda: L.numbers_drawn(editor.screenshot()), what="the editor's first frame")
    to_frame = time.monotonic() - editor.started
    editor.park_pointer()

    bare_bin = os.path.join(tmp, "bare_allegro")
    bare = L.Editor(x_bare, bare_bin, tmp, os.path.join(tmp, "log-bare"))
    bare.start()
    bare.find_window()

    time.sleep(SETTLE)
    pids = (editor.proc.pid, bare.proc.pid)
    t0 = [cpu_ticks(p) for p in pids]
    n0 = [cpu_ns(p) for p in pids]
    time.sleep(IDLE)
    t1 = [cpu_ticks(p) for p in pids]
    n1 = [cpu_ns(p) for p in pids]
    for ed in (editor, bare):
        if not ed.running():
            raise L.E2EError("%s ended during the measurement" % ed.binary)

    ticks = [b - a for a, b in zip(t0, t1)]
    ns = [b - a for a, b in zip(n0, n1)]
    print("start-up: window visible after %.3f s, first frame (level 0 drawn) after %.3f s"
          % (to_window, to_frame))
    for name, tk, n in zip(("brimox", "bare Allegro"), ticks, ns):
        print("%-13s %4d ticks = %6.3f s CPU in %.0f s idle (%.2f %%); threads on CPU %.4f s"
              % (name + ":", tk, tk / TICK, IDLE, 100.0 * tk / TICK / IDLE, n / 1e9))
    ratio = ticks[0] / max(ticks[1], 1)
    fine = ns[0] / ns[1] if ns[1] else float("inf")
    print("ratio brimox / bare: %.2f (utime+stime), %.2f (schedstat); limit %.1f" % (ratio, fine, LIMIT))
    status = 1 if ratio > LIMIT else 0
    print("idle_cpu: %s" % ("OK" if status == 0 else "FAILED: the idle editor costs too much"))

    for ed in (editor, bare):
        ed.key("Escape")
        ed.wait_exit()
except L.E2EError as e:
    print("idle_cpu: cannot measure: %s" % e)
    status = 2
finally:
    for ed in (editor, bare):
        if ed is not None:
            ed.stop()
    x_editor.stop()
    x_bare.stop()
sys.exit(status)
PY
