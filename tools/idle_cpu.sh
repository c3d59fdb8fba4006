#!/usr/bin/env bash
# idle_cpu.sh [BUILD_DIR]: what an idle editor costs, next to the cheapest Allegro program.
#
# Starts BUILD_DIR/brimox on a demo image and BUILD_DIR/bare_allegro (tools/bare_allegro.cpp:
# Allegro with keyboard, timer and mouse, the 320x240 8-bit mode and a rest(5) loop; scaled as the
# editor is when IDLE_SCALE gives a number) side by side, each on a private Xvfb, lets both sit
# idle, and compares the processor time they used (utime + stime of /proc/PID/stat) over the same
# 5 seconds, after 1 second to settle, and their peak resident memory (VmHWM of /proc/PID/status).
# Also prints how long the editor takes from launch to its window and to its first full frame (the
# window showing many colours: the frames alone have a few, a screen of tiles many more). Both
# programs are ended by their PID afterwards. It looks at no particular place of the display, so
# it holds whatever the window's size.
# Exits 1 when the editor costs more than 1.6 times the bare program, 2 when it cannot measure.
# The last line sums up the figures for tools/bench.sh.
#
# A measurement tool, not a test: run it by hand (it takes about 8 seconds).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
for tool in brimox make_demo bare_allegro; do
  if [ ! -x "$build/$tool" ]; then
    echo "idle_cpu: $build/$tool not found (build first)" >&2
    exit 2
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/brimox-idle-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

mkdir "$tmp/work" "$tmp/log-editor" "$tmp/log-bare"
"$build/make_demo" "$tmp/work/megaman2.nes" >/dev/null

python3 - "$here/tests/e2e" "$build" "$tmp" <<'PY'
import os
import sys
import time

sys.path.insert(0, sys.argv[1])
import e2e_lib as L

build, tmp = sys.argv[2], sys.argv[3]
SETTLE, IDLE, LIMIT = 1.0, 5.0, 1.6
TICK = os.sysconf("SC_CLK_TCK")
PICTURE_COLOURS = 8   # distinct colours of a full frame at the least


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


def peak_rss_kib(pid):
    """VmHWM of /proc/PID/status: the most resident memory the process has had, in KiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise L.E2EError("no VmHWM in /proc/%d/status" % pid)


def program_window(x, prog, what):
    """The largest viewable window on the program's own X server, whatever its size."""
    def look():
        if not prog.running():
            raise L.E2EError("%s ended (status %s) before its window appeared"
                             % (prog.binary, prog.proc.returncode))
        wins = x.viewable_windows()
        return max(wins, key=lambda w: w[3] * w[4]) if wins else None
    return L.wait_until(look, what=what)


def shows_a_picture(x, window):
    shot = L.parse_xwd(x.run("xwd", "-id", window[0], "-silent"))
    return len(shot.colours()) >= PICTURE_COLOURS


# Room for a scaled window of either program.
x_editor, x_bare = L.XServer(size="1920x1440x24"), L.XServer(size="1920x1440x24")
editor = bare = None
status = 2
try:
    x_editor.start()
    x_bare.start()

    # Like for like with the bare program: both at scale 1 unless IDLE_SCALE says otherwise (a
    # number, which both take, or auto, the largest window of the editor that fits this 1920x1440
    # desktop beside the bare 320x240 one).
    scale = os.environ.get("IDLE_SCALE", "1")
    print("editor window scale: %s" % scale)
    brimox = os.path.join(build, "brimox")
    editor = L.Editor(x_editor, brimox, os.path.join(tmp, "work"), os.path.join(tmp, "log-editor"),
                      argv=[brimox, "--scale", scale])
    editor.start()
    window = program_window(x_editor, editor, "the editor's window")
    to_window = time.monotonic() - editor.started
    L.wait_until(lambda: shows_a_picture(x_editor, window), what="the editor's first frame")
    to_frame = time.monotonic() - editor.started
    x_editor.run("xdotool", "mousemove", "1919", "1439", check=False)   # the pointer still, off the window

    bare_allegro = os.path.join(build, "bare_allegro")
    bare = L.Editor(x_bare, bare_allegro, tmp, os.path.join(tmp, "log-bare"),
                    argv=[bare_allegro] + ([scale] if scale.isdigit() else []))
    bare.start()
    program_window(x_bare, bare, "the bare program's window")

    time.sleep(SETTLE)
    pids = (editor.proc.pid, bare.proc.pid)
    t0 = [cpu_ticks(p) for p in pids]
    n0 = [cpu_ns(p) for p in pids]
    time.sleep(IDLE)
    t1 = [cpu_ticks(p) for p in pids]
    n1 = [cpu_ns(p) for p in pids]
    rss = [peak_rss_kib(p) for p in pids]
    for prog in (editor, bare):
        if not prog.running():
            raise L.E2EError("%s ended during the measurement" % prog.binary)

    ticks = [b - a for a, b in zip(t0, t1)]
    ns = [b - a for a, b in zip(n0, n1)]
    print("start-up: window visible after %.3f s, first frame after %.3f s" % (to_window, to_frame))
    for name, tk, n, kib in zip(("brimox", "bare Allegro"), ticks, ns, rss):
        print("%-13s %4d ticks = %6.3f s CPU in %.0f s idle (%.2f %%); threads on CPU %.4f s; peak RSS %.1f MiB"
              % (name + ":", tk, tk / TICK, IDLE, 100.0 * tk / TICK / IDLE, n / 1e9, kib / 1024.0))
    ratio = ticks[0] / max(ticks[1], 1)
    fine = ns[0] / ns[1] if ns[1] else float("inf")
    rss_ratio = rss[0] / rss[1]
    print("ratio brimox / bare: %.2f (utime+stime), %.2f (schedstat); limit %.1f; peak RSS %.2f"
          % (ratio, fine, LIMIT, rss_ratio))
    status = 1 if ratio > LIMIT else 0
    print("idle_cpu: %s" % ("OK" if status == 0 else "FAILED: the idle editor costs too much"))
    print("measured: cpu_ratio=%.3f cpu_ratio_ticks=%.3f rss_ratio=%.3f rss_kib=%d bare_rss_kib=%d "
          "to_window=%.3f to_frame=%.3f" % (fine, ratio, rss_ratio, rss[0], rss[1], to_window, to_frame))
except L.E2EError as e:
    print("idle_cpu: cannot measure: %s" % e)
    status = 2
finally:
    # Neither program needs a key to end: the bare one's window never has the focus, so both are
    # stopped by their PID, and the measured status stands.
    for prog in (editor, bare):
        if prog is not None:
            prog.stop()
    x_editor.stop()
    x_bare.stop()
sys.exit(status)
PY
