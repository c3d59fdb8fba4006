#!/usr/bin/env python3
"""How fast the editor answers: key press to changed pixels, and launch to the first frame.

    python3 tools/latency.py [--build DIR] [--binary PATH] [--scale K|none] [--windowed-rc]
                             [--presses N] [--rounds N] [--starts N] [--idle-runs N] [--display N]

A measurement tool, run by hand (not by the test command). On a private Xvfb, on the demo image,
each figure beside the same for BUILD/bare_allegro (tools/bare_allegro.cpp), the cheapest Allegro
program of the same window, which draws rectangles where the editor has its level and screen
numbers, in their colours, and answers each key by drawing the level's in the other colour:

- key latency: N rounds (default 3) of N presses each (default 40), the editor's and the bare
  program's in turn. The editor's presses alternate F2 and F1 (next and previous level, each
  redrawing the whole display). Before each press a random pause of 0-20 ms, so that the presses
  fall anywhere in the programs' ticks; then the time from the XTEST key press to the first capture
  of the level number's rectangle whose pixels differ from the capture before the press. Only that
  band is captured (XGetImage in this process, well under a millisecond at any scale), so the figure
  is the program's answer plus at most one small capture;
- first frame: the time from spawning the program until a capture shows level 0 drawn (its level
  and screen numbers, drawn last), over a few starts (default 5), alternating with the bare
  program's starts;
- idle CPU and peak RSS: tools/idle_cpu.sh at the same scale, run a few times (default 3; 0 skips
  it) on the build folder of the measured binary.

Prints the median and the worst of each, and the ratios editor / bare. --binary measures another
build of the editor (an older one: --scale none leaves the option out, --windowed-rc gives it a
HOME whose .allegrorc picks Allegro's windowed X driver, as the end-to-end tests did before the
program chose it itself). Keys and captures go through libX11 and libXtst with ctypes; nothing
else beyond Python is needed.
"""

import argparse
import array
import ctypes
import ctypes.util
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import e2e_lib as L  # noqa: E402

ROM = "megaman2.nes"


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Display:
    """One connection to the X server: captures of a rectangle of the root window and XTEST keys."""

    def __init__(self, name):
        self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        self.xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst"))
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = x.XOpenDisplay(name.encode())
        if not self.dpy:
            raise L.E2EError("cannot open display %s" % name)
        self.root = x.XDefaultRootWindow(self.dpy)

    def capture(self, w, h, x=0, y=0):
        """The pixels of the root window's rectangle (x, y, w, h) as bytes (32 bits a pixel)."""
        img = self.x.XGetImage(self.dpy, self.root, x, y, w, h, 0xFFFFFFFF, 2)   # ZPixmap
        if not img:
            raise L.E2EError("XGetImage failed")
        data = ctypes.string_at(img.contents.data, img.contents.bytes_per_line * h)
        self.x.XFree(img.contents.data)
        self.x.XFree(img)
        return data

    def key(self, name, down):
        code = self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1 if down else 0, 0)
        self.x.XFlush(self.dpy)

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def as_image(data, w, h, k):
    """A capture as the 320x240 picture it shows (pixels 0xRRGGBB, 32-bit little-endian words)."""
    pixels = array.array("I")
    pixels.frombytes(data[:w * h * 4])
    if sys.byteorder != "little":
        pixels.byteswap()
    shot = L.Image(w, h, [p & 0xFFFFFF for p in pixels])
    return L.downscale(shot, k)[0]


def wait_change(disp, before, rect, timeout=L.WAIT):
    """Captures the rectangle (x, y, w, h) until it differs from `before`; returns the time of that
    capture."""
    x, y, w, h = rect
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if disp.capture(w, h, x, y) != before:
            return time.monotonic()
    raise L.E2EError("the display did not change within %.0f s" % timeout)


def wait_still(disp, rect, quiet=0.05):
    """Captures the rectangle until nothing has changed in it for `quiet` seconds; returns the last
    capture."""
    x, y, w, h = rect
    last = disp.capture(w, h, x, y)
    since = time.monotonic()
    while time.monotonic() - since < quiet:
        data = disp.capture(w, h, x, y)
        if data != last:
            last, since = data, time.monotonic()
    return last


def start(args, xserver, work, log, env, bare=False):
    if bare:
        binary = os.path.join(os.path.abspath(args.build), "bare_allegro")
        return L.Editor(xserver, binary, work, log, argv=[binary, str(args.k)], env=env, scale=args.k).start()
    argv = [args.binary] + ([] if args.scale == "none" else ["--scale", args.scale])
    return L.Editor(xserver, args.binary, work, log, argv=argv, env=env, scale=args.k).start()


def band(k, rect):
    """The window pixels of display rectangle `rect` (x0, y0, x1, y1) at scale k: (x, y, w, h)."""
    x0, y0, x1, y1 = rect
    return x0 * k, y0 * k, (x1 - x0) * k, (y1 - y0) * k


def first_frame(args, xserver, disp, work, log, env, bare=False):
    """Seconds from spawning the editor until level 0 is on its window: until the level and screen
    numbers stand in their colours (only their rectangle is captured, so each look is quick)."""
    k = args.k
    x0, y0, x1, _ = L.LEVEL_TEXT
    _, sy0, _, sy1 = L.SCREEN_TEXT
    w, h = (x1 - x0) * k, (sy1 - y0) * k
    ed = start(args, xserver, work, log, env, bare)
    try:
        while True:
            if not ed.running():
                raise L.E2EError("the editor ended (status %s)" % ed.proc.returncode)
            shot = as_image(disp.capture(w, h, x0 * k, y0 * k), w, h, k)
            if L.nes_rgb(0x26) in shot.region(0, 0, x1 - x0, L.LEVEL_TEXT[3] - y0) and \
                    L.nes_rgb(0x2A) in shot.region(0, sy0 - y0, x1 - x0, sy1 - y0):
                return time.monotonic() - ed.started
            if time.monotonic() - ed.started > L.WAIT:
                raise L.E2EError("no first frame within %.0f s" % L.WAIT)
    finally:
        ed.key("Escape")
        try:
            ed.wait_exit()
        except L.E2EError:
            pass
        ed.stop()


def key_latencies(args, xserver, disp, work, log, env, bare=False):
    """Seconds from each key press to the first changed capture of the level number's band."""
    rect = band(args.k, L.LEVEL_TEXT)
    ed = start(args, xserver, work, log, env, bare)
    out = []
    try:
        if bare:
            ed.find_window()
            ed.focus()
        else:
            ed.wait_ready()
        if ed.window_origin() != (0, 0):
            raise L.E2EError("the window is not at the desktop's top-left corner")
        before = wait_still(disp, rect)
        for i in range(args.presses):
            name = "F2" if i % 2 == 0 else "F1"
            time.sleep(random.uniform(0, 0.02))
            t0 = time.monotonic()
            disp.key(name, True)
            out.append(wait_change(disp, before, rect) - t0)
            time.sleep(L.KEY_HOLD)
            disp.key(name, False)
            before = wait_still(disp, rect)
        ed.key("Escape")
        ed.wait_exit()
    finally:
        ed.stop()
    return out


def idle_figures(args):
    """tools/idle_cpu.sh's figures (cpu_ratio, rss_ratio, rss_kib, bare_rss_kib, ...) for the measured binary at
    its scale, or None when its build folder has no bare program to compare it with."""
    build = os.path.dirname(args.binary)
    tools = [os.path.join(build, t) for t in ("make_demo", "bare_allegro")]
    if args.scale == "none" or not all(os.access(t, os.X_OK) for t in tools):
        return None
    env = dict(os.environ, IDLE_SCALE=args.scale)
    run = subprocess.run(["bash", os.path.join(HERE, "idle_cpu.sh"), build], env=env, capture_output=True,
                         text=True, timeout=120)
    found = re.search(r"^measured: (.*)$", run.stdout, re.M)
    if run.returncode == 2 or not found:
        raise L.E2EError("idle_cpu.sh cannot measure: %s" % (run.stdout + run.stderr).strip()[-300:])
    return {k: float(v) for k, v in (pair.split("=") for pair in found.group(1).split())}


def summary(name, values):
    ms = sorted(1000 * v for v in values)
    return "%-34s median %7.2f ms, worst %7.2f ms, best %7.2f ms (%d)" % (
        name, statistics.median(ms), ms[-1], ms[0], len(ms))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1].strip())
    parser.add_argument("--build", default=os.path.join(REPO, "build"), help="has make_demo (and brimox)")
    parser.add_argument("--binary", default=None, help="the editor to measure (default: BUILD/brimox)")
    parser.add_argument("--scale", default="1", help="--scale value to pass, or none (default 1)")
    parser.add_argument("--windowed-rc", action="store_true",
                        help="a HOME whose .allegrorc picks the windowed X driver (for older builds)")
    parser.add_argument("--presses", type=int, default=40, help="key presses a round (default 40)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of presses of each program (default 3)")
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--idle-runs", type=int, default=3, help="runs of tools/idle_cpu.sh (default 3; 0: none)")
    parser.add_argument("--display", type=int, default=91, help="first X display number to try")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary or os.path.join(args.build, "brimox"))
    args.k = 1 if args.scale in ("none", "auto") else int(args.scale)

    scratch = tempfile.mkdtemp(prefix="brimox-latency-")
    work, log = os.path.join(scratch, "work"), os.path.join(scratch, "log")
    os.mkdir(work)
    os.mkdir(log)
    env = {}
    if args.windowed_rc:
        with open(os.path.join(scratch, ".allegrorc"), "w") as f:
            f.write("[graphics]\ngfx_card = XWIN\n")
        env["HOME"] = scratch
    xserver = L.XServer(first=args.display, size="1024x768x24")
    disp = None
    try:
        L.make_demo(os.path.abspath(args.build), os.path.join(work, ROM))
        xserver.start()
        disp = Display(xserver.display)
        # The two programs' starts alternate, so that a busy moment of the machine falls on both.
        frames, bare = [], []
        for _ in range(args.starts):
            frames.append(first_frame(args, xserver, disp, work, log, env))
            bare.append(first_frame(args, xserver, disp, work, log, env, bare=True))
        # Likewise the rounds of presses, and in each round the one that goes first.
        keys, bare_keys = [], []
        for r in range(args.rounds):
            for is_bare in ((False, True) if r % 2 == 0 else (True, False)):
                got = key_latencies(args, xserver, disp, work, log, env, bare=is_bare)
                (bare_keys if is_bare else keys).extend(got)
        idle = [idle_figures(args) for _ in range(args.idle_runs)]
        print("latency: %s at scale %s" % (args.binary, args.scale))
        print(summary("exec -> first frame of level 0", frames))
        print(summary("bare Allegro's first frame", bare))
        print("first frame ratio editor / bare (medians): %.2f" % (statistics.median(frames) / statistics.median(bare)))
        print(summary("key -> changed pixels (F2/F1)", keys))
        print(summary("bare Allegro's key -> pixels", bare_keys))
        print("key -> pixels ratio editor / bare (medians): %.2f"
              % (statistics.median(keys) / statistics.median(bare_keys)))
        if idle and idle[0] is not None:
            print("idle CPU ratio editor / bare (tools/idle_cpu.sh, median of %d): %.2f (runs: %s); "
                  "peak RSS %.2f (%.2f MiB against %.2f MiB)" % (
                      len(idle), statistics.median(f["cpu_ratio"] for f in idle),
                      " ".join("%.2f" % f["cpu_ratio"] for f in idle),
                      statistics.median(f["rss_ratio"] for f in idle),
                      statistics.median(f["rss_kib"] for f in idle) / 1024,
                      statistics.median(f["bare_rss_kib"] for f in idle) / 1024))
        elif idle:
            print("idle CPU: not measured (no make_demo and bare_allegro beside %s)" % args.binary)
    except (L.E2EError, OSError, subprocess.TimeoutExpired) as e:
        print("latency: cannot measure: %s" % e, file=sys.stderr)
        return 2
    finally:
        if disp is not None:
            disp.close()
        xserver.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
