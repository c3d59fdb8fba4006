#!/usr/bin/env python3
"""End-to-end tests of the real brimox binary under a private Xvfb.

    python3 tests/e2e/run_e2e.py [--build DIR] [--asan-build DIR] [--scale K] [--only-scaled]
                                 [--only SUBSTRING] [--display N] [--keep]

Each test runs the editor in a fresh temporary folder on an image made by make_demo, drives it
with XTEST key presses and mouse clicks, looks at it with xwd and checks the console output, the
exit status and the files. Screenshots of the screen view are compared with render_view's
rendering of the same image. The editor runs with --scale K (default 1): the window is 320K x
240K, clicks go to the middle of each display pixel's K x K block and screenshots are downscaled
by K, so every test checks the same pixels at any scale. Prints one line per test (PASS, FAIL or SKIP with the reason: a test
that needs root, a tool or the sanitizer build that this machine lacks) and, last,
"e2e: N passed, M failed" (", K skipped" when any were); the exit status is 1 when any test failed.
"""

import argparse
import ctypes
import ctypes.util
import os
import pty
import queue
import random
import re
import select
import signal
import stat
import subprocess
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_lib as L  # noqa: E402
import quit_tests  # noqa: E402
import pieces_tests  # noqa: E402
import keys_tests  # noqa: E402
import newcomer_tests  # noqa: E402
import overview_tests  # noqa: E402

ROM = "megaman2.nes"


class Failure(Exception):
    pass


class Skip(Exception):
    """A test that cannot run on this machine (it needs root, a tool, a binary)."""


def check(cond, message):
    if not cond:
        raise Failure(message)


class Context:
    """What a test gets: the X server, the build folder and a fresh temporary root."""

    def __init__(self, xserver, build, root, asan_build=None, scale=1):
        self.x = xserver
        self.scale = scale
        self.build = build
        self.asan_build = asan_build
        self.root = root
        self.work = root.work
        self.rom = os.path.join(root.work, ROM)
        self.binary = os.path.join(build, "brimox")
        self.editors = []
        self.cleanups = []

    def on_close(self, fn):
        """Runs fn when the test ends, after its editors have stopped."""
        self.cleanups.append(fn)

    def demo(self, path=None, seed=None):
        return L.make_demo(self.build, path or self.rom, seed)

    def editor(self, argv=None, folder=None, log_name="run", binary=None, env=None, scale=None,
               scale_option=None):
        """Starts the editor. argv: how to start it, with the binary in it (default: the binary
        alone); "--scale K" goes right after the binary, or `scale_option` when given, and the
        window is expected at scale K (the test's scale unless `scale` says otherwise)."""
        scale = self.scale if scale is None else scale
        logdir = os.path.join(self.root.log, "%s%d" % (log_name, len(self.editors)))
        os.mkdir(logdir)
        argv = list(argv or [binary or self.binary])
        at = max(i for i, a in enumerate(argv) if a in (binary, self.binary)) + 1
        argv[at:at] = ["--scale", str(scale)] if scale_option is None else scale_option
        ed = L.Editor(self.x, binary or self.binary, folder or self.work, logdir, argv=argv, env=env,
                      scale=scale, root=self.root)
        self.editors.append(ed)
        return ed.start()

    def close(self):
        for ed in self.editors:
            ed.stop()
        for fn in reversed(self.cleanups):
            fn()


# ---- Shared expectations ------------------------------------------------------------------------

def banner_of(out):
    """Checks the four banner lines and the empty line after them; returns the rest of stdout."""
    lines = out.split(b"\n")
    check(len(lines) >= 6, "stdout too short for the banner: %r" % out)
    head = [l.decode("latin-1") for l in lines[:5]]
    check(head[0] == L.BORDER, "banner line 1 is %r" % head[0])
    title = head[1]
    check(len(title) == 65, "title line has %d characters: %r" % (len(title), title))
    check(title.startswith("| brimox ") and title.endswith(" - Mega Man II level editor DOS |"),
          "title line is %r" % title)
    check(len(title[len("| brimox "):-len(" - Mega Man II level editor DOS |")].strip()) > 0,
          "title line has no version and date: %r" % title)
    credit = head[2]
    check(len(credit) == 65 and credit.startswith("| ") and credit.endswith(" |"),
          "credit line is %r (%d characters)" % (credit, len(credit)))
    check(head[3] == L.BORDER, "banner line 4 is %r" % head[3])
    check(head[4] == "", "no empty line after the banner: %r" % head[4])
    return b"\n".join(lines[5:])


def normal_run_output(ed):
    """Checks the console output of a run that ended with Escape: banner, "Press any key...",
    the farewell, nothing else."""
    rest = banner_of(ed.stdout())
    expected = L.PRESS_ANY_KEY.encode() + b"\n" + L.FAREWELL
    check(rest == expected, "after the banner stdout is %r, expected %r" % (rest, expected))


def quit_normally(ed):
    ed.key("Escape")
    status = ed.wait_exit()
    check(status == 0, "exit status %d after Escape" % status)
    normal_run_output(ed)


DEMO_IMAGE = []   # the demo image of the default seed, made once by main()


def object_counts(image, level, screen):
    """The main display's counts: the screen's objects, then each list's entries used."""
    lists = [object_list(image, level, which) for which in (LIST256, LIST64)]
    here = sum(len(on_screen(entries, level, screen)) for entries in lists)
    return "objects %d here, %d/256, %d/64" % (here, used_count(lists[0], level), used_count(lists[1], level))


# The ROM offset of each level's screen layouts (rom/level_table.cpp).
LAYOUTS = [0x00500, 0x04500, 0x08500, 0x0C500, 0x10500, 0x14500, 0x18500, 0x1C500,
           0x00B00, 0x04A80, 0x08B00, 0x0CA80, 0x10B00, 0x14A80]


def title_of(name, level=0, screen=0, star=False, mode=None, metatile=0, page=1, pages=36, pointer=None,
             image=None, notice=None, cursor=0, under_cursor=None):
    """The window's title: the file (with a star while the image differs from it), the level and the
    screen, the mode on top with how to leave it (none in the main display), the picked metatile and
    the strip's page, in the main display the object counts of `image` (the demo image by default)
    and the cursor's cell with its metatile there, the part about the pointer (see pointer_part) and
    the words about the last command. Level 0's strip and level 1's have 36 pages."""
    title = "%sbrimox - %s - level %d screen %d" % ("*" if star else "", name, level, screen)
    if mode:
        title += " - " + mode
    title += " - metatile $%02x, strip page %d/%d" % (metatile, page, pages)
    if not mode:
        shown = image or DEMO_IMAGE[0]
        title += " - " + object_counts(shown, level, screen)
        if under_cursor is None:
            under_cursor = shown[fo(LAYOUTS[level] + 64 * screen + cursor)]
        title += " - cursor %d,%d $%02x" % (cursor >> 3, cursor & 7, under_cursor)
    if pointer:
        title += " - " + pointer
    if notice:
        title += " - " + notice
    return title


def wait_title(ed, want, after, timeout=L.WAIT):
    """Waits until the window's title is `want` (a string), or until want(title) is true; returns
    the title."""
    seen = [""]

    def right():
        if not ed.running():
            raise Failure("the editor ended (status %s) after %s" % (ed.proc.returncode, after))
        seen[0] = ed.title()
        return want(seen[0]) if callable(want) else seen[0] == want
    try:
        L.wait_until(right, timeout=timeout)
    except L.E2EError:
        expected = "" if callable(want) else ", expected %r" % want
        raise Failure("after %s the title is %r%s" % (after, seen[0], expected))
    return seen[0]


def title_number(title, name):
    """A number of the title: "screen", "level" or "page" (of the strip), or None when it has none."""
    found = re.search({"screen": r" screen (\d+)", "level": r" level (\d+)",
                       "page": r"strip page (\d+)/"}[name], title)
    return int(found.group(1)) if found else None


def file_state(path):
    st = os.lstat(path)
    return {"bytes": L.read_bytes(path), "size": st.st_size, "mode": stat.S_IMODE(st.st_mode),
            "mtime": st.st_mtime_ns, "ino": st.st_ino}


def check_unchanged(before, path, what="the file"):
    after = file_state(path)
    for field in ("bytes", "size", "mode", "mtime", "ino"):
        if field == "bytes":
            check(after["bytes"] == before["bytes"], "%s changed (%d bytes now)" % (what, len(after["bytes"])))
        else:
            check(after[field] == before[field],
                  "%s: %s changed from %r to %r" % (what, field, before[field], after[field]))


def check_only(folder, names):
    got = sorted(os.listdir(folder))
    check(got == sorted(names), "folder %s holds %r, expected %r (a temporary file left behind?)"
          % (folder, got, sorted(names)))


def check_restore_point(folder, replaced):
    """folder holds the image and its restore points' folder, with one point: the file that the
    first save replaced (a save of the same bytes again adds none)."""
    check_only(folder, [ROM, ROM + ".bak"])
    bak = os.path.join(folder, ROM + ".bak")
    points = os.listdir(bak)
    check(len(points) == 1, "%s holds %r, expected one restore point" % (bak, points))
    check(L.read_bytes(os.path.join(bak, points[0])) == replaced, "the restore point is not the file the save replaced")


def save(ed, expect, key="F5"):
    """F5 (or `key`), then waits for the message. Returns the screenshot with the message."""
    ed.key(key)
    shot, which = L.wait_save_message(ed)
    check(which == expect, "the save shows %r, expected %r" % (which, expect))
    return shot


def wait_display(ed, want, what, ignore=()):
    """Waits until the display is `want` but for the positions in `ignore`; returns the screenshot."""
    got = []

    def same():
        if not ed.running():
            raise Failure("the editor ended (status %s) before %s" % (ed.proc.returncode, what))
        got[:] = [ed.screenshot()]
        return got[0] if not L.differences(want, got[0], ignore) else None
    try:
        return L.wait_until(same, what=what)
    except L.E2EError:
        wrong = L.differences(want, got[0], ignore)
        raise Failure("%s: %d pixels differ, e.g. %r" % (what, len(wrong), wrong[:4]))


def dismiss(ed, before, cursor_cell=0):
    """Enter on a save message; waits until the display is as it was before the save (the save's
    redraw steps the cursor frame's colour, nothing else may differ). Returns the screenshot."""
    ed.key("Return")
    return wait_display(ed, before, "the display after Enter on the message", L.cursor_frame(cursor_cell))


# ---- Where the editor finds a level's data ------------------------------------------------------
# ROM offsets from the editor's built-in level table (the file offset of ROM offset X is X + 16), for
# the levels these tests edit. "tiles" is the bank row's base of the object lists; levels 8-13 use
# the row of level - 8.

LEVELS = {
    0: {"layout": 0x00500, "attrs": 0x00400, "palette": 0x03E02, "tiles": 0x02000, "strip_start": 0x00},
    1: {"layout": 0x04500, "attrs": 0x04400, "palette": 0x07E02, "tiles": 0x06000, "strip_start": 0x00},
    # Level 8 shares bank row 0 with level 0, whose 24 screens come first in the object lists.
    8: {"layout": 0x00B00, "attrs": 0x00400, "palette": 0x03F02, "tiles": 0x02000, "strip_start": 0x90,
        "partner_screens": 24},
    # The levels of the stage swaps, for their objects: bank rows 2 and 4, whose levels have 24 screens.
    10: {"layout": 0x08B00, "tiles": 0x0A000, "partner_screens": 24},
    12: {"layout": 0x10B00, "tiles": 0x12000, "partner_screens": 24},
}
SCREEN_COUNTS = {0: 24, 1: 22, 8: 20, 10: 18, 12: 19}
PICTURE_ATTRS = 0x2F1C0   # 64 attribute bytes of the full-screen picture


def fo(rom_offset):
    """The file offset of a ROM offset."""
    return rom_offset + 16


# The two object lists of a bank row: four arrays each (screen, x, y, type), at these distances
# from the row's base, with this many entries.
LIST256 = (0x1600, 256)
LIST64 = (0x1A00, 64)


def object_list(image, level, which):
    """Entries (screen, x, y, type) of one object list of a level's bank row, as stored."""
    start, n = which
    base = fo(LEVELS[level]["tiles"] + start)
    return [tuple(image[base + k * n + i] for k in range(4)) for i in range(n)]


def put_object_list(image, level, which, entries):
    """The image with one object list replaced by `entries`."""
    start, n = which
    base = fo(LEVELS[level]["tiles"] + start)
    out = bytearray(image)
    out[base:base + 4 * n] = bytes(e[k] for k in range(4) for e in entries)
    return bytes(out)


def level_part(entries, level):
    """(first position, screen number offset) of a level's own entries in a list of its bank row.
    A level 8-13 shares the row with level - 8, whose entries (screen numbers below that level's
    screen count) come first; its own screen numbers carry that count, with or without them."""
    partner = LEVELS[level].get("partner_screens")
    if partner is None:
        return 0, 0
    first = 0
    for i in range(len(entries) - 1, -1, -1):
        if entries[i][0] < partner:
            first = i + 1
            break
    return first, partner


def on_screen(entries, level, screen):
    """The view of one screen: (position in the list, x, y, type), in list order."""
    first, offset = level_part(entries, level)
    return [(i, e[1], e[2], e[3]) for i, e in enumerate(entries) if i >= first and e[0] - offset == screen]


def used_count(entries, level):
    """The level's first position plus its entries in use from there (type not 0xFF)."""
    first, _ = level_part(entries, level)
    return first + sum(1 for e in entries[first:] if e[3] != 0xFF)


def markers_of(image, level, screen, selected=None):
    """The markers on a screen, in drawing order: the 256-entry list's, then the 64-entry list's.
    selected: (list, position in the list) of the selected object, or None."""
    out = []
    for which, colours in ((LIST256, L.MARKER_256), (LIST64, L.MARKER_64)):
        for i, x, y, _t in on_screen(object_list(image, level, which), level, screen):
            out.append((x, y, L.MARKER_SELECTED if selected == (which, i) else colours))
    return out


GRID_COLOUR = 0x2D


def grid_pixels():
    """The dots of G's grid on the cells' edges: x = 32k on every other row and y = 32k on every
    other column of the screen view, k = 1..7."""
    return {(32 * k, y) for k in range(1, 8) for y in range(0, 240, 2)} | \
        {(x, 32 * k) for k in range(1, 8) for x in range(0, 256, 2)}


def view_model(t, image, level, screen, cursor_cell, selected=None, grid=False):
    """What the screen view must show for an image on a screen of a level (one without stage
    jumps, so that `screen` Page Ups from screen 0 lead there): render_view's rendering, with G's
    grid over it when on, the cursor frame and the markers of the image's object lists
    (screen_view_model)."""
    path = os.path.join(t.root.path, "image-for-view.nes")
    with open(path, "wb") as f:
        f.write(image)
    view = L.render_view(t.build, path, level, screen, os.path.join(t.root.path, "view.bin"))
    if grid:
        view = bytearray(view)
        for x, y in grid_pixels():
            view[256 * y + x] = GRID_COLOUR
    return L.screen_view_model(view, markers_of(image, level, screen, selected), cursor_cell)


def check_view(t, shot, image, level, screen, cursor_cell, selected=None, grid=False):
    """The screenshot's screen view against view_model."""
    problems = L.check_screen_view(shot, view_model(t, image, level, screen, cursor_cell, selected, grid))
    check(not problems, "level %d screen %d: %s" % (level, screen, "; ".join(problems)))


def check_view_reached(t, shot, image, level, pageups, screen):
    """The screen view of `screen`, reached by `pageups` Page Ups from screen 0 (level 12 jumps),
    with its markers and the cursor on cell 0."""
    path = os.path.join(t.root.path, "image-for-view.nes")
    with open(path, "wb") as f:
        f.write(image)
    view = L.render_view(t.build, path, level, pageups, os.path.join(t.root.path, "view.bin"))
    problems = L.check_screen_view(shot, L.screen_view_model(view, markers_of(image, level, screen), 0))
    check(not problems, "level %d screen %d: %s" % (level, screen, "; ".join(problems)))


# ---- Tests --------------------------------------------------------------------------------------

def test_banner_and_farewell(t):
    t.demo()
    ed = t.editor()
    ed.wait_ready()
    quit_normally(ed)


def test_first_frame(t):
    t.demo()
    ed = t.editor()
    shot = ed.wait_ready()
    win = ed.window
    k = t.scale
    check((win[3], win[4]) == (320 * k, 240 * k), "window is %dx%d at scale %d" % (win[3], win[4], k))
    check(ed.last_uniform, "a %dx%d block of the window holds more than one colour" % (k, k))
    check((shot.width, shot.height) == (320, 240), "screenshot is %dx%d" % (shot.width, shot.height))
    check(len(shot.colours()) > 1, "the display is all one colour")
    palette = {L.nes_rgb(c) for c in range(64)}
    strays = shot.colours() - palette
    check(not strays, "colours outside the NES palette: %s" % sorted(hex(c) for c in strays)[:8])
    expect = [("strip frame", L.frame_pixels(285, 0, 318, 132), 0x30),
              ("preview frame", L.frame_pixels(285, 139, 318, 172), 0x10),
              ("cursor frame", L.cursor_frame(0), 0x02)]   # the first display's cursor colour
    for name, pts, colour in expect:
        wrong = [p for p in pts if shot.pixel(*p) != L.nes_rgb(colour)]
        check(not wrong, "%s: %d pixels not colour 0x%02x, e.g. %r" % (name, len(wrong), colour, wrong[:3]))
    gap = shot.region(256, 30, 285, 240)   # between the screen view and the strip: background only
    check(set(gap) == {L.nes_rgb(0x0D)}, "the gap right of the screen view is not all colour 0x0D")
    quit_normally(ed)


def cannot_open(name, reason):
    """The reason a start-up failure gives on stderr."""
    return ("brimox: cannot open '%s': %s\n" % (name, reason)).encode()


SIZE_ERROR = "Error: file must to have 262160 bytes."


def beside(rom, name, data, image=False):
    """An image of the right size at rom (image: True), and the file name with data beside it."""
    if image:
        open(rom, "wb").write(bytes(L.ROM_SIZE))
    if name:
        open(os.path.join(os.path.dirname(rom), name), "wb").write(data)

STARTUP_FAILURES = [
    # name, how to make megaman2.nes (None: leave it out), the arguments after the binary, the line on
    # stdout, what stderr must be (bytes: exactly; a function: a check). A missing megaman2.nes is
    # named on the command line: without a FILE, and with no terminal on stdin, the editor would
    # open the file selector instead, as it does for a start from a launcher.
    ("missing", None, [ROM], "Error: unable to open 'megaman2.nes'.", cannot_open(ROM, "No such file or directory")),
    ("nope", None, ["nope.nes"], "Error: unable to open 'nope.nes'.",
     cannot_open("nope.nes", "No such file or directory")),
    ("dangling_link", lambda p: os.symlink("nowhere.nes", p), [ROM], "Error: unable to open 'megaman2.nes'.",
     cannot_open(ROM, "No such file or directory")),
    ("one_byte_short", lambda p: open(p, "wb").write(b"\x4e" * (L.ROM_SIZE - 1)), [], SIZE_ERROR,
     cannot_open(ROM, "262159 bytes, not 262160")),
    ("one_byte_long", lambda p: open(p, "wb").write(b"\x4e" * (L.ROM_SIZE + 1)), [], SIZE_ERROR,
     cannot_open(ROM, "262161 bytes, not 262160")),
    ("hundred_bytes", lambda p: open(p, "wb").write(b"\x4e" * 100), [], SIZE_ERROR,
     cannot_open(ROM, "100 bytes, not 262160")),
    ("empty", lambda p: open(p, "wb").close(), [], SIZE_ERROR, cannot_open(ROM, "0 bytes, not 262160")),
    ("folder", os.mkdir, [], SIZE_ERROR, cannot_open(ROM, "a folder, not a file")),
    ("fifo", os.mkfifo, [], SIZE_ERROR, cannot_open(ROM, "not a regular file")),
    ("device", lambda p: os.symlink("/dev/zero", p), [], SIZE_ERROR, cannot_open(ROM, "not a regular file")),
    # A clean image (--clean) that is no image says why on stderr too.
    ("clean_too_small", lambda p: beside(p, "small.nes", b"\x4e" * 100, image=True), ["--clean", "small.nes", ROM],
     "Error: the clean image 'small.nes' must have 262160 bytes.",
     b"brimox: cannot read the clean image 'small.nes': 100 bytes, not 262160\n"),
    ("clean_missing", lambda p: beside(p, None, None, image=True), ["--clean", "gone.nes", ROM],
     "Error: unable to read the clean image 'gone.nes': No such file or directory",
     b"brimox: cannot read the clean image 'gone.nes': No such file or directory\n"),
]
# A display that cannot be opened: Allegro itself does not start, whatever the file. The reason
# after the display's name is Allegro's.
NO_DISPLAY = (lambda p: open(p, "wb").write(bytes(L.ROM_SIZE)), [], "Error: unable to initialise Allegro.",
              lambda err: err.startswith(b"brimox: cannot open the X display ':4095': ") and err.count(b"\n") == 1
              and err.endswith(b"\n"), {"DISPLAY": ":4095"})


def make_failure_test(make, args, message, stderr_ok, env=None):
    def run(t):
        if make is not None:
            make(t.rom)
        before = L.folder_state(t.work)
        ed = t.editor(argv=[t.binary] + args, env=env)
        status = ed.wait_exit()
        check(status == 255, "exit status %d, expected 255" % status)
        rest = banner_of(ed.stdout())
        check(rest == message.encode() + b"\n", "after the banner stdout is %r, expected %r"
              % (rest, message + "\n"))
        err = ed.stderr()
        check(stderr_ok(err) if callable(stderr_ok) else err == stderr_ok,
              "stderr is %r, expected %r" % (err, stderr_ok if not callable(stderr_ok) else "the display's reason"))
        check(L.folder_state(t.work) == before, "the folder changed: %r" % L.folder_state(t.work))
    return run


ANY_CONTENT = [
    ("zeros", lambda n: bytes(n)),
    ("all_ff", lambda n: b"\xff" * n),
    ("random", lambda n: random.Random(2026).randbytes(n)),
]


HEADER_LINE = b"megaman2.nes may not be Mega Man II: its header has no iNES mark (\"NES\" and $1A).\n"


def make_content_test(fill):
    """Any 262160 bytes open; a header that is not the game's says so, on the console and in a
    message that Enter takes away, and nothing is written."""
    def run(t):
        with open(t.rom, "wb") as f:
            f.write(fill(L.ROM_SIZE))
        before = file_state(t.rom)
        ed = t.editor()
        ed.wait_ready()
        wait_title(ed, lambda title: " - message (Enter: go on)" in title, "the start on that image")
        ed.key("Return")
        wait_title(ed, lambda title: " - message " not in title, "Enter on the header's message")
        ed.key("Escape")
        check(ed.wait_exit() == 0, "exit status after Escape")
        rest = banner_of(ed.stdout())
        expected = HEADER_LINE + L.PRESS_ANY_KEY.encode() + b"\n" + L.FAREWELL
        check(rest == expected, "after the banner stdout is %r, expected %r" % (rest, expected))
        check_unchanged(before, t.rom)
    return run


QUIT_WITHOUT_SAVE = [
    ("no_keys", []),
    ("after_an_edit", ["Insert"]),   # a new object: the image in memory changes, the file must not
]
KEPT_LINE = b"Unsaved edits kept in megaman2.nes.unsaved.\n"


def make_quit_test(keys):
    def run(t):
        t.demo()
        before = file_state(t.rom)
        ed = t.editor()
        ed.wait_ready()
        for k in keys:
            ed.key_and_wait_redraw(k)
        if not keys:
            quit_normally(ed)
            check_only(t.work, [ROM])
        else:
            # The edits are kept beside the file, which Escape leaves untouched.
            ed.key("Escape")
            check(ed.wait_exit() == 0, "exit status after Escape")
            rest = banner_of(ed.stdout())
            expected = L.PRESS_ANY_KEY.encode() + b"\n" + KEPT_LINE + L.FAREWELL
            check(rest == expected, "after the banner stdout is %r, expected %r" % (rest, expected))
            check_only(t.work, [ROM, ROM + ".unsaved"])
        check_unchanged(before, t.rom)
    return run


def test_save_without_edits(t):
    original = t.demo()
    os.chmod(t.rom, 0o640)
    before = file_state(t.rom)
    ed = t.editor()
    shot = ed.wait_ready()
    for _ in range(2):   # each save writes the whole image again
        save(ed, L.SAVED)
        after = file_state(t.rom)
        check(after["bytes"] == original, "the saved file differs from the one read")
        check(after["size"] == L.ROM_SIZE, "the saved file has %d bytes" % after["size"])
        check(after["mode"] == 0o640, "the saved file has mode %o, expected 640" % after["mode"])
        check((after["ino"], after["mtime"]) != (before["ino"], before["mtime"]), "the file was not written")
        check_restore_point(t.work, original)
        before = after
        shot = dismiss(ed, shot)
    quit_normally(ed)
    check(L.read_bytes(t.rom) == original, "the file changed after the save")


def run_edit_and_save(t, folder):
    """Starts the editor in `folder`, adds an object (Insert), saves, quits."""
    ed = t.editor(folder=folder)
    ed.wait_ready()
    shot = ed.key_and_wait_redraw("Insert")
    save(ed, L.SAVED)
    dismiss(ed, shot)
    quit_normally(ed)


def check_edit_saved(original, saved):
    check(len(saved) == L.ROM_SIZE, "the saved file has %d bytes" % len(saved))
    check(saved[:16] == original[:16], "the header changed")
    changed = sum(1 for a, b in zip(original, saved) if a != b)
    check(0 < changed <= 4 * 256, "%d bytes changed by one new object" % changed)


def test_save_after_edit(t):
    original = t.demo()
    run_edit_and_save(t, t.work)
    check_edit_saved(original, L.read_bytes(t.rom))
    check_restore_point(t.work, original)


def test_save_through_symlink(t):
    # What a plain file gets from the same edit and save is the reference.
    original = t.demo()
    run_edit_and_save(t, t.work)
    reference = L.read_bytes(t.rom)
    check_edit_saved(original, reference)

    store = os.path.join(t.root.path, "store")
    linked = os.path.join(t.root.path, "linked")
    os.mkdir(store)
    os.mkdir(linked)
    target = os.path.join(store, "image.nes")
    linked_original = t.demo(target)
    os.chmod(target, 0o600)
    link = os.path.join(linked, ROM)
    os.symlink("../store/image.nes", link)
    run_edit_and_save(t, linked)
    check(os.path.islink(link), "megaman2.nes is no longer a symbolic link")
    check(os.readlink(link) == "../store/image.nes", "the link points to %r now" % os.readlink(link))
    check(L.read_bytes(target) == reference, "the link's target does not hold the saved image")
    check(stat.S_IMODE(os.stat(target).st_mode) == 0o600, "the target lost its permission bits")
    check_only(store, ["image.nes"])
    # Restore points are kept beside the name the editor was given.
    check_restore_point(linked, linked_original)


def test_save_message_needs_new_enter(t):
    original = t.demo()
    ed = t.editor()
    shot = ed.wait_ready()
    t.x.run("xdotool", "keydown", "Return")   # held from before the save
    try:
        save(ed, L.SAVED)
        check(L.read_bytes(t.rom) == original, "the saved file differs from the one read")
        ed.key("F2")   # not acted on while the message waits
    finally:
        t.x.run("xdotool", "keyup", "Return")
    time.sleep(0.3)    # time enough for a wrongly ended wait to redraw
    check(L.band_is_message(ed.screenshot(), *L.message_extent(L.SAVED)),
          "the message went away when the Enter held from before the save was released")
    after = dismiss(ed, shot)
    check(after.region(*L.LEVEL_TEXT) == shot.region(*L.LEVEL_TEXT), "F2 was acted on during the message")
    quit_normally(ed)


# ---- The screen view ----------------------------------------------------------------------------

def test_view_at_startup(t):
    image = t.demo()
    ed = t.editor()
    shot = ed.settle(ed.wait_ready())
    check_view(t, shot, image, 0, 0, 0)
    quit_normally(ed)


def test_view_after_next_level(t):
    image = t.demo()
    ed = t.editor()
    ed.wait_ready()
    shot = ed.key_and_settle("F2")
    check_view(t, shot, image, 1, 0, 0)
    quit_normally(ed)


def test_quick_taps(t):
    """Seven taps of the right arrow as xdotool sends them (down and up at once, 12 ms apart) move
    the cursor seven cells: a press let go before the editor's next pass still counts."""
    image = t.demo()
    ed = t.editor()
    before = ed.wait_ready()
    t.x.run("xdotool", "key", "--delay", "12", *(["Right"] * 7))
    shot = ed.settle(L.wait_until(lambda: ed._changed_from(before), what="the cursor to move"))
    check_view(t, shot, image, 0, 0, 56)
    quit_normally(ed)


# ---- Editing, saved with F5 ----------------------------------------------------------------------

def go_to(ed, level=0, pageups=0):
    """From level 0 screen 0: F2 up to `level`, then Page Up `pageups` times. Returns the settled
    screenshot."""
    shot = ed.park_pointer()
    for _ in range(level):
        shot = ed.key_and_wait_redraw("F2")
    for _ in range(pageups):
        shot = ed.key_and_wait_redraw("Prior")
    return ed.settle(shot)


def save_and_quit(ed, before, cursor_cell=0):
    """F5, Enter on the message, Escape; returns nothing."""
    save(ed, L.SAVED)
    dismiss(ed, before, cursor_cell)
    quit_normally(ed)


def changed_bytes(a, b):
    return [i for i, (p, q) in enumerate(zip(a, b)) if p != q]


STRIP_X = 300                               # a column inside the strip (x 286-317)
STRIP_SLOT_Y = {0: 1, 1: 34, 2: 65, 3: 131}  # a row of each slot, edges included
PREVIEW = (286, 140, 318, 172)


def strip_slot_region(k):
    """The screen pixels of strip slot k (strip rows 33k to 33k + 31)."""
    return (286, 1 + 33 * k, 318, 33 + 33 * k)


PLACE_CASES = [
    # name, level, Page Ups, Tabs, strip slot, click (x, y), cell clicked
    ("slot1_cell25", 0, 0, 0, 1, (100, 50), 25),
    ("paged_strip_last_cell", 0, 2, 1, 3, (230, 230), 63),
    ("level8_shared_strip", 8, 1, 0, 2, (5, 100), 3),
]


def make_place_test(level, pageups, tabs, slot, click, cell):
    def run(t):
        original = t.demo()
        row = LEVELS[level]
        # After a level load the strip shows the level's first four metatiles, each Tab the next four.
        metatile = (row["strip_start"] + 4 * tabs + slot) & 0xFF
        where = fo(row["layout"] + 64 * pageups + cell)
        check(original[where] != metatile, "the case places what the cell holds already")
        ed = t.editor()
        ed.wait_ready()
        shot = go_to(ed, level, pageups)
        for _ in range(tabs):
            shot = ed.settle(ed.key_and_wait_redraw("Tab"))

        # Right button on the strip: the slot's metatile goes into the preview.
        slot_pixels = shot.region(*strip_slot_region(slot))
        changes = shot.region(*PREVIEW) != slot_pixels
        shot = ed.click_and_settle(STRIP_X, STRIP_SLOT_Y[slot], button=3, expect_change=changes)
        check(shot.region(*PREVIEW) == slot_pixels, "the preview does not show strip slot %d" % slot)

        # Left button on the screen view: placed, and the cursor moves to the cell.
        shot = ed.click_and_settle(*click, button=1)
        edited = bytearray(original)
        edited[where] = metatile
        check_view(t, shot, bytes(edited), level, pageups, cell)
        save_and_quit(ed, shot, cell)
        saved = L.read_bytes(t.rom)
        check(changed_bytes(original, saved) == [where], "the saved file changed bytes %s, expected only %#x"
              % ([hex(i) for i in changed_bytes(original, saved)[:8]], where))
        check(saved[where] == metatile, "layout byte %#x is %#x, expected %#x" % (where, saved[where], metatile))
    return run


def inserted(entries, level, screen):
    """A list after Insert on a screen with no object selected: the new entry (x 8, y 8, the type of
    the screen's first object of the list) goes behind every entry with a screen number up to the
    stored screen number, the ones behind it move up."""
    first, offset = level_part(entries, level)
    n = screen + offset if first else screen
    view = on_screen(entries, level, screen)
    used = used_count(entries, level)
    j = next((i for i in range(used) if entries[i][0] > n), used)
    out = list(entries)
    out[j + 1:used + 1] = entries[j:used]
    out[j] = (n, 8, 8, view[0][3])
    return out


def deleted(entries, level, position):
    """A list after Delete of the entry at `position`: the ones behind move down, the last one in
    use becomes 0xFF in all four arrays."""
    e = used_count(entries, level) - 1
    out = list(entries)
    out[position:e] = entries[position + 1:e + 1]
    out[e] = (0xFF, 0xFF, 0xFF, 0xFF)
    return out


def pointer_over(x, y, px, py):
    """A right click at (px, py) hits the object at (x, y): x-8 <= px <= x+7, y-8 <= py <= y+7."""
    return x - 8 <= px <= x + 7 and y - 8 <= py <= y + 7


def hit_point(image, level, screen, which, position):
    """A pointer position on the screen view where a right click selects the object at `position`
    of list `which`: the first object of the 256-entry list that the pointer is over wins, else the
    first of the 64-entry list. The nearest such point to the object, or None."""
    views = [(w, on_screen(object_list(image, level, w), level, screen)) for w in (LIST256, LIST64)]
    tx, ty = next((x, y) for i, x, y, _t in dict(views)[which] if i == position)
    points = [(px, py) for px in range(tx - 8, tx + 8) for py in range(ty - 8, ty + 8)
              if 0 <= px <= 255 and 0 <= py <= 239]
    for px, py in sorted(points, key=lambda p: abs(p[0] - tx) + abs(p[1] - ty)):
        hits = [(w, i) for w, view in views for i, x, y, _t in view if pointer_over(x, y, px, py)]
        if hits[:1] == [(which, position)]:
            return px, py
    return None


OBJECT_CASES = [
    # name, Page Ups, insert into (Shift+Insert: the 64-entry list), delete from
    ("insert256_delete64", 3, LIST256, LIST64),
    ("insert64_delete256", 0, LIST64, LIST256),
]


def make_object_test(pageups, insert_into, delete_from):
    def run(t):
        level, screen = 0, pageups
        original = t.demo()
        entries = object_list(original, level, insert_into)
        check(on_screen(entries, level, screen), "the screen has no object of the list to take the type from")
        ed = t.editor()
        ed.wait_ready()
        go_to(ed, level, pageups)

        # Insert: the new object stands at (8, 8).
        if insert_into == LIST64:
            ed.key_down("Shift_L")
        try:
            shot = ed.key_and_settle("Insert")
        finally:
            if insert_into == LIST64:
                ed.key_up("Shift_L")
        image = put_object_list(original, level, insert_into, inserted(entries, level, screen))
        check_view(t, shot, image, level, screen, 0)

        # Right button on another object selects it; Delete removes it.
        victims = on_screen(object_list(image, level, delete_from), level, screen)
        check(victims, "the screen has no object of the list to delete")
        position = victims[-1][0]
        point = hit_point(image, level, screen, delete_from, position)
        check(point is not None, "no point of the screen view selects the object at %d" % position)
        shot = ed.click_and_settle(*point, button=3)
        cell = 8 * (point[0] >> 5) + ((point[1] >> 5) & 7)
        check_view(t, shot, image, level, screen, cell, selected=(delete_from, position))
        shot = ed.key_and_settle("Delete")
        image = put_object_list(image, level, delete_from,
                                deleted(object_list(image, level, delete_from), level, position))
        check_view(t, shot, image, level, screen, cell)

        save_and_quit(ed, shot, cell)
        saved = L.read_bytes(t.rom)
        for which, name in ((LIST256, "256-entry"), (LIST64, "64-entry")):
            got, want = object_list(saved, level, which), object_list(image, level, which)
            bad = [i for i in range(len(want)) if got[i] != want[i]]
            check(not bad, "the saved %s list differs at %s: %r, expected %r"
                  % (name, bad[:4], [got[i] for i in bad[:2]], [want[i] for i in bad[:2]]))
        check(saved == image, "the saved file changed bytes outside the object lists: %s"
              % [hex(i) for i in changed_bytes(image, saved)[:8]])
        # Independent of the model above: sorted by screen, packed, the new entry at (8, 8).
        for which in (LIST256, LIST64):
            lst = object_list(saved, level, which)
            used = [e for e in lst if e[3] != 0xFF]
            check(lst[:len(used)] == used and all(e == (0xFF,) * 4 for e in lst[len(used):]),
                  "a saved list is not packed")
            check([e[0] for e in used] == sorted(e[0] for e in used), "a saved list is not sorted by screen")
        new = object_list(saved, level, insert_into)
        check(sum(1 for e in new if e[:3] == (screen, 8, 8)) == 1 + sum(1 for e in entries if e[:3] == (screen, 8, 8)),
              "no new entry at (8, 8) on screen %d" % screen)
    return run


# ---- Undo ---------------------------------------------------------------------------------------

def test_undo_placements(t):
    """Three placements, Ctrl+Z three times: the view and the saved file are the original's."""
    original = t.demo()
    metatile = LEVELS[0]["strip_start"] + 1   # strip slot 1 after the level load
    clicks = [((40, 8), 8), ((100, 50), 25), ((230, 230), 63)]
    for _, cell in clicks:
        check(original[fo(LEVELS[0]["layout"] + cell)] != metatile, "cell %d holds the metatile already" % cell)
    ed = t.editor()
    shot = ed.wait_ready()
    slot_pixels = shot.region(*strip_slot_region(1))
    ed.click_and_settle(STRIP_X, STRIP_SLOT_Y[1], button=3, expect_change=shot.region(*PREVIEW) != slot_pixels)
    edited = bytearray(original)
    for click, cell in clicks:
        shot = ed.click_and_settle(*click, button=1)
        edited[fo(LEVELS[0]["layout"] + cell)] = metatile
    check_view(t, shot, bytes(edited), 0, 0, 63)
    for _ in clicks:
        shot = ed.key_and_wait_redraw("ctrl+z")
    shot = ed.settle(shot)
    check_view(t, shot, original, 0, 0, 63)
    save_and_quit(ed, shot, 63)
    saved = L.read_bytes(t.rom)
    check(saved == original, "the saved file differs from the original at %s"
          % [hex(i) for i in changed_bytes(original, saved)[:8]])


# ---- Colours: the palette editor, the metatile and picture attribute editors ---------------------

def painted_model(steps):
    """{(x, y): allowed colours} from drawing steps in order: ("fill", x0, y0, x1, y1, colours) and
    ("frame", x0, y0, x1, y1, colours), corners inclusive; a later step covers an earlier one."""
    model = {}
    for kind, x0, y0, x1, y1, colours in steps:
        pts = L.frame_pixels(x0, y0, x1, y1) if kind == "frame" else \
            {(x, y) for x in range(x0, x1 + 1) for y in range(y0, y1 + 1)}
        for p in pts:
            model[p] = set(colours)
    return model


def text_step(text, x, y, fg, bg):
    """A text in the 8x8 font on an opaque background: its cells hold fg and bg only."""
    return ("fill", x, y, x + 8 * len(text) - 1, y + 7, (fg, bg))


def palette_window_steps(group, colours, frame=0, lock=False):
    """What the palette editor's window shows: the NES colours of a group in the grid, `colours` (32
    NES colour numbers) in the level colour panel."""
    steps = [
        ("frame", 0, 0, 65, 80, (33,)), ("fill", 1, 1, 64, 15, (1,)), text_step("Palette", 2, 5, 48, 1),
        ("frame", 0, 81, 129, 161, (42,)), ("fill", 1, 82, 128, 96, (10,)),
        text_step("Level colors", 2, 86, 48, 10),
        ("frame", 0, 162, 129, 178, (42,)), ("fill", 1, 163, 128, 177, (1,)),
        text_step("Color cycle: %x" % frame, 2, 167, 48, 1),
        ("fill", 0, 179, 129, 197, (29,)),
        ("fill", 1, 180, 17, 196, (0,)), ("fill", 33, 180, 49, 196, (0,)), ("fill", 65, 180, 128, 196, (0,)),
        text_step("-", 5, 185, 48, 29), text_step("+", 37, 185, 48, 29),
        text_step("LOCK ON " if lock else "LOCK OFF", 65, 185, 48 if lock else 16, 29),
    ]
    for r in range(4):
        for c in range(4):
            steps.append(("fill", 1 + 16 * c, 16 + 16 * r, 16 + 16 * c, 31 + 16 * r, (16 * group + 4 * r + c,)))
    for r in range(4):
        for c in range(8):
            steps.append(("fill", 1 + 16 * c, 97 + 16 * r, 16 + 16 * c, 112 + 16 * r, (colours[8 * r + c],)))
    return steps


def check_painted(shot, steps, what):
    """The screenshot against painted_model(steps); every text step must show some text."""
    model = painted_model(steps)
    wrong = [(x, y, L.nes_name(shot.pixel(x, y)), sorted(c)) for (x, y), c in sorted(model.items())
             if shot.pixel(x, y) not in {L.nes_rgb(k) for k in c}]
    check(not wrong, "%s: %d pixels differ, e.g. %s" % (what, len(wrong), ", ".join(
        "(%d,%d) shows %s, expected %s" % w for w in wrong[:4])))
    for kind, x0, y0, x1, y1, colours in steps:
        if kind == "fill" and len(colours) == 2:
            region = shot.region(x0, y0, x1 + 1, y1 + 1)
            check(L.nes_rgb(colours[0]) in region, "%s: no text at (%d, %d)" % (what, x0, y0))


def working_palette(image, level):
    """The colours the level's screen is drawn with: its 32 stored colours, with entries 0, 4, ...,
    28 all taking entry 0, the universal background colour (levels 0 and 8 have no other rule)."""
    base = fo(LEVELS[level]["palette"])
    colours = list(image[base:base + 32])
    for p in range(0, 32, 4):
        colours[p] = colours[0]
    return colours


def step_quarter(a, q):
    """An attribute byte with the 2-bit palette number of quarter q stepped (3 wraps to 0)."""
    n = (((a >> 2 * q) & 3) + 1) & 3
    return (a & ~(3 << 2 * q) & 0xFF) | (n << 2 * q)


GRID_PICK = (40, 60)       # group 1 after one Tab: colour 16 + 4 * 2 + 2
PICKED = 0x1A
POSITION = 5               # the level colour at (88, 100)
POSITION_AT = (88, 100)
ATTR_CELL = 9              # the cursor after Right and Down
ATTR_CLICK = (52, 36)      # quarter 1 (top right) of cell 9
PICTURE_CLICK = (20, 20)   # quarter 3 (bottom right) of area 0


def test_colour_edits(t):
    level = 0
    original = t.demo()
    ed = t.editor()
    ed.wait_ready()
    ed.park_pointer()

    # F9: the window with group 0 of the NES colours and the level's working palette.
    shot = ed.key_and_settle("F9")
    check_painted(shot, palette_window_steps(0, working_palette(original, level)), "the palette window")
    shot = ed.key_and_settle("Tab")
    check_painted(shot, palette_window_steps(1, working_palette(original, level)), "group 1")
    shot = ed.click_and_settle(*GRID_PICK, button=3)
    check_painted(shot, [text_step("$%02x" % PICKED, 266, 178, 48, 13), ("fill", 266, 190, 281, 205, (PICKED,))],
                  "the readout of the picked colour")
    check(original[fo(LEVELS[level]["palette"] + POSITION)] != PICKED, "the position holds the colour already")
    shot = ed.click_and_settle(*POSITION_AT, button=1)
    image = bytearray(original)
    image[fo(LEVELS[level]["palette"] + POSITION)] = PICKED
    check_painted(shot, palette_window_steps(1, working_palette(image, level)), "the window after the assignment")
    # The screen behind the window is drawn again in the new colours.
    model = {p: c for p, c in view_model(t, bytes(image), level, 0, 0).items() if p[0] > 129 or p[1] > 197}
    problems = L.check_screen_view(shot, model)
    check(not problems, "the screen view beside the window: %s" % "; ".join(problems))
    shot = ed.key_and_settle("Return")
    problems = L.check_screen_view(shot, view_model(t, bytes(image), level, 0, 0))
    check(not problems, "the screen view after the palette editor: %s" % "; ".join(problems))

    # A: a right click on quarter 1 of the cursor's cell steps that quarter of the metatile's attribute.
    ed.key_and_settle("Right")
    ed.key_and_settle("Down")
    ed.key("a")
    shot = ed.click_and_settle(*ATTR_CLICK, button=3)
    metatile = image[fo(LEVELS[level]["layout"] + ATTR_CELL)]
    attr_at = fo(LEVELS[level]["attrs"] + metatile)
    image[attr_at] = step_quarter(image[attr_at], 1)
    # The byte is the metatile's: every cell that shows it is drawn again from the image at once.
    problems = L.check_screen_view(shot, view_model(t, bytes(image), level, 0, ATTR_CELL))
    check(not problems, "the screen view after the attribute step: %s" % "; ".join(problems))
    check_painted(shot, [text_step("$01", 266, 178, 48, 13)], "the quarter readout")
    ed.key("Return")

    # F10: the picture with area 0 framed; a left click in area 0 steps its quarter 3.
    shot = ed.key_and_settle("F10")
    check_painted(shot, [("frame", 0, 0, 31, 31, (48,))], "the frame of area 0")
    picture = shot
    shot = ed.click_and_settle(*PICTURE_CLICK, button=1)
    moved = L.differences(picture, shot)
    check(moved and all(16 <= x <= 30 and 16 <= y <= 30 for x, y in moved),
          "the click changed %d pixels, not all in quarter 3 of area 0: %r" % (len(moved), moved[:4]))
    image[fo(PICTURE_ATTRS)] = step_quarter(image[fo(PICTURE_ATTRS)], 3)
    shot = ed.key_and_settle("Return")
    check(L.numbers_drawn(shot), "the main display is not back after the picture editor")

    save_and_quit(ed, shot, ATTR_CELL)
    saved = L.read_bytes(t.rom)
    want = [fo(LEVELS[level]["palette"] + POSITION), attr_at, fo(PICTURE_ATTRS)]
    check(changed_bytes(original, saved) == sorted(want), "the save changed bytes %s, expected %s"
          % ([hex(i) for i in changed_bytes(original, saved)[:8]], [hex(i) for i in sorted(want)]))
    check(saved == bytes(image), "the changed bytes hold %s, expected %s"
          % ([hex(saved[i]) for i in want], [hex(image[i]) for i in want]))


# ---- Faults during a save ----------------------------------------------------------------------
# Each case makes a save fail, and says how to remove the cause while the editor runs (None: it
# stays). Every case: an edit, two failed saves with the error message (the file exactly as before,
# no temporary file left), editing goes on, then the cause removed and a save that writes the edit.

def as_nobody(t, binary):
    """argv that runs binary as the user nobody, or Skip when this machine cannot."""
    if os.geteuid() != 0:
        raise Skip("needs root to run the editor as another user")
    argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    try:
        probe = subprocess.run(argv + ["sh", "-c", 'test -x "$0"', binary], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=L.WAIT)
    except OSError:
        raise Skip("setpriv is missing")
    if probe.returncode != 0:
        raise Skip("the user nobody cannot run %s" % binary)
    return argv + [binary]


def fault_file_write_protected(t):
    t.demo()
    os.chmod(t.rom, 0o444)
    return t.work, None, lambda ed: os.chmod(t.rom, 0o644)


def fault_size_limit(t):
    t.demo()
    # A 100 KiB soft limit on files written, with SIGXFSZ ignored: the write fails part-way with
    # EFBIG. The soft limit may be raised again from outside without privileges.
    argv = ["bash", "-c", 'trap "" XFSZ; ulimit -S -f 100; exec "$0" "$@"', t.binary]

    def fix(ed):
        res = subprocess.run(["prlimit", "--pid", str(ed.proc.pid), "--fsize=unlimited:"],
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=L.WAIT)
        check(res.returncode == 0, "prlimit failed: %s" % res.stderr.decode(errors="replace").strip())
    return t.work, argv, fix


def fault_disk_full(t):
    if os.geteuid() != 0:
        raise Skip("needs root to mount a small file system")
    folder = os.path.join(t.root.path, "small")
    os.mkdir(folder)
    # Room for the image but not for a second copy of it.
    res = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=300k,mode=0755", "tmpfs", folder],
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=L.WAIT)
    if res.returncode != 0:
        raise Skip("mount refused: %s" % res.stderr.decode(errors="replace").strip())
    t.on_close(lambda: subprocess.run(["umount", folder], stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=L.WAIT))
    t.demo(os.path.join(folder, ROM))

    def fix(ed):
        res = subprocess.run(["mount", "-o", "remount,size=1m", folder], stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=L.WAIT)
        check(res.returncode == 0, "remount failed: %s" % res.stderr.decode(errors="replace").strip())
    return folder, None, fix


def fault_folder_write_protected(t):
    argv = as_nobody(t, t.binary)
    # A folder of root's that the user may read but not write, holding a file anyone may write.
    os.chmod(t.root.path, 0o755)
    os.chmod(t.work, 0o755)
    t.demo()
    os.chmod(t.rom, 0o666)
    return t.work, argv, lambda ed: os.chmod(t.work, 0o777)


SAVE_FAULTS = [
    # name, the set-up, the reason the message's second line gives
    ("write_protected_file", fault_file_write_protected, "Permission denied"),
    ("size_limit", fault_size_limit, "File too large"),
    ("disk_full", fault_disk_full, "No space left on device"),   # a line wider than the view
    ("write_protected_folder", fault_folder_write_protected, "Permission denied"),
]


def make_fault_test(setup, reason):
    def run(t):
        lines = [L.SAVE_FAILED, "%s: %s." % (ROM, reason)]
        folder, argv, fix = setup(t)
        path = os.path.join(folder, ROM)
        original = L.read_bytes(path)
        before = file_state(path)
        ed = t.editor(argv=argv, folder=folder)
        ed.wait_ready()
        shot = ed.key_and_settle("Insert")   # an edit that no failed save may lose
        edited = put_object_list(original, 0, LIST256, inserted(object_list(original, 0, LIST256), 0, 0))
        for _ in range(2):   # a failed save can be tried again, with the same result
            shot_of_message = save(ed, L.SAVE_FAILED)
            check(L.message_shown(shot_of_message, lines), "the message is not %r" % lines)
            check_unchanged(before, path)
            check_only(folder, [ROM])
            shot = dismiss(ed, shot)
        # Editing goes on: F2 shows level 1.
        shot = ed.key_and_settle("F2")
        check_view(t, shot, edited, 1, 0, 0)
        if fix is not None:
            fix(ed)
            mode = stat.S_IMODE(os.stat(path).st_mode)
            save(ed, L.SAVED)
            after = file_state(path)
            check(after["bytes"] == edited, "the save after the fix did not write the edited image (%d bytes differ)"
                  % len(changed_bytes(edited, after["bytes"])))
            check(after["mode"] == mode, "the saved file has mode %o, expected %o" % (after["mode"], mode))
            check_restore_point(folder, original)
            dismiss(ed, shot)
        quit_normally(ed)
        if fix is None:
            check_unchanged(before, path)
            check_only(folder, [ROM])
        else:
            check(L.read_bytes(path) == edited, "the file changed after the save")
            check_restore_point(folder, original)
    return run


# ---- A signal during a save -------------------------------------------------------------------
# The editor has Allegro's threads besides its own: a signal sent to the process must still wait
# until the save has renamed its file into place. The save is slowed in the fsync of its temporary
# file by tests/save/slow_fsync.cpp, and the signal comes while it sleeps there.

def make_signal_save_test(sig):
    def run(t):
        shim = os.path.join(t.build, "libslow_fsync.so")
        if not os.path.exists(shim):
            raise Skip("no %s" % shim)
        original = t.demo()
        flag = os.path.join(t.root.path, "fsync-started")
        env = {"LD_PRELOAD": shim, "SLOW_FSYNC_MS": "800", "SLOW_FSYNC_MATCH": ".%s.brimox-*" % ROM,
               "SLOW_FSYNC_FLAG": flag}
        ed = t.editor(env=env)
        ed.wait_ready()
        ed.key_and_settle("Insert")
        edited = put_object_list(original, 0, LIST256, inserted(object_list(original, 0, LIST256), 0, 0))
        ed.key("F5")
        L.wait_until(lambda: os.path.exists(flag), what="the save's slowed fsync")
        os.kill(ed.proc.pid, sig)
        status = ed.wait_exit()
        # The signal quits the editor as Escape does, once the save is complete: the file is the
        # new image, so nothing is left to keep in FILE.unsaved.
        check(status == 0, "exit status %d after the signal, expected the quit of Escape" % status)
        saved = L.read_bytes(t.rom)
        check(saved in (original, edited), "the file is neither the old nor the new image (%d bytes)" % len(saved))
        check(saved == edited, "the signal ended the editor before the save was complete")
        check_restore_point(t.work, original)
        check(not os.path.exists(t.rom + ".unsaved"), "FILE.unsaved written although the save was complete")
        check(ed.stdout().endswith(L.FAREWELL), "no farewell after the signal")
    return run


# ---- One whole session under AddressSanitizer -----------------------------------------------------

SANITIZER_ERRORS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:")


# ---- Test-play (F6) ----------------------------------------------------------------------------

# The stand-in emulator: copies the image it is given, then runs until the hold file goes. The
# editor's PATH holds no program, so the script names its own.
PLAY_SCRIPT = """#!/bin/sh
PATH=/usr/bin:/bin
cp "$1" "$BRIMOX_TEST_COPY.part" && mv "$BRIMOX_TEST_COPY.part" "$BRIMOX_TEST_COPY"
while [ -e "$BRIMOX_TEST_HOLD" ]; do sleep 0.05; done
"""
PLAY_LINES = ("No emulator: apt install fceux,", "or --emulator CMD")


def play_setup(t, emulator=True):
    """A private $TMPDIR, the stand-in emulator as $BRIMOX_EMULATOR (none with emulator False) and
    an empty folder as the PATH, so that no emulator of the machine's is ever found; returns
    (tmpdir, copy, hold, env)."""
    tmp, bin_folder = os.path.join(t.root.path, "tmp"), os.path.join(t.root.path, "bin")
    os.mkdir(tmp)
    os.mkdir(bin_folder)
    script = os.path.join(t.root.path, "emulator")
    with open(script, "w") as f:
        f.write(PLAY_SCRIPT)
    os.chmod(script, 0o755)
    copy, hold = os.path.join(t.root.path, "copy.nes"), os.path.join(t.root.path, "hold")
    env = {"TMPDIR": tmp, "PATH": bin_folder, "BRIMOX_TEST_COPY": copy, "BRIMOX_TEST_HOLD": hold}
    if emulator:
        env["BRIMOX_EMULATOR"] = script
    return tmp, copy, hold, env


def test_play_while_editing(t):
    t.demo()
    tmp, copy, hold, env = play_setup(t)
    open(hold, "w").close()
    ed = t.editor(env=env)
    ed.wait_ready()
    ed.key_and_wait_redraw("Insert")   # an edit that the emulator's image must hold
    ed.key("F6")
    L.wait_until(lambda: os.path.exists(copy), what="the emulator's copy of the image")
    plays = os.listdir(tmp)
    check(len(plays) == 1 and plays[0].startswith("brimox-play-") and plays[0].endswith(".nes")
          and len(plays[0]) == len("brimox-play-XXXXXX.nes"), "the temporary folder holds %r" % plays)
    mode = stat.S_IMODE(os.stat(os.path.join(tmp, plays[0])).st_mode)
    check(mode == 0o600, "the temporary file has mode %o" % mode)
    # The editor answers keys while the emulator runs.
    ed.key_and_wait_redraw("Page_Up")
    shot = ed.key_and_settle("Page_Down")
    check(os.listdir(tmp) == plays, "the temporary file went while its emulator runs")
    os.remove(hold)
    L.wait_until(lambda: not os.listdir(tmp), what="the temporary file to go after the emulator exits")
    save(ed, L.SAVED)
    check(L.read_bytes(copy) == L.read_bytes(t.rom), "the emulator got other bytes than F5 writes")
    dismiss(ed, shot)
    quit_normally(ed)


def test_play_without_emulator(t):
    t.demo()
    tmp, copy, _hold, env = play_setup(t, emulator=False)
    ed = t.editor(env=env)
    before = ed.wait_ready()
    ed.key("F6")

    def message_shown():
        shot = ed.screenshot()
        for i, line in enumerate(PLAY_LINES):
            if not L.text_drawn(shot, line, 128 - 4 * len(line), 120 + 8 * i, 0x0F, 0x30):
                return None
        return shot
    L.wait_until(message_shown, what="the no-emulator message")
    check(not os.listdir(tmp) and not os.path.exists(copy), "files left: %r" % os.listdir(tmp))
    # Editing goes on, and the next redraw takes the message away.
    ed.key_and_wait_redraw("Page_Down")
    L.wait_until(lambda: not L.differences(before, ed.screenshot(), L.cursor_frame(0)),
                 what="the display without the message")
    quit_normally(ed)


def test_session_under_asan(t):
    """Every command family once, in a run of the editor built with AddressSanitizer and
    UndefinedBehaviorSanitizer: no error, no leak at exit, exit status 0."""
    if not t.asan_build:
        raise Skip("no --asan-build folder given")
    binary = os.path.join(t.asan_build, "brimox")
    if not os.access(binary, os.X_OK):
        raise Skip("no sanitizer build of the editor at %s" % binary)
    t.demo()
    env = {"ASAN_OPTIONS": "detect_leaks=1:exitcode=23", "UBSAN_OPTIONS": "print_stacktrace=1"}
    ed = t.editor(binary=binary, env=env)
    ed.wait_ready(timeout=3 * L.WAIT)
    for k in ("F2", "F1", "Prior", "Next", "Right", "Down", "Left", "Up"):
        ed.key_and_settle(k)
    # Screen editor: select from the strip, place, pick an object (level 0, screen 0: one at (33, 48)).
    shot = ed.park_pointer()
    ed.click_and_settle(STRIP_X, STRIP_SLOT_Y[2], button=3,
                        expect_change=shot.region(*PREVIEW) != shot.region(*strip_slot_region(2)))
    ed.click_and_settle(100, 50, button=1)
    ed.click_and_settle(33, 48, button=3)
    # These redraw only with an object selected or the strip movable: a missed pick must not
    # stall the session, whose point is what the sanitizers say.
    for k in ("Home", "End", "Delete", "Insert", "Tab", "grave"):
        ed.key(k)
        ed.settle()
    # The palette editor with a pick, the picture editor with a step, the picture as last rendered.
    ed.key_and_settle("F9")
    ed.click_and_settle(*GRID_PICK, button=3)
    ed.key_and_settle("Return")
    ed.key_and_settle("F10")
    ed.click_and_settle(*PICTURE_CLICK, button=1)
    ed.key_and_settle("Return")
    ed.key_and_settle("F11")
    ed.key_and_settle("Return")   # the main display drawn again
    # The grid, the key help, the wheel on the screen view and the strip, a drag over three cells.
    ed.key_and_settle("g")
    ed.key_and_settle("h")
    ed.key_and_settle("space")
    for x, y, button in ((100, 100, 4), (100, 100, 5), (STRIP_X, 60, 5), (STRIP_X, 60, 4)):
        wheel(ed, x, y, button)
        ed.settle()
    drag(ed, [(116, 40), (84, 40), (52, 40)])   # ending on cell 9, the cursor's cell before it
    ed.park_pointer()
    ed.key("ctrl+z")   # the drag may have painted what the cells held: no redraw to wait for
    ed.settle()
    ed.key_and_settle("g")
    # The attribute editor on the cursor's cell (cell 9 since the pick), the layout map, a save.
    ed.key("a", hold=0.15)
    ed.click_and_settle(*ATTR_CLICK, button=3)
    ed.key("Return", hold=0.15)
    ed.key_and_settle("F12")
    shot = ed.key_and_settle("Return")
    save(ed, L.SAVED)
    dismiss(ed, shot, ATTR_CELL)
    ed.key("Escape")
    status = ed.wait_exit(timeout=3 * L.WAIT)
    err = ed.stderr()
    found = [m.decode() for m in SANITIZER_ERRORS if m in err]
    check(not found, "the sanitizers report %s: %s" % (found, err.decode(errors="replace")[-1500:]))
    check(status == 0, "exit status %d (23: a leak or error report)" % status)
    normal_run_output(ed)
    saved = L.read_bytes(t.rom)
    check(len(saved) == L.ROM_SIZE, "the saved file has %d bytes" % len(saved))


# ---- The window: its scale and title, the close button in an editor's loop; the command line -----

def shot_sequence(t, scale):
    """Screenshots of one run at a scale, downscaled: the main display, the palette editor (F9),
    the picture editor (F10) and the layout map (F12), each left with Enter. Each comes with
    whether every k x k block of the window was one colour."""
    ed = t.editor(scale=scale)
    shots = [("main display", ed.settle(ed.wait_ready()), ed.last_uniform)]
    for name, key in (("palette editor", "F9"), ("picture editor", "F10"), ("layout map", "F12")):
        ed.settle(ed.park_pointer())
        shots.append((name, ed.key_and_settle(key), ed.last_uniform))
        ed.key_and_settle("Return")
    quit_normally(ed)
    return shots


def make_same_picture_test(scale):
    """At scale k the window shows the k = 1 picture with every pixel a k x k block."""
    def run(t):
        t.demo()
        reference = shot_sequence(t, 1)
        scaled = shot_sequence(t, scale)
        for (name, want, _), (_, got, uniform) in zip(reference, scaled):
            check(uniform, "%s at scale %d: a %dx%d block holds more than one colour" % (name, scale, scale, scale))
            wrong = L.differences(want, got)
            check(not wrong, "%s at scale %d: %d pixels differ from scale 1, e.g. %r"
                  % (name, scale, len(wrong), wrong[:4]))
    return run


BLOCK_EDGE_SCALE = 3


def test_clicks_at_block_edges(t):
    """At scale 3 a click anywhere in a display pixel's 3x3 block acts on that pixel: the strip
    slot and the cells are clicked at the edges of blocks that lie on a boundary. Window pixel
    95 is display pixel 31 (cell column or row 0), window pixel 96 is display pixel 32."""
    k = BLOCK_EDGE_SCALE
    original = t.demo()
    row = LEVELS[0]
    slot = 1
    metatile = row["strip_start"] + slot
    cells = {0: (32 * k - 1, 32 * k - 1), 9: (32 * k, 32 * k)}   # cell -> window pixel clicked
    where = {cell: fo(row["layout"] + cell) for cell in cells}
    check(all(original[w] != metatile for w in where.values()), "a cell holds the metatile already")
    ed = t.editor(scale=k)
    shot = ed.wait_ready()
    slot_pixels = shot.region(*strip_slot_region(slot))
    ed.click_window(STRIP_X * k + k - 1, (1 + 33 * slot) * k, button=3)   # the slot's first row
    ed.park_pointer()
    # A busy machine may take a while to show the pick: the preview is watched until it does.
    try:
        shot = L.wait_until(lambda: (lambda s: s if s.region(*PREVIEW) == slot_pixels else None)(ed.screenshot()),
                            what="the preview to show strip slot %d" % slot)
    except L.E2EError:
        raise Failure("the preview does not show strip slot %d" % slot)
    shot = ed.settle(shot)
    for cell in sorted(cells):
        before = ed.park_pointer()
        ed.click_window(*cells[cell], button=1)
        ed.park_pointer()
        shot = ed.settle(L.wait_until(lambda: ed._changed_from(before),
                                      what="the display to change after a click for cell %d" % cell))
    edited = bytearray(original)
    for w in where.values():
        edited[w] = metatile
    check_view(t, shot, bytes(edited), 0, 0, max(cells))
    save_and_quit(ed, shot, max(cells))
    saved = L.read_bytes(t.rom)
    check(changed_bytes(original, saved) == sorted(where.values()), "the save changed bytes %s, expected %s"
          % ([hex(i) for i in changed_bytes(original, saved)[:8]], [hex(i) for i in sorted(where.values())]))


AUTO_SCALE_CASES = [
    # name, desktop size, the option given (None: none), the scale expected
    ("1920x1080", "1920x1080", ["--scale", "auto"], 4),
    ("640x480", "640x480", ["--scale", "auto"], 1),
    ("default_is_auto", "1920x1080", [], 4),
    ("712x534_fits_2", "712x534", ["-s", "auto"], 2),    # 640 is 89.9 % of 712, 480 is 89.9 % of 534
    ("711x534_fits_1", "711x534", ["--scale=auto"], 1),  # 640 is 90.01 % of 711
    ("1920x800_fits_3", "1920x800", ["--scale", "auto"], 3),   # 720 is exactly 90 % of 800
]


def make_auto_scale_test(size, option, scale):
    def run(t):
        server = L.XServer(first=int(t.x.display[1:]) + 1, size=size + "x24").start()
        t.on_close(server.stop)
        t.x = server
        t.demo()
        ed = t.editor(scale=scale, scale_option=option)

        want = (320 * scale, 240 * scale)
        seen = []

        def titled_window():
            # The window is titled once its mode is set; a busy X server may still report the
            # size of the window as Allegro first made it, so this waits for the size to settle.
            if not ed.running():
                if ed.restart_if_turned_away():
                    return None
                raise L.E2EError("the editor ended (status %s); stdout ends %r"
                                 % (ed.proc.returncode, ed.stdout()[-120:]))
            wins = [w for w in server.viewable_windows() if server.run(
                "xdotool", "getwindowname", w[0], check=False).startswith(b"brimox - ")]
            seen[:] = sorted({(w[3], w[4]) for w in wins})
            return wins if seen == [want] else None
        try:
            L.wait_until(titled_window, what="the editor's titled window")
        except L.E2EError:
            if not ed.running():
                raise
        sizes = seen
        check(sizes == [(320 * scale, 240 * scale)], "on a %s desktop the window is %s, expected %dx%d"
              % (size, " and ".join("%dx%d" % s for s in sizes), 320 * scale, 240 * scale))
        ed.wait_ready()
        check(ed.last_uniform, "a %dx%d block holds more than one colour" % (scale, scale))
        quit_normally(ed)
    return run


def test_window_title(t):
    original = t.demo()
    level, screen = 1, 1
    base = fo(LEVELS[level]["layout"] + 64 * screen)
    # A cell (rows 0-6, fully on the view) that holds one of the strip's first four metatiles, and
    # another of them to put there: placing the old one back sets the edit back by hand.
    cell = next((c for c in range(64) if (c & 7) < 7 and original[base + c] < 4), None)
    check(cell is not None, "no cell of level 1 screen 1 holds metatile 0-3")
    old = original[base + cell]
    new = (old + 1) % 4
    click = (32 * (cell >> 3) + 16, 32 * (cell & 7) + 16)

    def place(slot):
        shot = ed.park_pointer()
        ed.click_and_settle(STRIP_X, STRIP_SLOT_Y[slot], button=3,
                            expect_change=shot.region(*PREVIEW) != shot.region(*strip_slot_region(slot)))
        return ed.click_and_settle(*click, button=1)

    ed = t.editor()
    ed.wait_ready()
    wait_title(ed, title_of(ROM), "start-up")
    ed.key_and_settle("F2")
    wait_title(ed, title_of(ROM, 1, 0), "F2")
    ed.key_and_settle("Prior")
    wait_title(ed, title_of(ROM, level, screen), "Page Up")
    place(new)   # the strip of level 1 starts at metatile 0: slot k picks metatile k
    here = dict(cursor=cell)   # a placement moves the cursor to its cell
    wait_title(ed, title_of(ROM, level, screen, star=True, metatile=new, under_cursor=new, **here), "an edit")
    place(old)
    wait_title(ed, title_of(ROM, level, screen, metatile=old, under_cursor=old, **here), "the edit set back by hand")
    shot = place(new)
    wait_title(ed, title_of(ROM, level, screen, star=True, metatile=new, under_cursor=new, **here),
               "the edit made again")
    save(ed, L.SAVED)
    shot = dismiss(ed, shot, cell)
    wait_title(ed, title_of(ROM, level, screen, metatile=new, under_cursor=new, **here), "F5")
    place(old)   # the file holds the edit now: the old metatile differs from it
    wait_title(ed, title_of(ROM, level, screen, star=True, metatile=old, under_cursor=old, **here),
               "setting back a saved edit")
    ed.key_and_settle("F1")   # a level load picks its strip's first metatile
    wait_title(ed, title_of(ROM, 0, 0, star=True, **here), "F1")
    ed.key("Escape")
    check(ed.wait_exit() == 0, "exit status after Escape")
    saved = L.read_bytes(t.rom)
    check(changed_bytes(original, saved) == [base + cell] and saved[base + cell] == new,
          "the save changed bytes %s" % [hex(i) for i in changed_bytes(original, saved)[:8]])


CLOSE_IN_LOOPS = [
    # name, the key that opens an editor with a loop of its own
    ("palette_editor", "F9"),
    ("layout_map", "F12"),
]


def make_close_in_loop_test(key):
    def run(t):
        t.demo()
        before = file_state(t.rom)
        ed = t.editor()
        ed.wait_ready()
        ed.key_and_settle(key)
        quit_tests.request_close(t.x.display, quit_tests.drawing_window_parent(ed))
        status = ed.wait_exit()
        check(status == 0, "exit status %d after the close button in %s" % (status, key))
        normal_run_output(ed)
        check_unchanged(before, t.rom)
        check_only(t.work, [ROM])
    return run


def cmake_version():
    """The version the build was given: project(brimox VERSION x.y.z) of CMakeLists.txt."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "..", "CMakeLists.txt")) as f:
        return re.search(r"project\(brimox VERSION ([0-9.]+)", f.read()).group(1)


USAGE = b"usage: brimox [OPTIONS] [FILE]"

COMMAND_LINE_ENDS = [
    # name, arguments, exit status, what stdout must be (bytes: exactly; a function: a check)
    ("help", ["--help"], 0, lambda out: out.startswith(USAGE + b"\n") and b"--scale" in out),
    ("help_short", ["-h"], 0, lambda out: out.startswith(USAGE + b"\n")),
    ("help_after_options", ["--scale", "2", "megaman2.nes", "--help"], 0, lambda out: out.startswith(USAGE + b"\n")),
    ("version", ["--version"], 0, None),
    ("version_short", ["-V"], 0, None),
]

USAGE_ERRORS = [
    ("unknown_option", ["--bogus"]),
    ("unknown_short_option", ["-x"]),
    ("dash_file_without_double_dash", ["-odd.nes"]),
    ("missing_scale", ["--scale"]),
    ("missing_scale_short", ["megaman2.nes", "-s"]),
    ("missing_clean", ["--clean"]),
    ("missing_emulator", ["--emulator"]),
    ("second_file", ["a.nes", "b.nes"]),
    ("second_file_after_double_dash", ["a.nes", "--", "b.nes"]),
    ("scale_0", ["--scale", "0"]),
    ("scale_9", ["--scale=9"]),
    ("scale_word", ["-s", "big"]),
    ("scale_empty", ["--scale="]),
    ("scale_trailing", ["-s2x"]),
    ("scale_negative", ["--scale", "-1"]),
]


def run_plain(t, args):
    """The editor with `args` in the empty work folder and no X display: (status, stdout, stderr)."""
    res = subprocess.run([t.binary] + args, cwd=t.work, env=t.root.env(), stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=L.WAIT)
    return res.returncode, res.stdout, res.stderr


def make_command_line_end_test(args, status, stdout_ok):
    def run(t):
        got, out, err = run_plain(t, args)
        check(got == status, "%r: exit status %d, expected %d" % (args, got, status))
        if stdout_ok is None:
            want = b"brimox %s\n" % cmake_version().encode()
            check(out == want, "%r: stdout is %r, expected %r" % (args, out, want))
        else:
            check(stdout_ok(out), "%r: stdout is %r" % (args, out[:200]))
        check(err == b"", "%r: stderr is %r" % (args, err))
        check_only(t.work, [])
    return run


def make_usage_error_test(args):
    def run(t):
        got, out, err = run_plain(t, args)
        check(got == 2, "%r: exit status %d, expected 2" % (args, got))
        check(out == b"", "%r: stdout is %r (the banner?), expected nothing" % (args, out[:200]))
        lines = err.split(b"\n")
        check(len(lines) == 2 and lines[1] == b"" and USAGE in lines[0],
              "%r: stderr is %r, expected one line with %r" % (args, err, USAGE))
        check(lines[0].startswith(b"brimox: "), "%r: the error does not start with the program's name: %r"
              % (args, lines[0]))
        check_only(t.work, [])
    return run


FILE_ARGUMENTS = [
    # name, arguments, the file they name
    ("other_file", ["other.nes"], "other.nes"),
    ("file_after_double_dash", ["--", "-odd.nes"], "-odd.nes"),
    ("file_in_a_folder", ["sub/other.nes"], "sub/other.nes"),
]


def make_file_argument_test(args, name):
    """The editor edits the FILE named: the title names it, a save writes it and megaman2.nes
    beside it stays as it was; when it is missing, start-up names it in the error."""
    def run(t):
        original = t.demo()   # megaman2.nes, which must not be opened
        untouched = file_state(t.rom)
        path = os.path.join(t.work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        before = L.folder_state(t.work)
        ed = t.editor(argv=[t.binary] + args)
        check(ed.wait_exit() == 255, "exit status %s with %s missing" % (ed.proc.returncode, name))
        rest = banner_of(ed.stdout())
        want = b"Error: unable to open '%s'.\n" % name.encode()
        check(rest == want, "after the banner stdout is %r, expected %r" % (rest, want))
        reason = b"brimox: cannot open '%s': No such file or directory\n" % name.encode()
        check(ed.stderr() == reason, "stderr is %r, expected %r" % (ed.stderr(), reason))
        check(L.folder_state(t.work) == before, "the folder changed")

        other = t.demo(path, seed=7)
        check(other != original, "the two images are the same")
        ed = t.editor(argv=[t.binary] + args)
        ed.wait_ready()
        wait_title(ed, title_of(name, image=other), "start-up")
        shot = ed.key_and_settle("Insert")
        edited = put_object_list(other, 0, LIST256, inserted(object_list(other, 0, LIST256), 0, 0))
        wait_title(ed, title_of(name, star=True, image=edited), "an edit")
        save(ed, L.SAVED)
        check(L.read_bytes(path) == edited, "the save did not write the edit to %s" % name)
        check_unchanged(untouched, t.rom, "megaman2.nes")
        dismiss(ed, shot)
        quit_normally(ed)
        check(L.read_bytes(path) == edited, "%s changed after the save" % name)
        check_unchanged(untouched, t.rom, "megaman2.nes")
    return run

# ---- The window's identity on the desktop -------------------------------------------------------

def top_level_window(x, wid):
    """The top-level window that holds window `wid` (Allegro draws in a child of its own)."""
    while True:
        info = x.run("xwininfo", "-id", wid, "-tree").decode(errors="replace")
        root = re.search(r"Root window id: (0x[0-9a-f]+)", info).group(1)
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", info).group(1)
        if parent == root:
            return wid
        wid = parent


def window_property(x, wid, name, form):
    """A property of a window as xprop shows it in format `form` (8x: bytes, 32c: numbers):
    (its type, the list of its values), or (None, []) when the window has none."""
    out = x.run("xprop", "-id", wid, "-f", name, form, " $0+", name).decode(errors="replace")
    found = re.match(r"%s\(([A-Z0-9_]+)\) (.*)$" % re.escape(name), out.strip(), re.S)
    if not found:
        return None, []
    return found.group(1), [int(v, 0) for v in re.findall(r"0x[0-9a-f]+|\d+", found.group(2))]


def window_class(x, wid):
    out = x.run("xprop", "-id", wid, "WM_CLASS").decode(errors="replace")
    return re.findall(r'"([^"]*)"', out)


def utf8_name(x, wid):
    """_NET_WM_NAME: its type and its text, which must be valid UTF-8."""
    kind, values = window_property(x, wid, "_NET_WM_NAME", "8x")
    try:
        return kind, bytes(values).decode("utf-8")
    except UnicodeDecodeError as e:
        raise Failure("_NET_WM_NAME is not UTF-8 (%s): %r" % (e, bytes(values)))


IDENTITY_NAMES = [
    # name, the FILE's name as bytes, how the title shows it
    ("japanese", "ロックマン.nes".encode(), "ロックマン.nes"),
    # A name that is no UTF-8 (a Latin-1 "é"): its byte shows as U+FFFD, the rest as it is.
    ("latin1_byte", b"rockman\xe9.nes", "rockman\ufffd.nes"),
]


def make_identity_test(file_name, shown):
    """WM_CLASS brimox/Brimox, and the title in UTF-8 as _NET_WM_NAME, at start and after a move."""
    def run(t):
        path = os.path.join(os.fsencode(t.work), file_name)
        t.demo(os.fsdecode(path))
        ed = t.editor(argv=[t.binary, file_name])
        ed.wait_ready()
        top = top_level_window(t.x, ed.window[0])
        check(window_class(t.x, top) == ["brimox", "Brimox"], "WM_CLASS is %r, expected brimox, Brimox"
              % window_class(t.x, top))
        for key, screen in ((None, 0), ("Prior", 1)):
            if key:
                ed.key_and_settle(key)
            want = "brimox - %s - level 0 screen %d" % (shown, screen)
            seen = []

            def named():
                seen[:] = [utf8_name(t.x, top)]
                return seen[0][0] == "UTF8_STRING" and seen[0][1].startswith(want)
            try:
                L.wait_until(named, timeout=5)
            except L.E2EError:
                raise Failure("%s the _NET_WM_NAME is %r, expected a UTF8_STRING starting %r"
                              % ("after " + key if key else "at start", seen[0], want))
        quit_normally(ed)
    return run


def read_xpm(path):
    """An XPM of one character a pixel: (width, height, rows of 0xRRGGBB)."""
    with open(path) as f:
        strings = re.findall(r'"([^"]*)"', f.read())
    width, height, ncolours, cpp = map(int, strings[0].split())
    check(cpp == 1, "%s has %d characters a pixel" % (path, cpp))
    colours = {}
    for line in strings[1:1 + ncolours]:
        _key, value = line[1:].split()[-2:]   # "C c #RRGGBB"
        colours[line[0]] = int(value.lstrip("#"), 16)
    return width, height, [[colours[c] for c in row] for row in strings[1 + ncolours:1 + ncolours + height]]


def pixmap_rows(display, pixmap):
    """A pixmap's size and pixels (0xRRGGBB on the test's 24-bit server), read through Xlib."""
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    u, i = ctypes.c_uint, ctypes.c_int
    x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(i),
                               ctypes.POINTER(i), ctypes.POINTER(u), ctypes.POINTER(u), ctypes.POINTER(u),
                               ctypes.POINTER(u)]
    x.XGetImage.restype = ctypes.c_void_p
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, i, i, u, u, ctypes.c_ulong, i]
    x.XGetPixel.restype = ctypes.c_ulong
    x.XGetPixel.argtypes = [ctypes.c_void_p, i, i]
    x.XDestroyImage.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(display.encode())
    check(dpy, "cannot open display %s" % display)
    try:
        root, at_x, at_y = ctypes.c_ulong(), i(), i()
        w, h, border, depth = u(), u(), u(), u()
        check(x.XGetGeometry(dpy, pixmap, root, at_x, at_y, w, h, border, depth), "pixmap 0x%x is gone" % pixmap)
        image = x.XGetImage(dpy, pixmap, 0, 0, w.value, h.value, 0xFFFFFFFF, 2)   # ZPixmap
        check(image, "cannot read pixmap 0x%x" % pixmap)
        rows = [[x.XGetPixel(image, px, py) & 0xFFFFFF for px in range(w.value)] for py in range(h.value)]
        x.XDestroyImage(image)
        return w.value, h.value, rows
    finally:
        x.XCloseDisplay(dpy)


def test_window_icon(t):
    """The window's icon is app/brimox.xpm (not Allegro's logo), as the WM_HINTS pixmap that
    Allegro makes of it and as _NET_WM_ICON."""
    width, height, rows = read_xpm(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app",
                                                "brimox.xpm"))
    t.demo()
    ed = t.editor()
    ed.wait_ready()
    top = top_level_window(t.x, ed.window[0])
    hints = t.x.run("xprop", "-id", top, "WM_HINTS").decode(errors="replace")
    found = re.search(r"bitmap id # to use for icon: (0x[0-9a-f]+)", hints)
    check(found, "WM_HINTS name no icon pixmap: %r" % hints)
    got = pixmap_rows(t.x.display, int(found.group(1), 16))
    check(got[:2] == (width, height), "the WM_HINTS icon is %dx%d, expected %dx%d" % (got[:2] + (width, height)))
    wrong = [(px, py) for py in range(height) for px in range(width) if got[2][py][px] != rows[py][px]]
    check(not wrong, "the WM_HINTS icon differs from brimox.xpm at %d pixels, e.g. %s" % (len(wrong), wrong[:4]))
    kind, values = window_property(t.x, top, "_NET_WM_ICON", "32c")
    want = [width, height] + [0xFF000000 | rgb for row in rows for rgb in row]
    check(kind == "CARDINAL" and values == want, "_NET_WM_ICON is %s %r..., expected the ARGB of brimox.xpm"
          % (kind, values[:6]))
    quit_normally(ed)


class TerminalEditor(L.Editor):
    """The editor with a pseudo-terminal for its standard output, as in a terminal window; its
    standard input stays /dev/null, so it does not wait for a key."""

    def start(self):
        self._err = open(os.path.join(self.logdir, "stderr"), "wb")
        self._out = None
        self.output = b""
        self.master, slave = pty.openpty()
        self.started = time.monotonic()
        try:
            self.proc = subprocess.Popen(self.argv, cwd=self.folder, env=self.env(), stdin=subprocess.DEVNULL,
                                         stdout=slave, stderr=self._err, start_new_session=True)
        finally:
            os.close(slave)
        return self

    def stdout(self):
        """What the terminal got so far, its line ends ("\r\n" on a terminal) as in a file."""
        while self.master is not None and select.select([self.master], [], [], 0)[0]:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:   # EIO: the editor has ended and closed the terminal
                chunk = b""
            if not chunk:
                os.close(self.master)
                self.master = None
                break
            self.output += chunk
        return self.output.replace(b"\r\n", b"\n")

    def stop(self):
        super().stop()
        if self.master is not None:
            os.close(self.master)
            self.master = None


FAREWELLS = [
    # name, a terminal for stdout, the locale, the square expected
    ("terminal_utf8", True, "C.UTF-8", "\u25a0".encode()),
    ("terminal_c_locale", True, "C", b"\xfe"),
    ("file_utf8", False, "C.UTF-8", b"\xfe"),
]


def make_farewell_test(terminal, locale, square):
    def run(t):
        t.demo()
        env = {"LANG": locale, "LC_ALL": locale, "LC_CTYPE": locale}
        if terminal:
            logdir = os.path.join(t.root.log, "terminal")
            os.mkdir(logdir)
            ed = TerminalEditor(t.x, t.binary, t.work, logdir, argv=[t.binary, "--scale", str(t.scale)], env=env,
                                scale=t.scale, root=t.root)
            t.editors.append(ed)
            ed.start()
        else:
            ed = t.editor(env=env)
        ed.wait_ready()
        ed.key("Escape")
        check(ed.wait_exit() == 0, "exit status %s after Escape" % ed.proc.returncode)
        rest = banner_of(ed.stdout())
        want = L.PRESS_ANY_KEY.encode() + b"\n" + L.FAREWELL.replace(b"\xfe", square)
        check(rest == want, "after the banner stdout is %r, expected %r" % (rest, want))
    return run


SCALE_WARNINGS = [
    # name, the desktop, --scale, whether the window is larger than the desktop
    ("8_on_1920x1080", "1920x1080", 8, True),
    ("4_fills_1280x960", "1280x960", 4, False),
    ("4_on_1280x959", "1280x959", 4, True),   # one row short
]


def make_scale_warning_test(size, scale, larger):
    """--scale N whose window is larger than the desktop: one line on stderr, and the editor opens
    its window of that size all the same and runs."""
    def run(t):
        server = L.XServer(first=int(t.x.display[1:]) + 1, size=size + "x24").start()
        t.on_close(server.stop)
        t.x = server
        t.demo()
        ed = t.editor(scale=scale)
        want = (320 * scale, 240 * scale)

        def titled_window():
            if not ed.running():
                if ed.restart_if_turned_away():
                    return None
                raise L.E2EError("the editor ended (status %s); stderr %r" % (ed.proc.returncode, ed.stderr()))
            wins = [w for w in server.viewable_windows(*want) if server.run(
                "xdotool", "getwindowname", w[0], check=False).startswith(b"brimox - ")]
            return wins[0] if wins else None
        # Past the desktop's edge the window shows nothing to look at: its title says it runs.
        ed.window = L.wait_until(titled_window, what="the editor's titled %dx%d window" % want)
        ed.focus()
        quit_normally(ed)
        width, height = map(int, size.split("x"))
        expected = (b"Warning: --scale %d makes a %dx%d window, larger than the %dx%d desktop.\n"
                    % (scale, want[0], want[1], width, height)) if larger else b""
        check(ed.stderr() == expected, "stderr is %r, expected %r" % (ed.stderr(), expected))
    return run


# ---- The modes, named in the title and left with Enter or Escape -------------------------------

PALETTE_TITLE = "palette editor (Enter: back)"
PICTURE_TITLE = "picture attributes (Enter: back)"
LAYOUT_TITLE = "layout map (Enter: back)"
HELP_TITLE = "key help (any key: back)"
MESSAGE_TITLE = "message (Enter: go on)"


MODES = [
    # name, the keys that open it from the main display, the title part of each mode they open
    ("palette_editor", ["F9"], [PALETTE_TITLE]),
    ("metatile_attributes", ["a"], ["metatile attributes (Enter: back)"]),
    ("picture_attributes", ["F10"], [PICTURE_TITLE]),
    ("picture_as_last_drawn", ["F11"], [PICTURE_TITLE]),
    ("layout_map", ["F12"], [LAYOUT_TITLE]),
    ("key_help_question", ["shift+slash"], [HELP_TITLE]),
    ("key_help_h", ["h"], [HELP_TITLE]),
    ("save_message", ["F5"], [MESSAGE_TITLE]),
    # Escape leaves the mode on top only: the palette editor opened from the picture editor.
    ("palette_of_the_picture", ["F10", "F9"], [PICTURE_TITLE, PALETTE_TITLE]),
]


def make_mode_test(keys, titles):
    """The title names each mode and how to leave it; Enter leaves it, and so does Escape, to the
    same display: the main display as it was at start-up, whose title has no mode part. There
    Escape quits."""
    def run(t):
        t.demo()
        ed = t.editor()
        fresh = ed.settle(ed.wait_ready())
        wait_title(ed, title_of(ROM), "start-up")
        back = title_of(ROM, mode=titles[-2]) if len(titles) > 1 else title_of(ROM)
        for leave in ("Return", "Escape"):
            for key, title in zip(keys, titles):
                ed.key(key)
                wait_title(ed, title_of(ROM, mode=title), key)
            ed.key(leave)
            wait_title(ed, back, "%s in the %s" % (leave, titles[-1]))
            if len(titles) > 1:
                ed.key("Return")
                wait_title(ed, title_of(ROM), "Enter in the %s" % titles[-2])
            ed.park_pointer()
            wait_display(ed, fresh, "the main display after %s in the %s" % (leave, titles[-1]), L.cursor_frame(0))
        quit_normally(ed)
    return run


def pointer_part(image, level, screen, x, y):
    """The title's part about a pointer at display (x, y): over the screen view the cell (column,
    row), the layout byte there and the type of the object whose square is under the pointer (the
    256-entry list's first); over the strip (on its first page) the metatile of the slot there and
    how many cells of the level's screens hold it; None elsewhere."""
    if 286 <= x <= 317 and 1 <= y <= 131:
        metatile = LEVELS[level]["strip_start"] + min((y - 1) >> 5, 3)
        start = fo(LEVELS[level]["layout"])
        cells = image[start:start + 64 * SCREEN_COUNTS[level]].count(metatile)
        return "strip $%02x, used in %d cell%s of the level" % (metatile, cells, "" if cells == 1 else "s")
    if not (0 <= x <= 255 and 0 <= y <= 239):
        return None
    column, row = x >> 5, y >> 5
    part = "cell %d,%d $%02x" % (column, row, image[fo(LEVELS[level]["layout"] + 64 * screen + 8 * column + row)])
    for which in (LIST256, LIST64):
        for _i, ox, oy, kind in on_screen(object_list(image, level, which), level, screen):
            if pointer_over(ox, oy, x, y):
                return part + ", object $%02x" % kind
    return part


def test_title_pointer_part(t):
    """Over the screen view the title names the cell under the pointer, its layout byte and the
    object there; off the view, and in an editor, it names none."""
    image = t.demo()
    points = [(0, 0), (100, 50), (255, 239), (256, 100), (300, 60)]
    # A point over an object of each list, where it is the one a right click would find.
    for which in (LIST256, LIST64):
        view = on_screen(object_list(image, 0, which), 0, 0)
        point = hit_point(image, 0, 0, which, view[0][0]) if view else None
        check(point is not None, "no point of screen 0 finds an object of the %d-entry list" % which[1])
        points.append(point)
    ed = t.editor()
    ed.wait_ready()
    for x, y in points:
        ed.move(x, y)
        wait_title(ed, title_of(ROM, pointer=pointer_part(image, 0, 0, x, y)), "a move to (%d, %d)" % (x, y))
    # In an editor the pointer over the screen view adds nothing; back in the main display it does.
    ed.move(200, 100)
    wait_title(ed, title_of(ROM, pointer=pointer_part(image, 0, 0, 200, 100)), "a move to (200, 100)")
    ed.key("F9")
    wait_title(ed, title_of(ROM, mode=PALETTE_TITLE), "F9")
    ed.key("Return")
    wait_title(ed, title_of(ROM, pointer=pointer_part(image, 0, 0, 200, 100)), "Enter in the palette editor")
    # After a placement the part reads the image as it is now.
    shot = ed.park_pointer()
    ed.click_and_settle(STRIP_X, STRIP_SLOT_Y[1], button=3,
                        expect_change=shot.region(*PREVIEW) != shot.region(*strip_slot_region(1)))
    metatile = LEVELS[0]["strip_start"] + 1
    edited = bytearray(image)
    edited[fo(LEVELS[0]["layout"] + 8 * 3 + 1)] = metatile
    check(bytes(edited) != image, "cell 3,1 holds metatile %d already" % metatile)
    ed.click(100, 50)
    wait_title(ed, title_of(ROM, star=True, metatile=metatile, pointer=pointer_part(bytes(edited), 0, 0, 100, 50),
                            image=bytes(edited), cursor=8 * 3 + 1), "a placement at (100, 50)")
    ed.key("Escape")
    check(ed.wait_exit() == 0, "exit status after Escape")


# ---- Keys held down -----------------------------------------------------------------------------

REPEAT_DELAY = 0.5    # seconds from the press to the first repeat
REPEAT_EVERY = 0.05   # seconds between repeats


def repeat_steps(held):
    """The steps of a key held `held` seconds: one at the press, and from REPEAT_DELAY on one every
    REPEAT_EVERY."""
    return 1 if held < REPEAT_DELAY else 2 + int((held - REPEAT_DELAY) / REPEAT_EVERY)


def hold_down(ed, key, seconds, meanwhile=None):
    """Holds `key` for `seconds` (meanwhile(start) runs during the hold). Returns the shortest and
    the longest time the editor can have had it down: from the end of the keydown to the start of
    the keyup, and from the start of the keydown to the end of the keyup."""
    t0 = time.monotonic()
    ed.key_down(key)
    t1 = time.monotonic()
    try:
        if meanwhile:
            meanwhile(t0)
        time.sleep(max(0.0, t1 + seconds - time.monotonic()))
    finally:
        t2 = time.monotonic()
        ed.key_up(key)
        t3 = time.monotonic()
    return t2 - t1, t3 - t0


def settled_title(ed):
    """The title once it has stayed the same for 0.2 s."""
    seen = [ed.title()]

    def still():
        time.sleep(0.2)
        now = ed.title()
        same = now == seen[0]
        seen[0] = now
        return same
    L.wait_until(still, interval=0, what="the title to settle")
    return seen[0]


def check_held(ed, key, seconds, number, start, sign, first, last):
    """Holds `key`, which steps the title's `number` by `sign` from `start` within first..last;
    checks that it made as many steps as the hold's length allows. Returns the number then."""
    shortest, longest = hold_down(ed, key, seconds)
    # A loaded machine may run late passes and so fewer repeats: slack below more than above.
    fewest, most = repeat_steps(shortest - 0.25), repeat_steps(longest + 0.1)
    low, high = sorted(min(max(start + sign * n, first), last) for n in (fewest, most))
    got = title_number(settled_title(ed), number)
    check(low <= got <= high, "%s held %.2f-%.2f s took the %s from %d to %s, expected %d-%d"
          % (key, shortest, longest, number, start, got, low, high))
    return got


def test_held_keys_repeat(t):
    """Page Up held: one step at the press, the next after half a second, then 20 a second; the
    same for Page Down, F1/F2, Tab and `, and the arrows (to the last cell, where they stop)."""
    image = t.demo()
    ed = t.editor()
    ed.wait_ready()
    for key in ("Right", "Down"):
        hold_down(ed, key, 1.2)
    check_view(t, ed.settle(ed.park_pointer()), image, 0, 0, 63)

    def early(t0):
        # One short press is one step: 0.3 s into the hold the editor is still on screen 1.
        wait_title(ed, lambda title: title_number(title, "screen") not in (None, 0), "Page Up held")
        time.sleep(max(0.0, t0 + 0.3 - time.monotonic()))
        title = ed.title()
        if time.monotonic() < t0 + REPEAT_DELAY - 0.05:   # else too late to tell
            check(title_number(title, "screen") == 1, "0.3 s into a held Page Up the title is %r" % title)
    shortest, longest = hold_down(ed, "Prior", 1.1, early)
    screen = title_number(settled_title(ed), "screen")
    fewest, most = repeat_steps(shortest - 0.25), repeat_steps(longest + 0.1)
    check(fewest <= screen <= most, "Page Up held %.2f-%.2f s went to screen %d, expected %d-%d"
          % (shortest, longest, screen, fewest, most))
    check_held(ed, "Next", 1.0, "screen", screen, -1, 0, 23)
    page = check_held(ed, "Tab", 1.0, "page", 1, 1, 1, 36)
    check_held(ed, "grave", 1.0, "page", page, -1, 1, 36)
    level = check_held(ed, "F2", 1.0, "level", 0, 1, 0, 13)
    check_held(ed, "F1", 1.0, "level", level, -1, 0, 13)
    ed.key("Escape")
    check(ed.wait_exit() == 0, "exit status after Escape")


# ---- The mouse: a drag, the wheel -------------------------------------------------------------

def drag(ed, points, each=None):
    """The left button pressed at the first point (display pixels), held over the others and let go
    at the last; each(point) runs once the pointer is there (by default a settle)."""
    ed.move(*points[0])
    time.sleep(0.06)
    ed.x.run("xdotool", "mousedown", "1")
    try:
        for i, p in enumerate(points):
            if i:
                ed.move(*p)
            (each or (lambda _p: ed.settle()))(p)
    finally:
        ed.x.run("xdotool", "mouseup", "1")


def test_drag_paints_cells(t):
    """The left button held over seven cells (and off the view and back on the way) paints each
    with the picked metatile; one Ctrl+Z takes the whole stroke back."""
    original = t.demo()
    layout = fo(LEVELS[0]["layout"])
    metatile = LEVELS[0]["strip_start"] + 1   # strip slot 1 after the level load
    row = next((r for r in range(7) if all(original[layout + 8 * c + r] != metatile for c in range(7))), None)
    check(row is not None, "no row of screen 0 has seven cells without metatile %d" % metatile)
    ed = t.editor()
    shot = ed.wait_ready()
    ed.click_and_settle(STRIP_X, STRIP_SLOT_Y[1], button=3,
                        expect_change=shot.region(*PREVIEW) != shot.region(*strip_slot_region(1)))
    wait_title(ed, title_of(ROM, metatile=metatile), "the pick")
    y = 32 * row + 12
    points = [(32 * c + 4 + 3 * c, y) for c in range(7)]
    path = points[:4] + [(270, y)] + points[4:]

    def painted(p):
        if p[0] > 255:   # the cursor at the last cell painted, cell 3 of the row
            wait_title(ed, title_of(ROM, star=True, metatile=metatile, cursor=8 * 3 + row, under_cursor=metatile),
                       "the drag off the screen view")
        else:
            part = "cell %d,%d $%02x" % (p[0] >> 5, row, metatile)
            wait_title(ed, lambda title: " - " + part in title, "the drag into cell %d,%d" % (p[0] >> 5, row))
    drag(ed, path, painted)
    edited = bytearray(original)
    for c in range(7):
        edited[layout + 8 * c + row] = metatile
    last = 8 * 6 + row
    check_view(t, ed.settle(ed.park_pointer()), bytes(edited), 0, 0, last)
    ed.key("ctrl+z")
    wait_title(ed, title_of(ROM, metatile=metatile, notice="undid: paint 7 cells", cursor=last),
               "one Ctrl+Z after the drag")
    check_view(t, ed.settle(ed.park_pointer()), original, 0, 0, last)
    save(ed, L.SAVED)
    check(L.read_bytes(t.rom) == original, "the save after the undo wrote bytes %s"
          % [hex(i) for i in changed_bytes(original, L.read_bytes(t.rom))[:8]])
    ed.key("Return")
    quit_normally(ed)


def wheel(ed, x, y, button):
    """One step of the wheel with the pointer at display (x, y): X's button 4 turns it up, 5 down."""
    ed.move(x, y)
    time.sleep(0.06)
    ed.x.run("xdotool", "click", str(button))


WHEEL_STEPS = [
    # where, X button, the screen and the strip page after it
    ((100, 100), 4, 1, 1),   # up over the screen view: the next screen, as Page Up
    ((255, 239), 4, 2, 1),
    ((100, 100), 5, 1, 1),   # down: the previous one
    ((256, 100), 4, 1, 1),   # right of the view: nothing, and nothing kept for later
    ((0, 0), 5, 0, 1),
    ((100, 100), 5, 0, 1),   # none before the first
    ((286, 1), 5, 0, 2),     # down over the strip: its next page, as Tab
    ((317, 131), 5, 0, 3),
    ((285, 60), 4, 0, 3),    # the strip's frame: nothing
    ((300, 60), 4, 0, 2),    # up: the previous page, as `
    ((300, 60), 4, 0, 1),
    ((300, 60), 4, 0, 1),    # none before the first
    ((100, 100), 4, 1, 1),
]


def test_wheel(t):
    t.demo()
    ed = t.editor()
    ed.wait_ready()
    for (x, y), button, screen, page in WHEEL_STEPS:
        wheel(ed, x, y, button)
        wait_title(ed, lambda title: (title_number(title, "screen"), title_number(title, "page")) == (screen, page),
                   "the wheel %s at (%d, %d): screen %d, strip page %d" % ("up" if button == 4 else "down", x, y,
                                                                           screen, page))
    # The wheel shows the strip's pages that Tab shows.
    wheel(ed, STRIP_X, 60, 5)
    wait_title(ed, lambda title: title_number(title, "page") == 2, "the wheel down over the strip")
    by_wheel = ed.settle(ed.park_pointer()).region(*strip_slot_region(0))
    wheel(ed, STRIP_X, 60, 4)
    wait_title(ed, lambda title: title_number(title, "page") == 1, "the wheel up over the strip")
    ed.park_pointer()
    shot = ed.key_and_settle("Tab")
    check(shot.region(*strip_slot_region(0)) == by_wheel, "the strip after Tab is not the one the wheel showed")
    quit_normally(ed)


# ---- G: the grid --------------------------------------------------------------------------------

def test_grid(t):
    """Off at start; G draws the dotted grid on the cells' edges (over the screen view only), it
    stays through a screen change, and a second G takes it away."""
    image = t.demo()
    ed = t.editor()
    check_view(t, ed.settle(ed.wait_ready()), image, 0, 0, 0)
    shot = ed.key_and_settle("g")
    check_view(t, shot, image, 0, 0, 0, grid=True)
    check(set(shot.region(256, 30, 285, 240)) == {L.nes_rgb(0x0D)}, "the grid reaches beyond the screen view")
    check_view(t, ed.key_and_settle("Prior"), image, 0, 1, 0, grid=True)
    check_view(t, ed.key_and_settle("g"), image, 0, 1, 0)
    quit_normally(ed)


# ---- Ctrl+S ------------------------------------------------------------------------------------

def test_ctrl_s_saves(t):
    """Ctrl+S saves as F5 does, in the main display and in the picture editor: the message, Enter,
    the file's bytes."""
    original = t.demo()
    ed = t.editor()
    ed.wait_ready()
    shot = ed.key_and_settle("Insert")
    image = bytearray(put_object_list(original, 0, LIST256, inserted(object_list(original, 0, LIST256), 0, 0)))
    wait_title(ed, title_of(ROM, star=True, image=bytes(image)), "Insert")
    save(ed, L.SAVED, "ctrl+s")
    wait_title(ed, title_of(ROM, mode=MESSAGE_TITLE), "Ctrl+S")
    check(L.read_bytes(t.rom) == image, "Ctrl+S did not write the edited image")
    check_restore_point(t.work, original)
    dismiss(ed, shot)
    wait_title(ed, title_of(ROM, image=bytes(image)), "Enter on the save's message")

    ed.key_and_settle("F10")
    ed.click_and_settle(*PICTURE_CLICK, button=1)
    image[fo(PICTURE_ATTRS)] = step_quarter(image[fo(PICTURE_ATTRS)], 3)
    wait_title(ed, title_of(ROM, star=True, mode=PICTURE_TITLE), "a step in the picture editor")
    save(ed, L.SAVED, "ctrl+s")
    check(L.read_bytes(t.rom) == bytes(image), "Ctrl+S in the picture editor did not write the edited image")
    ed.key("Return")
    wait_title(ed, title_of(ROM, mode=PICTURE_TITLE), "Enter on the save's message")
    ed.key_and_settle("Return")
    quit_normally(ed)


# ---- Ctrl+O and a start from a launcher: Allegro's file selector -----------------------------------

SELECTOR_TITLE = "Open an image (262160 bytes)"
GUI_INK = 48   # the colour of the dialogs' texts


def wait_selector(ed, after):
    """Waits until the window shows the file selector; returns the display's screenshot (the
    dialogs are drawn at the display's size and scaled with it)."""
    def shown():
        if not ed.running():
            raise Failure("the editor ended (status %s) after %s" % (ed.proc.returncode, after))
        shot = ed.screenshot()
        return shot if L.find_text(shot, SELECTOR_TITLE, GUI_INK) else None
    try:
        return L.wait_until(shown, what="the file selector")
    except L.E2EError:
        raise Failure("no file selector after %s" % after)


def choose_in_selector(ed, name, shot):
    """Types `name` into the selector's path in place of the one it shows (the current file's, or
    the folder's), and Enter. `shot` is the window with the selector: the name is typed once it
    shows in one more place than there (the list may show it too)."""
    listed = set(L.find_texts(shot, name, GUI_INK))
    clear = len(os.path.join(os.path.realpath(ed.folder), ROM)) + 16
    ed.x.run("xdotool", "key", "--delay", "4", "--repeat", str(clear), "BackSpace")
    ed.x.run("xdotool", "type", "--delay", "15", name)
    try:
        L.wait_until(lambda: set(L.find_texts(ed.screenshot(), name, GUI_INK)) - listed,
                     what="%s in the selector's path" % name)
    except L.E2EError:
        raise Failure("the selector's path does not show %s" % name)
    ed.key("Return")


def make_open_test(with_edits):
    """Ctrl+O, a second image typed into the selector: the editor edits it (the title names it, F5
    writes it and not the first). Unsaved edits of the first are kept in FIRST.unsaved first, and
    a message says so."""
    def run(t):
        first = t.demo()
        second_path = os.path.join(t.work, "second.nes")
        second = t.demo(second_path, seed=5)
        check(second != first, "the two images are the same")
        ed = t.editor()
        ed.wait_ready()
        edited_first = first
        if with_edits:
            ed.key_and_settle("Insert")
            edited_first = put_object_list(first, 0, LIST256, inserted(object_list(first, 0, LIST256), 0, 0))
            wait_title(ed, title_of(ROM, star=True, image=edited_first), "Insert")
        ed.key("ctrl+o")
        choose_in_selector(ed, "second.nes", wait_selector(ed, "Ctrl+O"))
        if with_edits:
            wait_title(ed, title_of("second.nes", mode=MESSAGE_TITLE), "choosing second.nes")
            line = L.line_with_path("Unsaved edits kept in ", ROM, ".unsaved.")
            try:
                L.wait_until(lambda: L.message_shown(ed.screenshot(), [line]), what="the message")
            except L.E2EError:
                raise Failure("no message %r" % line)
            check(L.read_bytes(t.rom + ".unsaved") == edited_first, "megaman2.nes.unsaved does not hold the edits")
            ed.key("Return")
        wait_title(ed, title_of("second.nes", image=second), "opening second.nes")   # as typed, not absolute
        check_view(t, ed.settle(ed.park_pointer()), second, 0, 0, 0)
        shot = ed.key_and_settle("Insert")
        edited_second = put_object_list(second, 0, LIST256, inserted(object_list(second, 0, LIST256), 0, 0))
        save(ed, L.SAVED)
        check(L.read_bytes(second_path) == edited_second, "F5 did not write the edit to second.nes")
        check(L.read_bytes(t.rom) == first, "megaman2.nes changed")
        dismiss(ed, shot)
        ed.key("Escape")
        check(ed.wait_exit() == 0, "exit status after Escape")
        kept = KEPT_LINE if with_edits else b""
        rest = banner_of(ed.stdout())
        want = L.PRESS_ANY_KEY.encode() + b"\n" + kept + L.FAREWELL
        check(rest == want, "after the banner stdout is %r, expected %r" % (rest, want))
        names = [ROM, ROM + ".unsaved"] if with_edits else [ROM]
        check_only(t.work, names + ["second.nes", "second.nes.bak"])
    return run


def make_open_cancelled_test(with_edits):
    """Ctrl+O, then Escape in the selector: the editor goes on with the image it had and its edits;
    nothing was written, no FILE.unsaved either."""
    def run(t):
        first = t.demo()
        ed = t.editor()
        fresh = ed.settle(ed.wait_ready())
        image = first
        if with_edits:
            fresh = ed.settle(ed.key_and_settle("Insert"))
            image = put_object_list(first, 0, LIST256, inserted(object_list(first, 0, LIST256), 0, 0))
        ed.key("ctrl+o")
        wait_selector(ed, "Ctrl+O")
        ed.key("Escape")
        wait_title(ed, title_of(ROM, star=with_edits, image=image), "Escape in the selector")
        check(not os.path.lexists(t.rom + ".unsaved"), "a cancelled Ctrl+O wrote megaman2.nes.unsaved")
        ed.park_pointer()
        wait_display(ed, fresh, "the display after Escape in the selector", L.cursor_frame(0))
        save(ed, L.SAVED)
        check(L.read_bytes(t.rom) == image, "the save after the selector did not write the image edited")
        ed.key("Return")
        ed.key("Escape")
        check(ed.wait_exit() == 0, "exit status after Escape")
    return run


def test_launcher_start(t):
    """No FILE, no megaman2.nes, no terminal on stdin (a launcher's start): the window opens with
    the file selector, which lists the images; a file that is no image is refused with its reason
    and the selector comes again; the image chosen is edited."""
    second_path = os.path.join(t.work, "second.nes")
    second = t.demo(second_path, seed=5)
    with open(os.path.join(t.work, "small.nes"), "wb") as f:
        f.write(b"\x4e" * 100)
    ed = t.editor()
    ed.find_window()
    ed.focus()
    shot = wait_selector(ed, "start-up")
    check(L.find_text(shot, "second.nes", GUI_INK), "the selector does not list second.nes")
    choose_in_selector(ed, "small.nes", shot)
    reason = "100 bytes, not 262160"
    try:
        L.wait_until(lambda: L.find_text(ed.screenshot(), reason, GUI_INK), what="the alert")
    except L.E2EError:
        raise Failure("no alert saying %r" % reason)
    ed.key("Return")
    shot = L.wait_until(lambda: (lambda s: s if not L.find_text(s, reason, GUI_INK) else None)(wait_selector(ed, "OK")),
                        what="the selector again after the alert")
    choose_in_selector(ed, "second.nes", shot)
    shot = ed.settle(ed.wait_ready())
    wait_title(ed, title_of("second.nes", image=second), "choosing second.nes")
    check_view(t, shot, second, 0, 0, 0)
    quit_normally(ed)
    check_only(t.work, ["second.nes", "small.nes"])


def test_launcher_cancel(t):
    """A launcher's start, and Escape in the selector: the editor ends with status 0, writing
    nothing."""
    t.demo(os.path.join(t.work, "second.nes"), seed=5)
    before = L.folder_state(t.work)
    ed = t.editor()
    ed.find_window()
    ed.focus()
    wait_selector(ed, "start-up")
    ed.key("Escape")
    status = ed.wait_exit()
    check(status == 0, "exit status %d after Escape in the selector" % status)
    check(ed.stderr() == b"", "stderr is %r" % ed.stderr())
    check(L.folder_state(t.work) == before, "the folder changed: %r" % L.folder_state(t.work))


# ---- The key help -------------------------------------------------------------------------------

HELP_CASES = [
    # name, the keys to the mode, the help's key, the mode's name, labels that must start a line of
    # the help, what takes it away (a key, or a click (x, y, button)): one the mode would act on
    ("main_display", [], "shift+slash", "main display", ["F1/F2 ", "arrows ", "PgUp/PgDn ", "G ", "Ctrl+O ",
                                                         "Left-click  ", "Right-click ", "Shift+Left-click ",
                                                         "N/Shift+N ", "Ctrl+R/Ctrl+Shift+R "],
     "F2", lambda title: title == title_of(ROM)),
    ("main_display_h", [], "h", "main display", ["F1/F2 ", "arrows "], (STRIP_X, STRIP_SLOT_Y[2], 3), lambda title: title == title_of(ROM)),
    ("palette_editor", ["F9"], "h", "palette editor", ["Tab "], "Tab", lambda title: title == title_of(ROM, mode=PALETTE_TITLE)),
    ("picture_attributes", ["F10"], "shift+slash", "picture attributes", ["arrows ", "F9 "], (100, 100, 3),
     lambda title: title == title_of(ROM, mode=PICTURE_TITLE)),
    ("layout_map", ["F12"], "h", "layout map", ["Enter/Esc "], "Return", lambda title: title == title_of(ROM, mode=LAYOUT_TITLE)),
    ("metatile_editor", ["m"], "h", "metatile editor", ["Left-click ", "Right-click ", "Shift+Tab/` "], "Return",
     lambda title: " - metatile editor (Enter: back)" in title),
    ("overview", ["o"], "h", "overview", ["Left-click ", "arrows ", "Shift+Left/Right ", "D/U/R ", "L "], "Return",
     lambda title: " - overview (Enter: back)" in title),
]


def make_help_test(keys, help_key, name, labels, closer, title):
    """? or H shows the mode's keys over the display, the lines read from its table; the next key
    or button takes them away, is not acted on, and the display is as it was."""
    def run(t):
        t.demo()
        ed = t.editor()
        ed.wait_ready()
        for k in keys:
            ed.key_and_settle(k)
        before = ed.settle(ed.park_pointer())
        ed.key(help_key)
        shot = ed.settle(L.wait_until(lambda: ed._changed_from(before), what="the key help"))
        wait_title(ed, title_of(ROM, mode=HELP_TITLE), help_key)
        heading = "%s: keys and buttons" % name
        check(L.find_text(shot, heading, 38, 13, tops=range(0, 232)), "the key help has no heading %r" % heading)
        for label in labels:
            found = L.find_text(shot, label, 48, 13, tops=range(0, 232))
            check(found and found[0] == 4, "no line of the key help starts with %r" % label)
        if isinstance(closer, str):
            ed.key(closer)
        else:
            ed.click(*closer)
        ed.park_pointer()
        wait_display(ed, before, "the display after the key help")
        wait_title(ed, title, "the key help taken away")
        for _ in keys:
            ed.key_and_settle("Return")
        quit_normally(ed)
    return run


# ---- The views after an editor -----------------------------------------------------------------

PLUS_AT = (41, 188)    # the palette editor's "+": the next colour-cycle frame
GROUP0_PICK = (40, 60)  # colour 4 * 2 + 2 of group 0


def test_views_after_palette_editor(t):
    """F9, frame 1, a pick (and the second time an assignment to a frame-1 colour), Enter: the main
    display is a fresh load's, in frame-0 colours, with no pick readout left."""
    original = t.demo()
    level = 0
    at = fo(LEVELS[level]["palette"] + 32 + POSITION)   # frame 1 of the position
    picked = 4 * 2 + 2
    check(original[at] != picked, "frame 1 holds the colour already")
    ed = t.editor()
    fresh = ed.settle(ed.wait_ready())
    check_view(t, fresh, original, level, 0, 0)
    for assign in (False, True):
        ed.key_and_settle("F9")
        shot = ed.click_and_settle(*PLUS_AT, button=1)
        check(L.text_drawn(shot, "Color cycle: 1", 2, 167, 48, 1), "the palette editor does not show frame 1")
        shot = ed.click_and_settle(*GROUP0_PICK, button=3)
        check(L.text_drawn(shot, "$%02x" % picked, 266, 178, 48, 13), "no readout of the pick")
        if assign:
            ed.click_and_settle(*POSITION_AT, button=1)
        ed.key("Return")
        wait_title(ed, title_of(ROM, star=assign), "Enter in the palette editor")
        ed.park_pointer()
        shot = wait_display(ed, fresh, "the main display after the palette editor (frame 1, a pick%s)"
                            % (", an assignment" if assign else ""), L.cursor_frame(0))
        check_view(t, shot, original, level, 0, 0)
        check(set(shot.region(266, 178, 312, 206)) == {L.nes_rgb(0x0D)}, "the pick readout is still shown")
    save(ed, L.SAVED)
    saved = L.read_bytes(t.rom)
    check(changed_bytes(original, saved) == [at] and saved[at] == picked,
          "the save changed bytes %s, expected only %#x" % ([hex(i) for i in changed_bytes(original, saved)[:8]], at))
    ed.key("Return")
    quit_normally(ed)


# Tests whose outcome does not depend on --scale: they set their own scales, or stop before the
# window opens. --only-scaled leaves them out, for a second run of the suite at another scale.
SCALE_FREE = ("startup_failure[", "same_picture_at_scale[", "clicks_at_block_edges", "auto_scale[",
              "command_line[", "usage_error[", "scale_warning[", pieces_tests.PREFIX)


def build_tests():
    tests = [
        ("banner_and_farewell", test_banner_and_farewell),
        ("first_frame", test_first_frame),
    ]
    tests += [("startup_failure[%s]" % c[0], make_failure_test(*c[1:])) for c in STARTUP_FAILURES]
    tests += [("startup_failure[no_display]", make_failure_test(*NO_DISPLAY))]
    tests += [("any_content_accepted[%s]" % n, make_content_test(f)) for n, f in ANY_CONTENT]
    tests += [("quit_without_save[%s]" % n, make_quit_test(k)) for n, k in QUIT_WITHOUT_SAVE]
    tests += [
        ("view_at_startup", test_view_at_startup),
        ("view_after_next_level", test_view_after_next_level),
        ("quick_taps", test_quick_taps),
    ]
    tests += [("place_metatile[%s]" % c[0], make_place_test(*c[1:])) for c in PLACE_CASES]
    tests += [("objects[%s]" % c[0], make_object_test(*c[1:])) for c in OBJECT_CASES]
    tests += [("colour_edits", test_colour_edits)]
    tests += [("undo_placements", test_undo_placements)]
    tests += [
        ("save_without_edits", test_save_without_edits),
        ("save_after_edit", test_save_after_edit),
        ("save_through_symlink", test_save_through_symlink),
        ("save_message_needs_new_enter", test_save_message_needs_new_enter),
    ]
    tests += [("save_fault[%s]" % c[0], make_fault_test(*c[1:])) for c in SAVE_FAULTS]
    tests += [("save_with_signal[%s]" % sig.name, make_signal_save_test(sig)) for sig in (signal.SIGTERM, signal.SIGINT)]
    tests += [("session_under_asan", test_session_under_asan)]
    tests += quit_tests.build()
    tests += pieces_tests.build()
    tests += [("same_picture_at_scale[%d]" % k, make_same_picture_test(k)) for k in (2, 3)]
    tests += [("clicks_at_block_edges", test_clicks_at_block_edges)]
    tests += [("auto_scale[%s]" % c[0], make_auto_scale_test(*c[1:])) for c in AUTO_SCALE_CASES]
    tests += [("window_title", test_window_title)]
    tests += [("close_button_in[%s]" % n, make_close_in_loop_test(k)) for n, k in CLOSE_IN_LOOPS]
    tests += [("command_line[%s]" % c[0], make_command_line_end_test(*c[1:])) for c in COMMAND_LINE_ENDS]
    tests += [("usage_error[%s]" % n, make_usage_error_test(a)) for n, a in USAGE_ERRORS]
    tests += [("file_argument[%s]" % c[0], make_file_argument_test(*c[1:])) for c in FILE_ARGUMENTS]
    tests += [("play_while_editing", test_play_while_editing),
              ("play_without_emulator", test_play_without_emulator)]
    tests += [("identity[%s]" % c[0], make_identity_test(*c[1:])) for c in IDENTITY_NAMES]
    tests += [("window_icon", test_window_icon)]
    tests += [("farewell[%s]" % c[0], make_farewell_test(*c[1:])) for c in FAREWELLS]
    tests += [("scale_warning[%s]" % c[0], make_scale_warning_test(*c[1:])) for c in SCALE_WARNINGS]
    tests += [("modes[%s]" % c[0], make_mode_test(*c[1:])) for c in MODES]
    tests += [("title_pointer_part", test_title_pointer_part),
              ("held_keys_repeat", test_held_keys_repeat),
              ("drag_paints_cells", test_drag_paints_cells),
              ("wheel", test_wheel),
              ("grid", test_grid),
              ("ctrl_s_saves", test_ctrl_s_saves)]
    tests += [("open_other_image[%s]" % n, make_open_test(e)) for n, e in (("with_edits", True), ("no_edits", False))]
    tests += [("open_cancelled[%s]" % n, make_open_cancelled_test(e)) for n, e in (("with_edits", True),
                                                                                     ("no_edits", False))]
    tests += [("launcher_start", test_launcher_start), ("launcher_cancel", test_launcher_cancel)]
    tests += [("key_help[%s]" % c[0], make_help_test(*c[1:])) for c in HELP_CASES]
    tests += [("views_after_palette_editor", test_views_after_palette_editor)]
    tests += keys_tests.build()
    tests += newcomer_tests.build()
    tests += overview_tests.build(check_view_reached)
    return tests


# ---- Runner -------------------------------------------------------------------------------------

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1].strip())
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build"),
                        help="the build folder with brimox and make_demo (default: build/)")
    parser.add_argument("--asan-build", default=None,
                        help="the build folder of the editor with the sanitizers (its test is skipped without it)")
    parser.add_argument("--scale", type=int, default=1, choices=range(1, 9), metavar="K",
                        help="the window scale the editor runs at (default 1)")
    parser.add_argument("--display", type=int, default=91, metavar="N",
                        help="the first X display number to try for the private Xvfb (default 91)")
    parser.add_argument("--only-scaled", action="store_true",
                        help="leave out the tests that do not depend on --scale (SCALE_FREE)")
    parser.add_argument("--only", default=None, help="run only the tests whose name contains this")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folders")
    parser.add_argument("--jobs", type=int, default=1, metavar="N",
                        help="run N tests at a time, each worker on an X server of its own (default 1)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    asan_build = os.path.abspath(args.asan_build) if args.asan_build else None
    os.umask(0o022)   # the modes of the files the editor makes, whatever the user's umask

    for tool in ("brimox", "make_demo", "render_view"):
        if not os.access(os.path.join(build, tool), os.X_OK):
            print("e2e: %s not found in %s (build first)" % (tool, build))
            print("e2e: 0 passed, 1 failed")
            return 1

    def on_signal(signum, _frame):
        raise KeyboardInterrupt("signal %d" % signum)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)

    demo_folder = L.TempRoot()
    DEMO_IMAGE.append(L.make_demo(build, os.path.join(demo_folder.work, ROM)))
    demo_folder.cleanup()
    tests = [(n, f) for n, f in build_tests() if (args.only is None or args.only in n)
             and not (args.only_scaled and n.startswith(SCALE_FREE))]
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    # A desktop that holds the window at the largest scale a test uses (3) or at --scale.
    size = "%dx%dx24" % (max(1024, 320 * args.scale), max(768, 240 * args.scale))
    jobs = max(1, min(args.jobs, len(tests) or 1))
    servers = [L.XServer(first=args.display + 20 * i, size=size) for i in range(jobs)]
    pending = queue.Queue()
    for t in tests:
        pending.put(t)
    lock = threading.Lock()

    def run_one(xserver, name, fn):
        root = L.TempRoot(keep=args.keep)
        ctx = Context(xserver, build, root, asan_build, args.scale)
        started = time.monotonic()
        try:
            fn(ctx)
            result, kind = "PASS", "passed"
        except Skip as e:
            result, kind = "SKIP: %s" % e, "skipped"
        except (Failure, L.E2EError, subprocess.TimeoutExpired, OSError) as e:
            result, kind = "FAIL: %s" % e, "failed"
        except Exception:
            result, kind = "FAIL: " + traceback.format_exc().strip().replace("\n", " | "), "failed"
        finally:
            ctx.close()
        if kind == "failed":
            for ed in ctx.editors:
                err = ed.stderr().decode(errors="replace").strip()
                if err:
                    result += " [stderr: %s]" % err[-300:].replace("\n", " | ")
            if args.keep:
                result += " [kept %s]" % root.path
        root.cleanup()
        with lock:
            counts[kind] += 1
            print("%-40s %5.1fs  %s" % (name, time.monotonic() - started, result), flush=True)

    def worker(xserver):
        while not stop.is_set():
            try:
                name, fn = pending.get_nowait()
            except queue.Empty:
                return
            run_one(xserver, name, fn)

    stop = threading.Event()
    threads = []
    try:
        for s in servers:
            s.start()
        # The tests look at the X server, the files and the processes they made themselves, so
        # several run side by side, each worker on a server of its own.
        threads = [threading.Thread(target=worker, args=(s,), daemon=True) for s in servers]
        for th in threads:
            th.start()
        for th in threads:
            while th.is_alive():
                th.join(0.2)
    except KeyboardInterrupt:
        stop.set()
        print("e2e: interrupted", flush=True)
        counts["failed"] += 1
        for th in threads:
            th.join(60)
    except (L.E2EError, OSError) as e:
        print("e2e: cannot run: %s" % e, flush=True)
        counts["failed"] += 1
    finally:
        for s in servers:
            s.stop()
    passed, failed, skipped = counts["passed"], counts["failed"], counts["skipped"]
    print("e2e: %d passed, %d failed" % (passed, failed) + (", %d skipped" % skipped if skipped else "")
          + " (scale %d)" % args.scale)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
