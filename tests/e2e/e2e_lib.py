"""Pieces for driving the real brimox binary under a private X server.

Python standard library only. The pieces:

- XServer: an Xvfb on a free display number, with readiness taken from -displayfd;
- Editor: one run of build/brimox in a folder, stdin from /dev/null, output captured to files
  outside that folder, with helpers to find its window (320x240 times the scale it was given),
  send keys and take screenshots downscaled to the 320x240 display;
- Image and parse_xwd: the XWD files that `xwd -silent` writes, decoded to 0xRRGGBB pixels;
- NES_PALETTE and nes_rgb: the display palette the editor sets, as the X server shows it, for
  comparing screenshots with colours or with renders made in-process;
- the mouse: moving the pointer (which the program draws itself) and clicking, with waits for the
  display to change and to settle;
- the main display's model: the screen view as render_view renders it, with the object markers and
  the cursor frame over it, compared pixel by pixel with a screenshot;
- text: Allegro's own 8x8 font, taken from the library, to check that a text stands at a place (or to
  find it) in a screenshot, and the lines of the editor's messages;
- wait_until and small file helpers (snapshot of a folder, making images with make_demo).

Every wait is a poll with a bounded timeout, so that nothing hangs on a slow machine.
"""

import array
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROM_SIZE = 262160
WAIT = 10.0          # seconds, the bound of every wait for the program
KEY_HOLD = 0.1       # seconds between keydown and keyup: longer than any stall of a polling pass
CLICK_HOLD = 0.12    # seconds between mousedown and mouseup

BORDER = "+" + "-" * 63 + "+"
FAREWELL = b"\n\xfe Thanks for using brimox.\n\n"
PRESS_ANY_KEY = "Press any key..."

# The editor's display palette: entries 0-63, red, green, blue in 6-bit levels.
NES_PALETTE = [
    (32, 32, 32), (0, 15, 41), (0, 4, 44), (17, 0, 37), (40, 0, 23), (49, 0, 10), (46, 1, 0), (35, 5, 0),
    (23, 11, 0), (4, 17, 0), (1, 18, 0), (0, 17, 11), (0, 16, 25), (0, 0, 0), (1, 1, 1), (1, 1, 1),
    (49, 49, 49), (0, 29, 63), (8, 21, 63), (32, 13, 62), (58, 11, 45), (63, 10, 20), (63, 8, 0), (53, 12, 0),
    (49, 24, 0), (13, 32, 0), (1, 35, 0), (0, 34, 21), (0, 38, 51), (8, 8, 8), (2, 2, 2), (2, 2, 2),
    (63, 63, 63), (3, 53, 63), (26, 40, 63), (53, 32, 63), (63, 17, 60), (63, 24, 34), (63, 34, 12), (63, 39, 4),
    (62, 47, 8), (39, 56, 3), (10, 60, 13), (3, 60, 41), (1, 62, 63), (23, 23, 23), (3, 3, 3), (3, 3, 3),
    (63, 63, 63), (41, 63, 63), (44, 59, 63), (54, 42, 58), (63, 42, 62), (63, 42, 44), (63, 52, 44), (63, 59, 41),
    (63, 61, 39), (53, 58, 37), (41, 59, 43), (40, 60, 54), (38, 63, 63), (55, 55, 55), (4, 4, 4), (4, 4, 4),
]


def scale6(v):
    """A 6-bit palette level as an 8-bit one, the way Allegro widens its palette for a truecolour X
    server: the top bits repeated below (0 -> 0, 15 -> 60, 49 -> 199, 63 -> 255)."""
    return (v << 2) | (v >> 4)


def nes_rgb(colour):
    """The 0xRRGGBB that a drawing colour (an NES colour number, 0-63) shows as in a screenshot."""
    r, g, b = NES_PALETTE[colour] if colour < 64 else (0, 0, 0)
    return (scale6(r) << 16) | (scale6(g) << 8) | scale6(b)


class E2EError(Exception):
    pass


def wait_until(predicate, timeout=WAIT, interval=0.02, what="condition"):
    """Polls predicate() until it returns a true value, which is returned; raises E2EError after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise E2EError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


# ---- XWD screenshots ------------------------------------------------------------------------------

class Image:
    """A screenshot: width, height and pixels as 0xRRGGBB ints, row by row."""

    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels   # sequence of width*height ints

    def pixel(self, x, y):
        return self.pixels[y * self.width + x]

    def colours(self):
        return set(self.pixels)

    def region(self, x0, y0, x1, y1):
        """The pixels of x0 <= x < x1, y0 <= y < y1, row by row."""
        out = []
        for y in range(y0, y1):
            base = y * self.width
            out.extend(self.pixels[base + x0:base + x1])
        return out

    def same_as(self, other):
        return (self.width, self.height) == (other.width, other.height) and \
            list(self.pixels) == list(other.pixels)


def downscale(shot, k):
    """A screenshot of a window scaled by k as the 320x240 picture it shows: the top-left pixel of
    every k x k block. Returns (picture, uniform), uniform being True when every block holds one
    colour only (an integer scaling repeats each pixel k times across and each row k times down)."""
    if k == 1:
        return shot, True
    width, height = shot.width // k, shot.height // k
    pixels = shot.pixels
    out = []
    uniform = (width * k, height * k) == (shot.width, shot.height)
    for y in range(height):
        base = y * k * shot.width
        first = pixels[base:base + shot.width]
        picked = first[::k]
        out.extend(picked)
        if uniform:
            uniform = all(first[i::k] == picked for i in range(1, k)) and \
                all(pixels[base + j * shot.width:base + (j + 1) * shot.width] == first for j in range(1, k))
    return Image(width, height, out), uniform


def _mask_shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift, mask


def parse_xwd(data):
    """Decodes an XWD (version 7) file as written by xwd for a TrueColor or PseudoColor window."""
    if len(data) < 100:
        raise E2EError("XWD data too short (%d bytes)" % len(data))
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, _depth, width, height, _xoffset, byte_order,
     _bitmap_unit, _bit_order, _bitmap_pad, bpp, bytes_per_line, visual_class,
     red_mask, green_mask, blue_mask, _bits_per_rgb, _cmap_entries, ncolors,
     _ww, _wh, _wx, _wy, _bw) = fields
    if version != 7 or pixmap_format != 2:   # 2: ZPixmap
        raise E2EError("unsupported XWD file (version %d, format %d)" % (version, pixmap_format))
    colormap = {}
    pos = header_size
    for _ in range(ncolors):
        pix, r, g, b, _flags, _pad = struct.unpack(">IHHHBB", data[pos:pos + 12])
        colormap[pix] = ((r >> 8) << 16) | ((g >> 8) << 8) | (b >> 8)
        pos += 12
    raw = data[pos:pos + bytes_per_line * height]
    if len(raw) < bytes_per_line * height:
        raise E2EError("XWD image data truncated")

    if bpp == 32:
        code = next(c for c in "IL" if array.array(c).itemsize == 4)
        values = array.array(code)
        for y in range(height):
            row = array.array(code, raw[y * bytes_per_line:y * bytes_per_line + width * 4])
            if (byte_order == 0) != (sys.byteorder == "little"):
                row.byteswap()
            values.extend(row)
    elif bpp in (8, 16, 24):
        step = bpp // 8
        endian = "little" if byte_order == 0 else "big"
        view = memoryview(raw)
        values = [int.from_bytes(view[y * bytes_per_line + x * step:y * bytes_per_line + x * step + step], endian)
                  for y in range(height) for x in range(width)]
    else:
        raise E2EError("unsupported XWD pixel size %d" % bpp)

    if visual_class in (4, 5):   # TrueColor, DirectColor
        if (red_mask, green_mask, blue_mask) == (0xFF0000, 0xFF00, 0xFF):
            pixels = [v & 0xFFFFFF for v in values]
        else:
            chans = [_mask_shift(mask) for mask in (red_mask, green_mask, blue_mask)]
            pixels = []
            for v in values:
                rgb = 0
                for shift, m in chans:
                    rgb = (rgb << 8) | (((v >> shift) & m) * 255 // m if m else 0)
                pixels.append(rgb)
    else:                        # a colormapped visual: the colours come with the file
        pixels = [colormap.get(v, 0) for v in values]
    return Image(width, height, pixels)


# ---- The X server ------------------------------------------------------------------------------

class XServer:
    """A private Xvfb, on the first free display number from `first` upward."""

    def __init__(self, first=91, size="640x480x24"):
        self.first = first
        self.size = size
        self.proc = None
        self.display = None

    def start(self):
        for number in range(self.first, self.first + 60):
            if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            read_fd, write_fd = os.pipe()
            proc = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0", self.size, "-nolisten", "tcp",
                 "-displayfd", str(write_fd)],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                pass_fds=(write_fd,), start_new_session=True)
            os.close(write_fd)
            announced = self._read_announcement(read_fd, proc)
            os.close(read_fd)
            if announced is not None:
                self.proc = proc
                self.display = ":%d" % number
                # Answers as the editor will find it: a client's request through the socket.
                wait_until(lambda: self.run("xwininfo", "-root", check=False, timeout=WAIT).strip()
                           or proc.poll() is not None, what="the X server %s to answer" % self.display)
                if proc.poll() is None:
                    return self
                self.proc = None
            _stop_process(proc)   # lost a race for that number, or it could not start: try the next
        raise E2EError("no free X display number from :%d" % self.first)

    @staticmethod
    def _read_announcement(fd, proc):
        deadline = time.monotonic() + WAIT
        got = b""
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                chunk = os.read(fd, 64)
                if not chunk:
                    return None        # the server ended without announcing itself
                got += chunk
                if got.endswith(b"\n"):
                    return got.strip()
            elif proc.poll() is not None:
                return None
        return None

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = self.display
        env.pop("XAUTHORITY", None)
        return env

    def run(self, *args, check=True, timeout=WAIT):
        """Runs an X client (xdotool, xwd, xwininfo) against this server; returns its stdout bytes."""
        res = subprocess.run(list(args), env=self.env(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        if check and res.returncode != 0:
            raise E2EError("%s failed (%d): %s" % (args[0], res.returncode,
                                                   res.stderr.decode(errors="replace").strip()))
        return res.stdout

    def viewable_windows(self, width=None, height=None):
        """Viewable windows of the given size: list of (id, abs_x, abs_y, w, h)."""
        tree = self.run("xwininfo", "-root", "-tree", check=False).decode(errors="replace")
        found = []
        for m in re.finditer(r"^\s*(0x[0-9a-f]+) .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$",
                             tree, re.M):
            wid, w, h = m.group(1), int(m.group(2)), int(m.group(3))
            if (width is not None and w != width) or (height is not None and h != height):
                continue
            info = self.run("xwininfo", "-id", wid, check=False).decode(errors="replace")
            if "IsViewable" in info:
                found.append((wid, int(m.group(6)), int(m.group(7)), w, h))
        return found

    def stop(self):
        if self.proc is not None:
            _stop_process(self.proc)
            self.proc = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def _stop_process(proc, grace=3.0):
    """Ends one process that this harness started: SIGTERM, then SIGKILL after a grace time."""
    if proc.poll() is None:
        try:
            proc.send_signal(signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=grace)


# ---- One run of the editor ----------------------------------------------------------------------

class Editor:
    """build/brimox started in `folder` on `xserver`; stdout and stderr go to files in `logdir`.

    `scale` is the window scale k the editor was told (--scale k, which the caller puts in argv):
    the window is 320k x 240k, and the helpers speak in display pixels: a click at display (x, y)
    goes to window pixel (x*k + k/2, y*k + k/2), a screenshot is downscaled by k (see downscale;
    the last one's blocks were all uniform when last_uniform is True)."""

    WIDTH = 320
    HEIGHT = 240

    def __init__(self, xserver, binary, folder, logdir, argv=None, env=None, scale=1, root=None):
        self.x = xserver
        self.binary = binary
        self.folder = folder
        self.logdir = logdir
        self.argv = argv or [binary]
        self.root = root          # the TempRoot whose surroundings the editor gets (see TempRoot.env)
        self.extra_env = env or {}
        self.scale = scale
        self.proc = None
        self.window = None        # (id, abs_x, abs_y, w, h) of the 320k x 240k window
        self.last_uniform = True
        self.started = None
        self._out = None
        self._err = None
        self._restarts = 0

    def start(self):
        self._out = open(os.path.join(self.logdir, "stdout"), "wb")
        self._err = open(os.path.join(self.logdir, "stderr"), "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(self.argv, cwd=self.folder, env=self.env(),
                                     stdin=subprocess.DEVNULL, stdout=self._out, stderr=self._err,
                                     start_new_session=True)
        return self

    def env(self):
        """The editor's environment: its root's surroundings on this X server, and the test's own
        variables over them."""
        env = self.x.env(self.root.env() if self.root else None)
        env.update(self.extra_env)
        return env

    # -- output and exit --

    def stdout(self):
        with open(os.path.join(self.logdir, "stdout"), "rb") as f:
            return f.read()

    def stderr(self):
        with open(os.path.join(self.logdir, "stderr"), "rb") as f:
            return f.read()

    def wait_exit(self, timeout=WAIT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise E2EError("the editor did not exit within %.0f s" % timeout)

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        if self.proc is not None:
            # Keys a test may hold when it fails: the X server is the next test's.
            for k in ("Escape", "Return", "F5", "Insert", "F2", "a", "Shift_L", "Control_L", "Prior", "Next",
                      "F1", "Right", "Down", "Tab", "grave"):
                self.x.run("xdotool", "keyup", k, check=False)
            for b in ("1", "3"):
                self.x.run("xdotool", "mouseup", b, check=False)
            _stop_process(self.proc)
        for f in (self._out, self._err):
            if f:
                f.close()

    # -- the window --

    def restart_if_turned_away(self):
        """On a loaded machine a busy Xvfb now and then turns a new client away, and allegro_init
        fails. That is the test bed's fault, not the editor's: an editor that ended so, while its
        server runs, is started again (twice at most). Returns True when it was."""
        if (self.proc.returncode == 255 and self._restarts < 2 and self.x.proc is not None
                and self.x.proc.poll() is None
                and self.stdout().endswith(b"Error: unable to initialise Allegro.\n")):
            self._restarts += 1
            for f in (self._out, self._err):
                f.close()
            time.sleep(0.2)
            self.start()
            return True
        return False

    def find_window(self, timeout=WAIT):
        """Waits until a viewable 320k x 240k window exists (the editor's drawing area) and returns it."""
        def look():
            if not self.running():
                if self.restart_if_turned_away():
                    return None
                raise E2EError("the editor ended (status %s) before its window appeared; stdout: %r"
                               % (self.proc.returncode, self.stdout()[-300:]))
            wins = self.x.viewable_windows(self.WIDTH * self.scale, self.HEIGHT * self.scale)
            return wins[0] if wins else None
        self.window = wait_until(look, timeout, what="the editor's %dx%d window"
                                 % (self.WIDTH * self.scale, self.HEIGHT * self.scale))
        return self.window

    def wait_ready(self, timeout=WAIT):
        """Waits until the window is visible and the first level is on it (the level and screen
        numbers are drawn last, by the level load's redraw), then parks the mouse pointer.
        Returns a screenshot of the ready display."""
        self.find_window(timeout)
        self.focus()
        wait_until(self._level_drawn, timeout, what="the first level on the display")
        # After its start-up warp of the X pointer, Allegro drops the next few motions: the pointer
        # it draws can stay where an earlier move left it, close enough to the corner to pass for
        # parked while the X pointer is in the corner. The main display's corner is background, so
        # here the park must show the pointer in the corner alone.
        for attempt in range(5):
            shot = self.park_pointer()
            if self._pointer_alone_in_corner(shot):
                break
            self.move(self.WIDTH - 40, self.HEIGHT - 40, check=False)
            time.sleep(0.05)
        return shot

    def _pointer_alone_in_corner(self, shot):
        drawn = [(x, y) for y in range(self.HEIGHT - 24, self.HEIGHT) for x in range(self.WIDTH - 24, self.WIDTH)
                 if shot.pixel(x, y) != nes_rgb(0x0D)]
        return bool(drawn) and all(x >= self.WIDTH - 4 and y >= self.HEIGHT - 4 for x, y in drawn)

    def _level_drawn(self):
        if not self.running():
            raise E2EError("the editor ended (status %s) during start-up" % self.proc.returncode)
        shot = self.screenshot()
        return shot if numbers_drawn(shot) else None

    def park_pointer(self):
        """Moves the mouse pointer to the bottom-right corner of the drawing area, below the
        preview, where the display is background only, so that it never stands over anything a
        test looks at. The program draws the pointer itself: waits (briefly) until it shows in
        that corner. Returns the screenshot after it."""
        # A move to where the X pointer already is sends no motion, and the program may have put
        # its own pointer elsewhere meanwhile (it starts in the middle, and while it starts up
        # Allegro may still warp the X pointer after a move of ours): when the pointer does not
        # show in the corner, or the X pointer is not where it was sent, step away and back.
        corner = (self.WIDTH - 2, self.HEIGHT - 2)
        self.move(*corner, check=False)
        for attempt in range(3):
            try:
                shot = wait_until(self._pointer_parked, 1.0, what="the pointer in the corner")
                if self._pointer_at(*corner):
                    return shot
                raise E2EError("the X pointer moved away from the corner")
            except E2EError:
                self.move(self.WIDTH - 40, self.HEIGHT - 40, check=False)
                time.sleep(0.05)
                self.move(*corner, check=False)
        return self.screenshot()   # a pointer the X server draws does not show in screenshots

    def _pointer_at(self, x, y):
        """True when the X pointer stands in the block of display pixel (x, y)."""
        out = self.x.run("xdotool", "getmouselocation", check=False).decode(errors="replace")
        found = re.match(r"x:(-?\d+) y:(-?\d+)", out)
        if not found:
            return True   # cannot tell: trust the picture
        ax, ay = self.window_origin()
        k = self.scale
        return ((int(found.group(1)) - ax) // k, (int(found.group(2)) - ay) // k) == (x, y)

    def _pointer_parked(self):
        shot = self.screenshot()
        corner = set(shot.region(self.WIDTH - 8, self.HEIGHT - 8, self.WIDTH, self.HEIGHT))
        return shot if corner - {nes_rgb(0x0D)} else None

    def title(self):
        """The window's title (Allegro names the outer of its two windows), or "" when it has none."""
        for wid, *_ in self.x.viewable_windows(self.WIDTH * self.scale, self.HEIGHT * self.scale):
            name = self.x.run("xdotool", "getwindowname", wid, check=False).decode(errors="replace").strip()
            if name:
                return name
        return ""

    def focus(self):
        self.x.run("xdotool", "windowfocus", self.window[0], check=False)

    def window_shot(self):
        """The window as it is, 320k x 240k."""
        return parse_xwd(self.x.run("xwd", "-id", self.window[0], "-silent"))

    def screenshot(self):
        """The window downscaled to the 320x240 display."""
        shot, self.last_uniform = downscale(self.window_shot(), self.scale)
        return shot

    # -- the mouse --

    def move(self, x, y, check=True):
        """Moves the pointer to display pixel (x, y): the middle of its k x k block of the window."""
        k = self.scale
        self.move_window(x * k + k // 2, y * k + k // 2, check)

    def move_window(self, wx, wy, check=True):
        """Moves the pointer to window pixel (wx, wy). While the editor starts up, Allegro may
        still warp the X pointer once after a move of ours: the move is made again until the
        pointer stays where it was sent."""
        for attempt in range(5):
            ax, ay = self.window_origin()
            self.x.run("xdotool", "mousemove", str(ax + wx), str(ay + wy), check=check)
            time.sleep(0.03)
            out = self.x.run("xdotool", "getmouselocation", check=False).decode(errors="replace")
            found = re.match(r"x:(-?\d+) y:(-?\d+)", out)
            if not found or (int(found.group(1)), int(found.group(2))) == (ax + wx, ay + wy):
                return

    def window_origin(self):
        """Where the window's top-left pixel is on the desktop now: Allegro may move the window
        after it first shows (a larger one is centred on the desktop)."""
        info = self.x.run("xwininfo", "-id", self.window[0], check=False).decode(errors="replace")
        found = [re.search(r"Absolute upper-left %s:\s*(-?\d+)" % axis, info) for axis in "XY"]
        if all(found):
            return int(found[0].group(1)), int(found[1].group(1))
        return self.window[1], self.window[2]

    def click(self, x, y, button=1, hold=CLICK_HOLD):
        """One press of a mouse button (1 left, 3 right) at (x, y): move, down, a hold, up. The
        motion reaches the program before the press, so the press is seen at (x, y)."""
        self.move(x, y)
        self._press(button, hold)

    def click_window(self, wx, wy, button=1, hold=CLICK_HOLD):
        """click, at window pixel (wx, wy) instead of a display pixel."""
        self.move_window(wx, wy)
        self._press(button, hold)

    def _press(self, button, hold):
        time.sleep(0.06)   # Allegro's input thread takes the motion in before the press
        self.x.run("xdotool", "mousedown", str(button))
        time.sleep(hold)
        self.x.run("xdotool", "mouseup", str(button))

    def click_and_settle(self, x, y, button=1, expect_change=True, timeout=WAIT):
        """Clicks at (x, y), parks the pointer and returns the settled screenshot. With
        expect_change it first waits until the display differs from the one before the click."""
        before = self.park_pointer()
        self.click(x, y, button)
        shot = self.park_pointer()
        if expect_change:
            shot = wait_until(lambda: self._changed_from(before), timeout,
                              what="the display to change after a click at (%d, %d)" % (x, y))
        return self.settle(shot)

    def settle(self, first=None, timeout=WAIT):
        """Waits until two screenshots in a row are the same (the program has finished drawing
        and the X server shows all of it) and returns the last one."""
        previous = first if first is not None else self.screenshot()

        def same():
            nonlocal previous
            time.sleep(0.03)
            shot = self.screenshot()
            if shot.same_as(previous):
                return shot
            previous = shot
            return None
        return wait_until(same, timeout, interval=0, what="the display to settle")

    # -- keys --

    def key_down(self, name):
        self.x.run("xdotool", "keydown", name)

    def key_up(self, name):
        self.x.run("xdotool", "keyup", name)

    def key(self, name, hold=KEY_HOLD):
        """One press of a key: down, a short hold (a polling program must see it held), up."""
        self.x.run("xdotool", "keydown", name)
        time.sleep(hold)
        self.x.run("xdotool", "keyup", name)

    def key_and_wait_redraw(self, name, timeout=WAIT):
        """Presses a key whose command redraws the display and waits until the picture changes
        (every redraw steps the cursor frame's colour). Returns the new screenshot."""
        before = self.screenshot()
        self.key(name)
        return wait_until(lambda: self._changed_from(before), timeout,
                          what="the display to change after %s" % name)

    def key_and_settle(self, name, timeout=WAIT):
        """key_and_wait_redraw, then waits until the display settles."""
        return self.settle(self.key_and_wait_redraw(name, timeout), timeout)

    def _changed_from(self, before):
        if not self.running():
            raise E2EError("the editor ended (status %s)" % self.proc.returncode)
        shot = self.screenshot()
        return None if shot.same_as(before) else shot

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


# ---- The main display ---------------------------------------------------------------------------

LEVEL_TEXT = (258, 8, 282, 16)     # "$%02x" of the level, colour 0x26, x0 y0 x1 y1 (exclusive)
SCREEN_TEXT = (258, 18, 282, 26)   # "$%02x" of the screen, colour 0x2A


def numbers_drawn(shot):
    """True when the level and the screen numbers stand in their colours on the display."""
    return nes_rgb(0x26) in shot.region(*LEVEL_TEXT) and nes_rgb(0x2A) in shot.region(*SCREEN_TEXT)


def frame_pixels(x0, y0, x1, y1):
    """The outline of the rectangle x0..x1, y0..y1 (inclusive), clipped to 320x240."""
    pts = set()
    for x in range(x0, x1 + 1):
        pts.add((x, y0))
        pts.add((x, y1))
    for y in range(y0, y1 + 1):
        pts.add((x0, y))
        pts.add((x1, y))
    return {(x, y) for x, y in pts if 0 <= x < 320 and 0 <= y < 240}


def cursor_frame(cell=0):
    """The outline of the cursor frame around a screen cell (row bits 2-0, column bits 5-3)."""
    x, y = (cell & 0x38) * 4, (cell & 7) * 32
    return frame_pixels(x, y, x + 31, y + 31)


def differences(a, b, ignore=()):
    """Positions (x, y) where two screenshots differ, leaving out the positions in `ignore`."""
    ignore = set(ignore)
    out = []
    for i, (p, q) in enumerate(zip(a.pixels, b.pixels)):
        if p != q:
            pos = (i % a.width, i // a.width)
            if pos not in ignore:
                out.append(pos)
    return out


def marker_square(x, y):
    """The pixels of an object marker's square around (x, y): corners x-8, y-8 and x+7, y+7, the
    far corner moved in to x 255 or y 239 when it lies beyond, or else the near one to 0; the
    rectangle between them (in either order) as it lies on the 320x240 screen. So near the bottom
    edge a position of y 248 or more still colours row 239."""
    def span(v, last):
        lo, hi = v - 8, v + 7
        if hi > last:
            hi = last
        elif lo < 0:
            lo = 0
        return min(lo, hi), max(lo, hi)
    x1, x2 = span(x, 255)
    y1, y2 = span(y, 239)
    return {(px, py) for px in range(max(x1, 0), min(x2, 319) + 1)
            for py in range(max(y1, 0), min(y2, 239) + 1)}


def marker_text(x, y):
    """The pixels of a marker's "$%02x": 24x8 from (x, y), moved left to x 232 near the right
    edge, clipped to the screen."""
    tx = min(x, 232)
    return {(px, py) for px in range(tx, tx + 24) for py in range(y, min(y + 8, 240))}


MARKER_256 = (0x03, 0x10)        # square and text colour of a 256-entry list's object
MARKER_64 = (0x11, 0x10)         # of a 64-entry list's object
MARKER_SELECTED = (0x33, 0x30)   # of the selected object


def screen_view_model(view, markers, cursor_cell):
    """What the screen view (x 0-255, y 0-239) must show: `view` is render_view's output (256x240
    NES colour numbers), then the cursor frame around cursor_cell, then the object markers in drawing
    order, each (x, y, (square colour, text colour)). Returns {(x, y): allowed}, allowed being a set
    of NES colours (one where the picture is known exactly; on marker texts the text colour or the
    text background 0x00), or None on the cursor frame, whose colour steps with every redraw."""
    model = {(x, y): {view[256 * y + x]} for y in range(240) for x in range(256)}
    for p in cursor_frame(cursor_cell):
        if p[0] < 256:
            model[p] = None
    for x, y, (square, text) in markers:
        for p in marker_square(x, y):
            model[p] = {square}
        for p in marker_text(x, y):
            model[p] = {0x00, text}
    return model


def nes_name(rgb):
    """The lowest NES colour number that shows as rgb (several show alike), or None."""
    for c in range(64):
        if nes_rgb(c) == rgb:
            return c
    return None


def check_screen_view(shot, model):
    """Compares a screenshot's screen view with a model of screen_view_model; the cursor frame's
    visible pixels must all be one NES colour. Returns a list of problems, empty when it is right."""
    problems = []
    wrong = []
    frame_colours = set()
    shown = {}   # allowed NES colours -> the RGB values they show as
    for (x, y), allowed in model.items():
        got = shot.pixel(x, y)
        if allowed is None:
            frame_colours.add(got)
            continue
        key = frozenset(allowed)
        if key not in shown:
            shown[key] = {nes_rgb(c) for c in allowed}
        if got not in shown[key]:
            wrong.append((x, y, nes_name(got), sorted(allowed)))
    if wrong:
        problems.append("%d pixels of the screen view differ, e.g. %s"
                        % (len(wrong), ", ".join("(%d,%d) shows %s, expected %s" % w for w in wrong[:4])))
    if len(frame_colours) > 1 or any(nes_name(c) is None for c in frame_colours):
        problems.append("the cursor frame is not one NES colour: %s" % sorted(hex(c) for c in frame_colours))
    return problems


def read_view(path):
    """render_view's output: 256x240 NES colour numbers."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != 256 * 240:
        raise E2EError("%s holds %d bytes, not 256x240" % (path, len(data)))
    return data


def render_view(build_dir, image_path, level, forward, out_path):
    """Runs render_view for a level and a number of screens forward; returns its 256x240 bytes."""
    args = [os.path.join(build_dir, "render_view"), image_path, str(level), str(forward), out_path]
    res = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=WAIT)
    if res.returncode != 0:
        raise E2EError("render_view failed (%d): %s" % (res.returncode, res.stderr.decode(errors="replace")))
    return read_view(out_path)


# ---- Text in Allegro's font --------------------------------------------------------------------
# The editor draws every text with Allegro's built-in 8x8 font. The glyphs are taken from the very
# library the editor runs on (through ctypes, in a child process, with no graphics driver), so that
# a check of a text reads it pixel for pixel as the editor wrote it.

_GLYPH_DUMP = r"""
import ctypes, ctypes.util, sys
lib = ctypes.CDLL(ctypes.util.find_library("alleg") or "liballeg.so.4.4")
lib.install_allegro.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.c_void_p]
none = (ord("N") << 24) | (ord("O") << 16) | (ord("N") << 8) | ord("E")
if lib.install_allegro(none, ctypes.byref(ctypes.c_int(0)), None) != 0:
    sys.exit("install_allegro failed")
lib.create_bitmap_ex.restype = ctypes.c_void_p
lib.create_bitmap_ex.argtypes = [ctypes.c_int] * 3
lib.textout_ex.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p] + [ctypes.c_int] * 4
lib.getpixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
font = ctypes.c_void_p.in_dll(lib, "font")
bmp = lib.create_bitmap_ex(8, 8, 8)
for c in range(32, 127):
    lib.textout_ex(bmp, font, bytes([c]), 0, 0, 1, 0)
    print(c, " ".join(str(sum(128 >> x for x in range(8) if lib.getpixel(bmp, x, y))) for y in range(8)))
"""
_glyphs = {}
_glyphs_lock = threading.Lock()


def font_glyphs():
    """Allegro's font for the printable ASCII characters: {character: 8 rows}, each row a bit mask
    with 0x80 the leftmost pixel."""
    with _glyphs_lock:
        if not _glyphs:
            res = subprocess.run([sys.executable, "-c", _GLYPH_DUMP], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
            if res.returncode != 0:
                raise E2EError("cannot read Allegro's font: %s" % res.stderr.decode(errors="replace").strip())
            for line in res.stdout.decode().splitlines():
                c, *rows = (int(v) for v in line.split())
                _glyphs[chr(c)] = rows
        return _glyphs


def text_rows(text):
    """The text as Allegro draws it: 8 rows of '1' (the text's colour) and '0', 8 pixels a character."""
    glyphs = font_glyphs()
    return ["".join("".join("1" if glyphs[c][y] & (128 >> x) else "0" for x in range(8)) for c in text)
            for y in range(8)]


def text_drawn(shot, text, x, y, fg, bg=None):
    """True when the text stands at (x, y) in NES colour fg: every pixel of its 8-pixel cells that
    the font sets is fg, and every other one is not (is bg, when bg is given)."""
    if x < 0 or y < 0 or x + 8 * len(text) > shot.width or y + 8 > shot.height:
        return False
    ink = nes_rgb(fg)
    paper = None if bg is None else nes_rgb(bg)
    for dy, row in enumerate(text_rows(text)):
        base = (y + dy) * shot.width + x
        for dx, bit in enumerate(row):
            p = shot.pixels[base + dx]
            if bit == "1":
                if p != ink:
                    return False
            elif p == ink or (paper is not None and p != paper):
                return False
    return True


def find_texts(shot, text, fg, bg=None, tops=None):
    """Every place (x, y) where the text stands in the screenshot (see text_drawn), top to bottom;
    `tops`, when given, are the rows its top may be on. For texts whose place the editor does not
    choose itself (Allegro's dialogs, the lines of the key help)."""
    rows = text_rows(text)
    anchor = max(range(8), key=lambda r: rows[r].count("1"))
    key = rows[anchor].encode()
    ink = nes_rgb(fg)
    width = shot.width
    found = []
    for top in (range(shot.height - 7) if tops is None else tops):
        y = top + anchor
        if not 0 <= y < shot.height:
            continue
        line = bytes(48 + (p == ink) for p in shot.pixels[y * width:(y + 1) * width])
        at = line.find(key)
        while at >= 0:
            if text_drawn(shot, text, at, top, fg, bg):
                found.append((at, top))
            at = line.find(key, at + 1)
    return found


def find_text(shot, text, fg, bg=None, tops=None):
    """The first place of find_texts, or None."""
    found = find_texts(shot, text, fg, bg, tops)
    return found[0] if found else None


# ---- Messages -----------------------------------------------------------------------------------

SAVED = "Changes saved, hit ENTER."
SAVE_FAILED = "ERROR: unable to save."
SAVE_LINE_CHARS = 40   # the longest line of a message


def message_extent(text):
    """Columns [x0, x1) of a message drawn centred on x = 128 in the 8-pixel font."""
    width = 8 * len(text)
    return 128 - width // 2, 128 - width // 2 + width


def band_is_message(shot, x0, x1, y=120):
    """True when rows y..y+7, columns x0..x1-1 hold only the save message's colours (text 0x0F on
    0x30) and some text."""
    pixels = shot.region(x0, y, x1, y + 8)
    bg, fg = nes_rgb(0x30), nes_rgb(0x0F)
    return all(p == bg or p == fg for p in pixels) and fg in pixels and bg in pixels


def message_centre(lines):
    """Where a message's lines are centred: x 128, the middle of the screen view, or 160 when a
    line is wider than the view's 256 pixels."""
    return 160 if any(8 * len(line) > 256 for line in lines) else 128


def message_shown(shot, lines, top=120, spacing=10):
    """True when the message's lines stand in its colours (0x0F on 0x30), centred as the editor
    centres them, from y `top`, `spacing` apart."""
    centre = message_centre(lines)
    return all(text_drawn(shot, line, centre - 4 * len(line), top + spacing * i, 0x0F, 0x30)
               for i, line in enumerate(lines))


def line_with_path(before, path, after):
    """A message line naming a path as the editor writes it: the path cut at its start (behind
    "...") so that the line keeps to SAVE_LINE_CHARS."""
    room = SAVE_LINE_CHARS - len(before) - len(after)
    if len(path) > room:
        path = "..." + path[len(path) - (room - 3):]
    return before + path + after


def wait_save_message(editor, timeout=WAIT):
    """Waits until a save message stands at y 120, its first line SAVED or SAVE_FAILED, centred at
    x 128 or (with a wider line below) at 160. Returns (screenshot, which)."""
    def shown():
        if not editor.running():
            raise E2EError("the editor ended (status %s)" % editor.proc.returncode)
        shot = editor.screenshot()
        for which in (SAVED, SAVE_FAILED):
            if any(text_drawn(shot, which, centre - 4 * len(which), 120, 0x0F, 0x30) for centre in (128, 160)):
                return shot, which
        return None
    return wait_until(shown, timeout, what="the save message")


# ---- Files and folders --------------------------------------------------------------------------

def make_demo(build_dir, path, seed=None):
    args = [os.path.join(build_dir, "make_demo"), path] + ([str(seed)] if seed is not None else [])
    res = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=WAIT)
    if res.returncode != 0 or os.path.getsize(path) != ROM_SIZE:
        raise E2EError("make_demo failed (%d): %s" % (res.returncode, res.stderr.decode(errors="replace")))
    with open(path, "rb") as f:
        return f.read()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def folder_state(folder):
    """Name -> (kind, size, mode, mtime_ns, link target) for every entry, hidden ones included."""
    state = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        st = os.lstat(path)
        link = os.readlink(path) if os.path.islink(path) else None
        state[name] = (st.st_mode >> 12, st.st_size, st.st_mode & 0o7777, st.st_mtime_ns, link)
    return state


# What the machine or its user may have set that changes what a program under test does: left out
# of its environment, which surroundings_env builds anew.
MACHINE_VARIABLES = ("HOME", "TMPDIR", "LANG", "LANGUAGE", "TZ", "POSIXLY_CORRECT", "DISPLAY", "XAUTHORITY")
MACHINE_PREFIXES = ("XDG_", "LC_", "BRIMOX_")


def surroundings_env(folder):
    """The environment a program under test starts from, whatever the machine has: the PATH (for
    the programs a test runs it through), a home and $TMPDIR in `folder` (made when missing), no
    XDG folder, no emulator named and an empty games folder (a test of test-play sets the PATH
    too), the C.UTF-8 locale, UTC and getopt's usual order. No display: XServer.env adds it."""
    for name in ("home", "tmp", "games"):
        os.makedirs(os.path.join(folder, name), exist_ok=True)
    env = {k: v for k, v in os.environ.items()
           if k not in MACHINE_VARIABLES and not k.startswith(MACHINE_PREFIXES)}
    env.update({"HOME": os.path.join(folder, "home"), "TMPDIR": os.path.join(folder, "tmp"),
                "BRIMOX_GAMES_DIR": os.path.join(folder, "games"), "LC_ALL": "C.UTF-8", "TZ": "UTC"})
    return env


class TempRoot:
    """A temporary folder for one test: `work` (the editor's current folder) and `log` beside it,
    and `surroundings`, the editor's own home, temporary folder and games folder (see env)."""

    def __init__(self, prefix="brimox-e2e-", keep=False):
        self.path = tempfile.mkdtemp(prefix=prefix)
        self.work = os.path.join(self.path, "work")
        self.log = os.path.join(self.path, "log")
        os.mkdir(self.work)
        os.mkdir(self.log)
        self.surroundings = os.path.join(self.path, "surroundings")
        self.keep = keep

    def env(self):
        """The environment every editor of the test starts from (surroundings_env)."""
        return surroundings_env(self.surroundings)

    def cleanup(self):
        if self.keep:
            return
        for root, dirs, _files in os.walk(self.path):
            for d in dirs:
                try:
                    os.chmod(os.path.join(root, d), 0o755)
                except OSError:
                    pass
        shutil.rmtree(self.path, ignore_errors=True)
