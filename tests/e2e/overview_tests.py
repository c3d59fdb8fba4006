"""End-to-end tests of the level as a whole: the overview (O) draws each thumbnail as the sampling
of its screen as `brimox export` renders it alone; a click on a thumbnail shows that screen on the
main display as Page Up reaches it (level 0's screen 9, level 10's screen 16, level 12's screen 17),
and one on level 12's screen 9 is refused; D, U and the Shift+arrows change the map's bytes, F5
saves them and Ctrl+Z takes each back; the edits the rules refuse change nothing; U frames exactly
the cells holding the picked metatile; Ctrl+R and Ctrl+Shift+R change exactly those cells, one
step each; N visits every screen using the metatile, in order. They run at the suite's scale."""

import os
import struct
import subprocess
import tempfile
import time
import zlib

import e2e_lib as L
from keys_tests import check, wait_title

PREFIX = "overview_"
TOP = 16                  # the band above the cells
USES = 0x28               # the frame of a cell holding the picked metatile
SCREENS = {0: 24, 1: 22, 10: 18, 12: 19}
MAP = {0: 0x2000 + 0x1400, 1: 0x6000 + 0x1400}   # levels 0-7: the bank row's map area
LAYOUT = {0: 0x00500, 1: 0x04500, 12: 0x10B00}
STRIP = (300, 10)          # the strip's first slot


# ---- The path, decoded here on its own ----------------------------------------------------------

def runs_at(image, offset):
    """The run bytes of a map at a ROM offset: up to its closing 0."""
    out = []
    while image[offset + 16 + len(out)] != 0:
        out.append(image[offset + 16 + len(out)])
    return out


def decode(runs):
    """[(row, column, run, run_end)] of each screen of the path, the boss last (run -1)."""
    row = column = shifts = 0
    placed = []
    for i, b in enumerate(runs):
        n = (b & 0x0F) + 1
        for k in range(n):
            placed.append([row, column, i, k == n - 1, shifts])
            column += 1
        if b & 0x40:
            column -= 1
            row += 1
        elif b & 0x80:
            column -= 1
            if row == 0:
                shifts += 1
            else:
                row -= 1
    placed.append([row, column, -1, False, shifts])
    return [(r + shifts - s, c, run, end) for r, c, run, end, s in placed]


def view_origin(path, screen):
    r, c = path[screen][0], path[screen][1]
    return max(0, min(22, c - 4)), max(0, min(25, r - 3))


def point_at(path, origin, k):
    c0, r0 = origin
    return 32 * (path[k][1] - c0) + 16, TOP + 32 * (path[k][0] - r0) + 16


def open_overview(ed):
    ed.key("o")
    wait_title(ed, " - overview (Enter: back)", "O")
    return ed.settle(ed.park_pointer())


def go_to(ed, level, pageups):
    for _ in range(level):
        ed.key("F2")
    for _ in range(pageups):
        ed.key("Prior")


def path_of_level(t, image, level):
    """The path as the editor decodes it, read from the map that `brimox export` places: levels
    8-13 keep theirs behind the first 0 of level - 8's map."""
    offset = MAP.get(level)
    if offset is None:
        base = MAP[level - 8] if level - 8 in MAP else (0x2000 + 0x4000 * (level - 8)) + 0x1400
        first = runs_at(image, base)
        offset = base + len(first) + 1
    return decode(runs_at(image, offset)), offset


# ---- PNG: the export's screens ------------------------------------------------------------------

def read_png_indices(path):
    """The pixels of an 8-bit palette PNG as colour indices, row by row, and its width."""
    data = open(path, "rb").read()
    pos, chunks, width, height = 8, b"", 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
            check(body[8] == 8 and body[9] == 3, "%s is no 8-bit palette PNG" % path)
        elif kind == b"IDAT":
            chunks += body
        pos += 12 + n
    raw = zlib.decompress(chunks)
    rows, prev = [], bytearray(width)
    for y in range(height):
        f, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            a = line[x - 1] if x else 0
            b, c = prev[x], prev[x - 1] if x else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return rows


def exported_thumbnails(t, level):
    """{screen: 32x32 NES colours} sampled from `brimox export`'s pictures of the level."""
    out = tempfile.mkdtemp(dir=t.work)
    subprocess.run([t.binary, "export", "--level", str(level), t.rom, out], check=True,
                   stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=60)
    thumbs = {}
    for name in os.listdir(out):
        if name.endswith(".png") and "-screen-" in name:
            rows = read_png_indices(os.path.join(out, name))
            thumbs[int(name[-6:-4])] = [rows[8 * j + 4][8 * i + 4] for j in range(32) for i in range(32)]
    return thumbs


def check_thumbnails(shot, path, origin, thumbs, current, what):
    shown = 0
    for k, (r, c, run, _end) in enumerate(path):
        x, y = 32 * (c - origin[0]), TOP + 32 * (r - origin[1])
        if k not in thumbs or not (0 <= x <= 288 and TOP <= y <= 208):
            continue
        ring = 2 if k == current else 1 if run < 0 else 0
        for j in range(32):
            for i in range(32):
                if min(i, j, 31 - i, 31 - j) < ring:
                    continue
                got, want = shot.pixel(x + i, y + j), L.nes_rgb(thumbs[k][32 * j + i])
                check(got == want, "%s: thumbnail of screen %d at (%d, %d) is %06x, expected %06x"
                      % (what, k, i, j, got, want))
        shown += 1
    check(shown >= 3, "%s: only %d thumbnails in view" % (what, shown))


def test_thumbnails(t):
    """Level 0 from screen 2 and level 10 from screen 15: every thumbnail in view is the export's
    screen sampled at the middle of each tile (level 10's 15-17 in its second section)."""
    image = t.demo()
    ed = t.editor()
    ed.settle(ed.wait_ready())
    for level, screen in ((0, 2), (10, 15)):
        path, _ = path_of_level(t, image, level)
        if level:
            ed.key("Return")
            wait_title(ed, "level 0 screen 2", "Enter")
            go_to(ed, level, screen)
        else:
            go_to(ed, 0, screen)
        wait_title(ed, "level %d screen %d -" % (level, screen), "the way to the screen")
        ed.settle()
        shot = open_overview(ed)
        check_thumbnails(shot, path, view_origin(path, screen), exported_thumbnails(t, level), screen,
                         "level %d" % level)
    ed.key("Escape")   # back without moving
    wait_title(ed, "level 10 screen 15 -", "Escape in the overview")
    check(" - overview" not in ed.title(), "Escape left the overview open")
    ed.key("Escape")
    check(ed.wait_exit() == 0, "the editor did not quit")


def make_click_test(level, screen, check_view):
    def run(t):
        image = t.demo()
        ed = t.editor()
        ed.settle(ed.wait_ready())
        go_to(ed, level, 0)
        wait_title(ed, "level %d screen 0 -" % level, "F2")
        path, _ = path_of_level(t, image, level)
        ed.settle()
        open_overview(ed)
        origin = view_origin(path, 0)
        x, y = point_at(path, origin, screen)
        # Scrolled with the arrows until the cell is in view.
        while x >= 320:
            ed.key("Right")
            origin = (origin[0] + 1, origin[1])
            x, y = point_at(path, origin, screen)
        while y >= 240:
            ed.key("Down")
            origin = (origin[0], origin[1] + 1)
            x, y = point_at(path, origin, screen)
        ed.settle()
        ed.click(x, y, button=1)
        if level == 12 and 2 <= screen < 16:
            wait_title(ed, "the editor never shows screen %d" % screen, "a click on screen %d" % screen)
            check(" - overview (Enter: back)" in ed.title(), "the refused click left the overview")
            ed.key("Return")
            wait_title(ed, "level 12 screen 0 -", "Enter")
        else:
            wait_title(ed, "level %d screen %d -" % (level, screen), "a click on screen %d" % screen)
            check(" - overview" not in ed.title(), "the click left the overview open")
            # Page Up would have shown this: the jump of level 12 counts one step for 2-15.
            pageups = [s for s in range(SCREENS[level]) if not (level == 12 and 2 <= s < 16)].index(screen)
            shot = ed.settle(ed.park_pointer())
            check_view(t, shot, image, level, pageups, screen)
        ed.key("Escape")
        check(ed.wait_exit() == 0, "the editor did not quit")
    return run


def save_and_read(t, ed):
    ed.key("F5")
    wait_title(ed, " - message (Enter: go on)", "F5")
    ed.key("Return")
    L.wait_until(lambda: " - message" not in ed.title(), what="the save's message to close")
    return L.read_bytes(t.rom)


def press_over(ed, path, origin, k, key, words=None):
    """The key with the pointer over path screen k; returns the title once it has changed (and
    holds `words`, when given)."""
    x, y = point_at(path, origin, k)
    ed.move(x, y)
    before = wait_title(ed, "screen %d, " % k, "a move over screen %d" % k)
    ed.key(key)
    try:
        L.wait_until(lambda: ed.title() != before)
    except L.E2EError:
        raise L.E2EError("%s over screen %d changed nothing in the title %r" % (key, k, before))
    return wait_title(ed, words, "%s over screen %d" % (key, k)) if words else ed.title()


def test_path_keys(t):
    """On a map of level 0 made for the case: D, U, Shift+Right and Shift+Left over the first run's
    end write the run bytes as the rules say; F5 saves them; each Ctrl+Z takes one back, and F5
    then saves the original bytes."""
    image = bytearray(t.demo())
    mine = [0x02, 0x03, 0x41, 0x05, 0x07, 0x00]   # 3 + 4 + 2 + 6 + 8 screens, then the boss
    image[MAP[0] + 16:MAP[0] + 16 + len(mine)] = bytes(mine)
    original = bytes(image)
    open(t.rom, "wb").write(original)
    runs = runs_at(original, MAP[0])
    path = decode(runs)
    k, run = 2, 0   # the end of the first run
    ed = t.editor()
    ed.settle(ed.wait_ready())
    open_overview(ed)
    origin = view_origin(path, 0)
    wanted = []
    for at, key, words, change in (
            (k, "d", "turn down at screen %d" % k, lambda r: r.__setitem__(run, (r[run] | 0x40) & ~0x80 & 255)),
            (k, "u", "turn up at screen %d" % k, lambda r: r.__setitem__(run, (r[run] | 0x80) & ~0x40 & 255)),
            (k, "shift+Right", "run end later at screen %d" % k, None),
            (k + 1, "shift+Left", "run end earlier at screen %d" % (k + 1), None)):
        r = list(wanted[-1] if wanted else runs)
        press_over(ed, decode(r), origin, at, key, words)
        if change:
            change(r)
        elif key == "shift+Right":
            r[run], r[run + 1] = (r[run] & 0xF0) | ((r[run] & 15) + 1), (r[run + 1] & 0xF0) | ((r[run + 1] & 15) - 1)
        else:
            r[run], r[run + 1] = (r[run] & 0xF0) | ((r[run] & 15) - 1), (r[run + 1] & 0xF0) | ((r[run + 1] & 15) + 1)
        wanted.append(r)
    ed.key("Return")
    L.wait_until(lambda: " - overview" not in ed.title(), what="the main display")
    saved = save_and_read(t, ed)
    check(runs_at(saved, MAP[0]) == wanted[-1], "the saved map is %r, expected %r" % (runs_at(saved, MAP[0]), wanted[-1]))
    changed = [i for i in range(len(saved)) if saved[i] != original[i]]
    check(all(MAP[0] + 16 <= i < MAP[0] + 16 + len(runs) for i in changed), "bytes outside the map changed")
    for i in range(len(wanted) - 1, -1, -1):
        ed.key("ctrl+z")
        wait_title(ed, "undid: ", "Ctrl+Z")
        saved = save_and_read(t, ed)
        check(runs_at(saved, MAP[0]) == (wanted[i - 1] if i else runs), "Ctrl+Z %d left %r" % (len(wanted) - i, runs_at(saved, MAP[0])))
    check(saved == original, "the image after every Ctrl+Z differs from the original")
    ed.key("Escape")
    check(ed.wait_exit() == 0, "the editor did not quit")


def test_refused_path_edits(t):
    """Maps made for the case: level 0's 1 + 1 + 2 + 16 + 3 screens and the boss, level 1's
    16 + 15 + 1 screens along row 0 that then turn down. A turn back onto screen 0, a run byte of
    0, a turn inside a run, a Shift+arrow on the last run and a screen pushed off the grid are each
    refused with their reason and change no byte of the image."""
    image = bytearray(t.demo())
    level0 = [0x40, 0x40, 0x01, 0x0F, 0x02, 0x00]
    level1 = [0x0F, 0x0E, 0x50, 0x00]
    image[MAP[0] + 16:MAP[0] + 16 + len(level0)] = bytes(level0)
    image[MAP[1] + 16:MAP[1] + 16 + len(level1)] = bytes(level1)
    open(t.rom, "wb").write(bytes(image))
    ed = t.editor()
    ed.settle(ed.wait_ready())
    open_overview(ed)
    path = decode(level0[:-1])
    origin = view_origin(path, 0)
    for k, key, words in ((1, "u", "two screens would stand on one cell"), (0, "r", "run byte of 0"),
                          (4, "d", "only where a run ends"), (5, "shift+Right", "ends no run"),
                          (22, "shift+Left", "the last run")):
        if point_at(path, origin, k)[0] >= 320:
            continue   # not in view
        press_over(ed, path, origin, k, key, words)
    # Screen 19 ends the run of 16: it cannot grow, and screen 22 the last run.
    for _ in range(12):
        ed.key("Right")
    origin = (min(22, origin[0] + 12), origin[1])
    press_over(ed, path, origin, 19, "shift+Right", "at most 16")
    press_over(ed, path, origin, 22, "shift+Left", "the last run")
    ed.key("Return")
    L.wait_until(lambda: " - overview" not in ed.title(), what="the main display")
    ed.key("F2")
    wait_title(ed, "level 1 screen 0 -", "F2")
    ed.settle()
    open_overview(ed)
    path = decode(level1[:-1])
    for _ in range(25):
        ed.key("Right")
    origin = (22, 0)
    ed.settle()
    press_over(ed, path, origin, 31, "r", "32 x 32 grid")
    check(not ed.title().startswith("*"), "a refused edit changed the image: %r" % ed.title())
    ed.key("Return")
    L.wait_until(lambda: " - overview" not in ed.title(), what="the main display")
    check(save_and_read(t, ed) == bytes(image), "the saved image differs after refused edits")
    ed.key("Escape")
    check(ed.wait_exit() == 0, "the editor did not quit")


def cell_frame(cell):
    x, y = 32 * (cell >> 3), 32 * (cell & 7)
    return set(p for p in L.frame_pixels(x, y, x + 31, y + 31) if p[1] < 240)


def test_uses_frames(t):
    """Right-click a cell of level 0's screen 0 (it is then picked, and the cursor there), U: the
    pixels that change are exactly the frames of the other cells holding that metatile, in 0x28."""
    image = t.demo()
    layout = image[LAYOUT[0] + 16:LAYOUT[0] + 16 + 64]
    cell = max(range(64), key=lambda c: layout.count(layout[c]))
    ed = t.editor()
    ed.settle(ed.wait_ready())
    x, y = 32 * (cell >> 3) + 4, 32 * (cell & 7) + 28
    ed.click_and_settle(x, y, button=3)
    before = ed.settle(ed.park_pointer())
    ed.key("u")
    wait_title(ed, "$%02x used %d here" % (layout[cell], layout.count(layout[cell])), "U")
    after = ed.settle(ed.park_pointer())
    changed = set((px, py) for py in range(240) for px in range(256) if before.pixel(px, py) != after.pixel(px, py))
    changed -= cell_frame(cell)   # the cursor's frame steps its colour at every redraw
    frames = set()
    for c in range(64):
        if layout[c] == layout[cell] and c != cell:
            frames |= cell_frame(c)
    frames -= cell_frame(cell)
    check(changed <= frames, "pixels off the frames changed: %r" % sorted(changed - frames)[:5])
    check(all(after.pixel(*p) == L.nes_rgb(USES) for p in changed), "a changed pixel is not colour 0x28")
    for c in range(64):
        if layout[c] == layout[cell] and c != cell:
            check(cell_frame(c) & changed, "cell %d is not framed" % c)
    ed.key("Escape")
    check(ed.wait_exit() == 0, "the editor did not quit")


def test_replace(t):
    """Ctrl+R on level 0's screen 0 and Ctrl+Shift+R on level 12: exactly the cells that held the
    cursor's cell's metatile become the picked one, each as one step that one Ctrl+Z takes back."""
    original = t.demo()
    ed = t.editor()
    ed.settle(ed.wait_ready())
    for level, keys, screens in ((0, "ctrl+r", [0]), (12, "ctrl+shift+r", [0, 1, 16, 17, 18])):
        if level:
            go_to(ed, level, 0)
            wait_title(ed, "level 12 screen 0 -", "F2")
            ed.settle()
        ed.click_and_settle(STRIP[0], STRIP[1], button=3, expect_change=False)   # the strip's first one
        picked = int(wait_title(ed, " - metatile $", "the pick").split(" - metatile $")[1][:2], 16)
        layout = LAYOUT[level]
        source = original[layout + 16]   # cell 0 of screen 0: the cursor's cell
        if source == picked:
            ed.click_and_settle(STRIP[0], 40, button=3, expect_change=False)
            picked = int(ed.title().split(" - metatile $")[1][:2], 16)
        ed.key(keys)
        want = bytearray(original)
        cells = 0
        for s in screens:
            for c in range(64):
                if original[layout + 16 + 64 * s + c] == source:
                    want[layout + 16 + 64 * s + c] = picked
                    cells += 1
        wait_title(ed, "%d cell%s: $%02X \u2192 $%02X" % (cells, "" if cells == 1 else "s", source, picked), keys)
        check(save_and_read(t, ed) == bytes(want), "%s changed other bytes than those cells" % keys)
        ed.key("ctrl+z")
        wait_title(ed, "undid: replace", "Ctrl+Z")
        check(save_and_read(t, ed) == original, "one Ctrl+Z did not take %s back" % keys)
    ed.key("Escape")
    check(ed.wait_exit() == 0, "the editor did not quit")


def test_n_visits_every_screen(t):
    """Level 0: N from screen 0 visits, in order, every other screen holding the picked metatile,
    then wraps to the first with a notice."""
    image = t.demo()
    layout = LAYOUT[0] + 16
    screens_of = {}
    for s in range(SCREENS[0]):
        for m in set(image[layout + 64 * s:layout + 64 * s + 64]):
            screens_of.setdefault(m, []).append(s)
    ed = t.editor()
    ed.settle(ed.wait_ready())
    ed.click_and_settle(STRIP[0], STRIP[1], button=3, expect_change=False)
    picked = int(wait_title(ed, " - metatile $", "the pick").split(" - metatile $")[1][:2], 16)
    want = [s for s in screens_of.get(picked, []) if s > 0]
    check(len(want) >= 2, "metatile $%02x is on too few screens of level 0: %r" % (picked, want))
    for s in want:
        ed.key("n")
        wait_title(ed, "level 0 screen %d -" % s, "N towards screen %d" % s)
    ed.key("n")
    first = screens_of[picked][0]
    title = wait_title(ed, "level 0 screen %d -" % first, "N past the last")
    check("wrapped to the first" in title, "no notice of the wrap: %r" % title)
    ed.key("Escape")
    check(ed.wait_exit() == 0, "the editor did not quit")


def build(check_view):
    tests = [
        ("thumbnails", test_thumbnails),
        ("path_keys", test_path_keys),
        ("refused_path_edits", test_refused_path_edits),
        ("uses_frames", test_uses_frames),
        ("replace", test_replace),
        ("n_visits_every_screen", test_n_visits_every_screen),
    ]
    tests += [("click_level%d_screen%d" % (l, s), make_click_test(l, s, check_view))
              for l, s in ((0, 9), (10, 16), (12, 17), (12, 9))]
    return [(PREFIX + name, fn) for name, fn in tests]
