#!/usr/bin/env bash
# bench.sh [--patches] [BUILD_DIR]: the editor's speed and cost figures in one table.
#
# Runs BUILD_DIR/brimox_bench once (the screen renderer by every path, the per-pixel reference, a
# 64 KiB memcpy into the same bitmap, the portable path with its colour table rebuilt, a level
# load; 3 repetitions each, medians of the processor time) and tools/idle_cpu.sh (idle processor
# time and peak memory next to a bare Allegro program, the time from launch to the first frame),
# then prints each figure as a ratio with its goal. It first builds what it measures, with what
# that needs installed when missing (tools/setup.sh bench): the benchmarks on, in RelWithDebInfo
# (the figures of a Debug or sanitizer build say little), whatever the build had before (after
# `setup.sh run` neither tests nor benchmarks). It takes about a minute.
# Exits 2 when a measurement could not be made, otherwise 0, whether the goals are met or not.
#
# bench.sh --patches [BUILD_DIR]: the patch corpus alone (bench/bench_patch.cpp), one row per case:
# the BPS patch's size beside the reference patcher's figure and the IPS patch's, the time to make
# it (median of 3) and the memory that takes. A few seconds.
set -euo pipefail
patches=0
if [ "${1:-}" = --patches ]; then
  patches=1
  shift
fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
bash "$here/tools/setup.sh" bench "$build" >&2 || exit 2
build=$(cd "$build" && pwd)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/brimox-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

if (( patches )); then
  "$build/brimox_bench" --benchmark_filter='^bm_patch_create_bps/' --benchmark_repetitions=3 \
    --benchmark_format=json --benchmark_out="$tmp/patch.json" --benchmark_out_format=json >/dev/null
  python3 - "$tmp/patch.json" <<'PY'
import json
import sys

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]
cases = {}   # case number: label, counters, times in ms
for r in runs:
    if r.get("run_type") != "iteration":
        continue
    if r.get("error_occurred"):
        print("bench: %s: %s" % (r["name"], r.get("error_message", "skipped")), file=sys.stderr)
        sys.exit(2)
    c = cases.setdefault(int(r["run_name"].split("/")[1]), {"label": r.get("label", ""), "ms": []})
    c["ms"].append(r["cpu_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[r["time_unit"]])
    c.update({k: r[k] for k in ("bps", "ips", "reference", "peak_MiB")})
print("| case | BPS bytes | reference | IPS bytes | time | peak memory |")
print("|---|---|---|---|---|---|")
for n in sorted(cases):
    c = cases[n]
    ms = sorted(c["ms"])[len(c["ms"]) // 2]
    ref = "%d" % c["reference"] if c["reference"] else ""
    peak = "%.1f MiB" % c["peak_MiB"] if c["peak_MiB"] >= 0 else "n/a"
    print("| %s | %d | %s | %d | %.2f ms | %s |" % (c["label"], c["bps"], ref, c["ips"], ms, peak))
PY
  exit
fi

echo "bench: running $build/brimox_bench ..." >&2
"$build/brimox_bench" \
  --benchmark_filter='^bm_(render_screen|render_path/.*|render_portable_cold|memcpy_screen|reference_line_pointer|load_level/-1)$' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$tmp/bench.json" --benchmark_out_format=json >/dev/null

echo "bench: running tools/idle_cpu.sh ..." >&2
idle_status=0
bash "$here/tools/idle_cpu.sh" "$build" >"$tmp/idle.txt" 2>&1 || idle_status=$?
[ "$idle_status" -ne 2 ] || sed 's/^/bench: idle_cpu: /' "$tmp/idle.txt" >&2

python3 - "$tmp/bench.json" "$tmp/idle.txt" <<'PY'
import json
import re
import sys

FRAME_US = 1e6 / 60   # one frame at 60 Hz

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]
with open(sys.argv[2]) as f:
    idle_text = f.read()

TO_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
times, skipped = {}, {}
for r in runs:
    name = r.get("run_name", r["name"])
    if r.get("error_occurred"):
        skipped[name] = r.get("error_message", "skipped")
    elif r.get("aggregate_name", "median") == "median":
        times[name] = r["cpu_time"] * TO_US[r.get("time_unit", "ns")]

m = re.search(r"^measured: (.*)$", idle_text, re.M)
idle = {k: float(v) for k, v in (kv.split("=") for kv in m.group(1).split())} if m else {}

rows = []   # figure, ratio, what it is made of, goal


def us(v):
    return "%.1f ms" % (v / 1e3) if v >= 1e3 else "%.2f us" % v


def time_ratio(figure, a, b, goal, note=""):
    if a in times and b in times:
        ta, tb = times[a], times[b]
        made = "%s / %s%s" % (us(ta), us(tb), note % (tb / ta) if note else "")
        rows.append((figure, "%.3f" % (ta / tb), made, goal))
    else:
        why = skipped.get(a) or skipped.get(b) or "not measured"
        rows.append((figure, "n/a", why, goal))


REF, COPY = "bm_reference_line_pointer", "bm_memcpy_screen"
time_ratio("render_screen / reference", "bm_render_screen", REF, "<= 0.1", " (%.1fx faster)")
for path in ("portable", "avx2"):
    time_ratio("  %s path / reference" % path, "bm_render_path/" + path, REF, "", " (%.1fx faster)")
time_ratio("  portable, table rebuilt / reference", "bm_render_portable_cold", REF, "", " (%.1fx faster)")
time_ratio("render_screen / memcpy", "bm_render_screen", COPY, "<= 5")
for path in ("portable", "avx2"):
    time_ratio("  %s path / memcpy" % path, "bm_render_path/" + path, COPY, "")
if "bm_load_level/-1" in times:
    t = times["bm_load_level/-1"]
    rows.append(("load_level / 60 Hz frame", "%.4f" % (t / FRAME_US), "%s / %s" % (us(t), us(FRAME_US)), "< 1"))
else:
    rows.append(("load_level / 60 Hz frame", "n/a", "not measured", "< 1"))
if idle:
    rows.append(("idle CPU / bare Allegro", "%.2f" % idle["cpu_ratio"],
                 "threads' time on CPU; utime+stime %.2f" % idle["cpu_ratio_ticks"], "<= 1.6"))
    rows.append(("peak RSS / bare Allegro", "%.2f" % idle["rss_ratio"],
                 "%.1f MiB / %.1f MiB" % (idle["rss_kib"] / 1024, idle["bare_rss_kib"] / 1024), ""))
    rows.append(("exec -> first frame (s)", "%.3f" % idle["to_frame"],
                 "window after %.3f s" % idle["to_window"], ""))
else:
    for figure in ("idle CPU / bare Allegro", "peak RSS / bare Allegro", "exec -> first frame (s)"):
        rows.append((figure, "n/a", "idle_cpu.sh could not measure", ""))

header = ("figure", "ratio", "measured", "goal")
widths = [max(len(r[i]) for r in rows + [header]) for i in range(4)]
for r in [header] + rows:
    print("  ".join(r[i].ljust(widths[i]) if i != 1 else r[i].rjust(widths[i]) for i in range(4)).rstrip())
sys.exit(0 if idle and "bm_render_screen" in times else 2)
PY
