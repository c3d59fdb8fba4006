#!/usr/bin/env python3
"""How often brimox.exe fails to start or to end under Wine on a busy machine.

    python3 tools/wine_starts.py [--windows-build build-windows] [--starts 60] [--parallel 7]
                                 [--timeout 30] [--keep-hung]

Starts brimox.exe STARTS times, PARALLEL at a time, each on an Xvfb of its own and in a folder of
its own with the demo image. Each of the PARALLEL places has a Wine prefix of its own (made under
a temporary folder, about 0.7 GB each): editors in one prefix share one Windows desktop, where
only one window at a time is in front and gets the keys.

A start has hung when level 0 is not on its window within TIMEOUT seconds. An end has hung when
the editor still runs TIMEOUT seconds after Escape; it was ended by its guard when it took 4.5 s
or more (the editor ends itself 5 s into an end that hangs). Nothing is tried twice. Prints what
was not "ok" as it comes, then the counts; exits 1 unless every start was ok.

A measuring tool: the test command does not run it. Needs tools/setup_windows.sh's build.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "windows"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import e2e_lib as L  # noqa: E402
import wine_tests as W  # noqa: E402


def run_one(ed, timeout):
    """Starts the editor, waits for level 0, presses Escape and waits for the end."""
    ed.start()
    try:
        ed.wait_ready(timeout)
    except L.E2EError:
        if ed.running():
            return "start hung"
        said = [l for l in ed.stderr().decode(errors="replace").splitlines() if l.startswith("brimox:")]
        return "ended with status %s: %s" % (ed.proc.returncode, said[-1] if said else "")
    ed.key("Escape")
    pressed = time.monotonic()
    try:
        ed.wait_exit(timeout)
        # The editor ends itself 5 s into an end that hangs.
        return "ok" if time.monotonic() - pressed < 4.5 else "ended by its guard"
    except L.E2EError:
        pass
    ed.key("Escape")   # a lost key, or an end that hangs?
    try:
        ed.wait_exit(10)
        return "ended on a second Escape"
    except L.E2EError:
        return "end hung"


def one_start(n, exe, prefix, root, image, timeout, keep_hung):
    """Returns "ok", "ended by its guard", "start hung", "ended on a second Escape", "end hung" or
    why it ended at the start. With keep_hung, an editor that hangs is left running, on its X server."""
    folder, log = W.image_folder(root, "start-%03d" % n, W.ROM, image)
    x = L.XServer(size="1024x768x24").start()
    ed = W.WineEditor(x, prefix, exe, folder, log, argv=["wine", exe, "--scale", "1"])
    result = None
    try:
        result = run_one(ed, timeout)
        return result
    finally:
        if keep_hung and result in ("start hung", "end hung"):
            print("%s: pid %d, DISPLAY=%s WINEPREFIX=%s" % (result, ed.proc.pid, x.display, prefix), flush=True)
        else:
            ed.stop()
            x.stop()


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--windows-build", default=os.path.join(here, "build-windows"))
    ap.add_argument("--starts", type=int, default=60)
    ap.add_argument("--parallel", type=int, default=7)
    ap.add_argument("--timeout", type=float, default=30.0)
    ap.add_argument("--keep-hung", action="store_true",
                    help="leave the editors that hang running, and their Wine prefixes, for a debugger")
    args = ap.parse_args()
    win = os.path.abspath(args.windows_build)
    exe = os.path.join(win, "brimox.exe")
    root = L.TempRoot(prefix="brimox-wine-starts-")
    prefixes = [os.path.join(root.path, "prefix-%d" % n) for n in range(args.parallel)]
    counts = {}
    try:
        with concurrent.futures.ThreadPoolExecutor(args.parallel) as pool:
            list(pool.map(W.prepare_prefix, prefixes))
        demo = os.path.join(root.path, "demo.nes")
        subprocess.run(["wine", os.path.join(win, "make_demo.exe"), demo], env=W.wine_env(prefixes[0]),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True, timeout=60)
        image = L.read_bytes(demo)
        began = time.monotonic()
        next_start = iter(range(args.starts))
        lock = threading.Lock()

        def slot(prefix):
            while True:
                with lock:
                    n = next(next_start, None)
                if n is None:
                    return
                result = one_start(n, exe, prefix, root, image, args.timeout, args.keep_hung)
                with lock:
                    counts[result] = counts.get(result, 0) + 1
                    if result != "ok":
                        print(result, flush=True)
        with concurrent.futures.ThreadPoolExecutor(args.parallel) as pool:
            list(pool.map(slot, prefixes))
        print("%d starts, %d at a time, in %.0f s: %s" % (
            args.starts, args.parallel, time.monotonic() - began,
            ", ".join("%s %d" % (k, v) for k, v in sorted(counts.items()))))
        return 0 if counts.get("ok", 0) == args.starts else 1
    finally:
        if args.keep_hung and any(k.endswith("hung") for k in counts):
            print("kept: %s" % root.path)
        else:
            for prefix in prefixes:
                W.stop_wineserver(prefix)
            root.cleanup()


if __name__ == "__main__":
    sys.exit(main())
