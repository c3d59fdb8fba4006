"""End-to-end tests of the pieces a level is made of: the block editor (T) painting pixels into the
tiles where the image keeps them, the metatile editor (M) setting a definition byte, and the copy
and paste of cells on the main display (Shift and the left button, Ctrl+A, Ctrl+C, Ctrl+X,
Ctrl+V). Each test runs the editor at its own scale (1 and 3, or 1 alone where no pointer is
involved), saves with F5 and compares the whole file with the bytes it expects."""

import time

import e2e_lib as L

# ROM offsets of the demo image's level 0 and level 8 (rom/level_table.cpp); level 0 keeps no
# extra tiles, so its tile t comes from the shared tiles below 96 and from its own from there.
LAYOUT0, METATILES0 = 0x00500, 0x00000
OWN_TILES0 = 0x02000
LAYOUT8, STRIP8 = 0x00B00, (0x90, 0xF8)
SHARED_TILES, SHARED_TILE_COUNT = 0x24000, 96
EVERY_LEVEL = 14   # levels that show a block of shared tiles

# The block editor's places (display pixels): the sheet, the pixels of the large block, the swatches.
SHEET = (8, 24)
EDIT, EDIT_SCALE = (160, 24), 6
SWATCH = (160, 128)
# The metatile editor's: the quarters in definition order (top-left, bottom-left, top-right,
# bottom-right) at four times their size, and the block sheet.
QUARTERS = [(8, 24), (8, 88), (72, 24), (72, 88)]
META_SHEET = (168, 24)

SELECTION = 0x21   # the colour of the frame around the selected cells


def check(cond, message):
    if not cond:
        raise L.E2EError(message)


def fo(rom_offset):
    return rom_offset + 16


def changed_bytes(a, b):
    return [i for i, (p, q) in enumerate(zip(a, b)) if p != q]


def check_saved(t, expected):
    saved = L.read_bytes(t.rom)
    check(len(saved) == L.ROM_SIZE, "the saved file has %d bytes" % len(saved))
    check(saved == expected, "the saved file differs from the expected bytes at %s"
          % [hex(i) for i in changed_bytes(expected, saved)[:8]])


def wait_title(ed, words, after):
    """Waits until the window's title holds `words`."""
    seen = [""]

    def has():
        seen[0] = ed.title()
        return words in seen[0]
    try:
        L.wait_until(has)
    except L.E2EError:
        raise L.E2EError("after %s the title is %r, without %r" % (after, seen[0], words))


def save_and_quit(ed):
    """F5, Enter on the message once it shows, Escape once it has gone; the editor exits 0."""
    ed.key("F5")
    _, which = L.wait_save_message(ed)
    check(which == L.SAVED, "the save shows %r" % which)
    ed.key("Return")
    band = L.message_extent(L.SAVE_FAILED)
    L.wait_until(lambda: not L.band_is_message(ed.screenshot(), *band), what="the save message to go")
    ed.key("Escape")
    status = ed.wait_exit()
    check(status == 0, "exit status %d after Escape" % status)


def drag(ed, points, seen):
    """The left button held from the first point through the others: the pointer moves on once
    seen(n) has returned for point n, so that the program takes in every point."""
    ed.move(*points[0])
    time.sleep(0.06)   # the motion reaches Allegro's input thread before the press
    ed.x.run("xdotool", "mousedown", "1")
    try:
        for n, p in enumerate(points):
            if n:
                ed.move(*p)
            seen(n)
    finally:
        ed.x.run("xdotool", "mouseup", "1")


# ---- The block editor --------------------------------------------------------------------------

def tile_place(t):
    """The ROM offset of level 0's tile t."""
    return SHARED_TILES + 16 * t if t < SHARED_TILE_COUNT else OWN_TILES0 + 16 * (t - SHARED_TILE_COUNT)


def pixel_bytes(q, i, j):
    """File offsets of the two plane bytes of pixel (i, j) of block q, and the pixel's bit in them.
    Block q is tiles 4q (top-left), 4q+1 (bottom-left), 4q+2 (top-right), 4q+3 (bottom-right)."""
    place = tile_place(4 * q + (2 if i >= 8 else 0) + (1 if j >= 8 else 0))
    row = j & 7
    return fo(place + row), fo(place + row + 8), 7 - (i & 7)


def block_pixel(image, q, i, j):
    lo, hi, bit = pixel_bytes(q, i, j)
    return ((image[lo] >> bit) & 1) | (((image[hi] >> bit) & 1) << 1)


def painted(image, q, pixels, colour):
    out = bytearray(image)
    for i, j in pixels:
        lo, hi, bit = pixel_bytes(q, i, j)
        for at, plane in ((lo, 0), (hi, 1)):
            out[at] = (out[at] & ~(1 << bit)) | (((colour >> plane) & 1) << bit)
    return bytes(out)


def edit_square(i, j):
    """The top-left display pixel of pixel (i, j)'s 6x6 square; the pointer, whose tip stands in
    the middle of a square (edit_middle), covers none of it."""
    return EDIT[0] + EDIT_SCALE * i, EDIT[1] + EDIT_SCALE * j


def edit_middle(i, j):
    x, y = edit_square(i, j)
    return x + EDIT_SCALE // 2, y + EDIT_SCALE // 2


def make_block_paint_test(scale):
    def run(t):
        """T, a right click on block 5, key 3 (colour 2), a left drag over three pixels that cross
        from the bottom-left into the bottom-right tile, Enter, F5: each pixel's bit changed in both
        planes of its tile's row, nothing else; the large block shows the painted pixels."""
        original = t.demo()
        q, colour, pixels = 5, 2, [(7, 9), (8, 9), (8, 10)]
        for i, j in pixels:
            # 1 -> 2 flips both planes: a plane left unwritten or the two swapped shows in the file.
            check(block_pixel(original, q, i, j) == 1, "pixel (%d, %d) of block %d is not 1" % (i, j, q))
        expected = painted(original, q, pixels, colour)
        metatile = original[fo(LAYOUT0)]
        first = original[fo(METATILES0 + 4 * metatile)] & 63
        ed = t.editor(scale=scale)
        ed.wait_ready()
        ed.key_and_settle("t")
        wait_title(ed, " - block editor (Enter: back) - editing block $%02x, used by %d levels - "
                   % (first, EVERY_LEVEL), "T")
        ed.click_and_settle(SHEET[0] + 16 * (q % 8) + 8, SHEET[1] + 16 * (q // 8) + 8, button=3)
        wait_title(ed, " - editing block $%02x, used by %d levels - " % (q, EVERY_LEVEL), "a right click on the sheet")
        shot = ed.key_and_settle("3")
        swatches = [shot.pixel(SWATCH[0] + 24 * k + 8, SWATCH[1] + 8) for k in range(4)]
        check(len(set(swatches)) == 4, "the swatches show %s: two colours look alike" % [hex(c) for c in swatches])

        def shows(i, j, value):
            return lambda: ed.screenshot().pixel(*edit_square(i, j)) == swatches[value]

        def seen(n):
            L.wait_until(shows(*pixels[n], colour), what="pixel %r painted" % (pixels[n],))
        drag(ed, [edit_middle(*p) for p in pixels], seen)
        shot = ed.settle(ed.park_pointer())
        wrong = [(i, j) for j in range(16) for i in range(16)
                 if shot.pixel(*edit_square(i, j)) != swatches[block_pixel(expected, q, i, j)]]
        check(not wrong, "the large block shows other colours at %s" % wrong[:6])
        wait_title(ed, "*brimox - ", "the stroke")
        ed.key_and_settle("Return")
        save_and_quit(ed)
        check_saved(t, expected)
    return run


# ---- The metatile editor -----------------------------------------------------------------------

def make_metatile_quarter_test(scale, block, quarter):
    def run(t):
        """M, a right click on a block of the sheet, a left click on a quarter, Enter, F5: that
        definition byte of the cursor cell's metatile is the block, no other byte changed. The
        quarter shows the block as the sheet does, and as the main display shows the cell after."""
        original = t.demo()
        metatile = original[fo(LAYOUT0)]
        where = fo(METATILES0 + 4 * metatile + quarter)
        check(original[where] != block, "quarter %d of metatile $%02x holds block %d already" % (quarter, metatile, block))
        cells = sum(1 for b in original[fo(LAYOUT0):fo(LAYOUT0 + 24 * 64)] if b == metatile)
        ed = t.editor(scale=scale)
        ed.wait_ready()
        ed.key_and_settle("m")
        wait_title(ed, " - metatile editor (Enter: back) - editing $%02x, used in %d cell%s - "
                   % (metatile, cells, "" if cells == 1 else "s"), "M")
        sx, sy = META_SHEET[0] + 16 * (block % 8), META_SHEET[1] + 16 * (block // 8)
        ed.click_and_settle(sx + 8, sy + 8, button=3)
        qx, qy = QUARTERS[quarter]
        shot = ed.click_and_settle(qx + 32, qy + 32)
        wait_title(ed, "*brimox - ", "a left click on the quarter")
        # After the click the sheet is drawn in that quarter's palette.
        wrong = [(i, j) for j in range(16) for i in range(16)
                 if shot.pixel(qx + 4 * i, qy + 4 * j) != shot.pixel(sx + i, sy + j)]
        check(not wrong, "the quarter differs from block %d of the sheet at %s" % (block, wrong[:6]))
        # The quarter of the cursor's cell 0 on the main display, the cursor frame left out: the
        # same block in the same palette, drawn by the screen's own rendering.
        main = ed.key_and_settle("Return")
        cx, cy = 16 * (quarter >> 1), 16 * (quarter & 1)
        wrong = [(i, j) for j in range(16) for i in range(16)
                 if cx + i not in (0, 31) and cy + j not in (0, 31)
                 and main.pixel(cx + i, cy + j) != shot.pixel(qx + 4 * i, qy + 4 * j)]
        check(not wrong, "cell 0 of the main display differs from the quarter at %s" % wrong[:6])
        save_and_quit(ed)
        expected = bytearray(original)
        expected[where] = block
        check_saved(t, bytes(expected))
    return run


# ---- Copy and paste of cells -------------------------------------------------------------------

def selection_frame(c0, r0, c1, r1):
    """The two-pixel frame around cells c0-c1, r0-r1 as it lies on the screen view."""
    x0, y0, x1, y1 = 32 * c0, 32 * r0, 32 * c1 + 31, 32 * r1 + 31
    return L.frame_pixels(x0, y0, x1, y1) | L.frame_pixels(x0 + 1, y0 + 1, x1 - 1, y1 - 1)


def framed(shot, pixels):
    return all(shot.pixel(x, y) == L.nes_rgb(SELECTION) for x, y in pixels)


def paste_image(image, source, target, cells):
    """image with the layout bytes at target + cell set from source + cell, for each cell."""
    out = bytearray(image)
    for cell_from, cell_to in cells:
        out[fo(target + cell_to)] = image[fo(source + cell_from)]
    return bytes(out)


def make_paste_screen_test(scale):
    def run(t):
        """Ctrl+C with nothing selected, Page Up, Ctrl+V, F5: screen 1's 64 layout bytes are
        screen 0's, nothing else changed."""
        original = t.demo()
        check(original[fo(LAYOUT0):fo(LAYOUT0 + 64)] != original[fo(LAYOUT0 + 64):fo(LAYOUT0 + 128)],
              "screens 0 and 1 are alike")
        ed = t.editor(scale=scale)
        ed.wait_ready()
        ed.key("ctrl+c")
        wait_title(ed, " - 8x8 cells copied", "Ctrl+C")
        ed.key_and_settle("Prior")
        wait_title(ed, " - level 0 screen 1 - ", "Page Up")
        ed.key("ctrl+v")
        wait_title(ed, " - 64 cells pasted", "Ctrl+V")
        check("outside the strip" not in ed.title(), "a warning for level 0's own metatiles: %r" % ed.title())
        save_and_quit(ed)
        check_saved(t, paste_image(original, LAYOUT0, LAYOUT0 + 64, [(c, c) for c in range(64)]))
    return run


def make_selection_test(scale):
    def run(t):
        """Shift and the left button dragged from cell (6, 3) up and left to (4, 2): a frame in
        the selection colour follows the corner and stays around cells 4-6, 2-3, nothing else on
        the display changes; Ctrl+C, a right click on cell (6, 7), Ctrl+V: the pasted rectangle is
        clipped to the selection's first row, first two columns, written at the clicked cell. Cells
        (4, 2), (5, 2) and (4, 3) hold 00, 03, 00 in the demo: a column or row taken for the other
        shows in the file."""
        original = t.demo()
        start, corners = (6, 3), [(5, 2), (4, 2)]
        pasted_at = (6, 7)
        paste = [(8 * 4 + 2, 8 * 6 + 7), (8 * 5 + 2, 8 * 7 + 7)]
        expected = paste_image(original, LAYOUT0, LAYOUT0, paste)
        check(changed_bytes(original, expected) == sorted(fo(LAYOUT0 + c) for _, c in paste),
              "the paste would leave a cell as it is")
        check(original[fo(LAYOUT0 + 8 * 5 + 2)] != original[fo(LAYOUT0 + 8 * 4 + 3)], "cells (5, 2) and (4, 3) are alike")
        ed = t.editor(scale=scale)
        before = ed.settle(ed.wait_ready())
        # The pointer's tip 4 pixels into each cell: its picture stays off the frame's edges.
        cells = [start] + corners
        ed.key_down("shift")
        try:
            def seen(n):
                (c0, r0), (c1, r1) = start, cells[n]
                frame = selection_frame(min(c0, c1), min(r0, r1), max(c0, c1), max(r0, r1))
                L.wait_until(lambda: framed(ed.screenshot(), frame), what="the frame to %r" % (cells[n],))
            drag(ed, [(32 * c + 4, 32 * r + 4) for c, r in cells], seen)
        finally:
            ed.key_up("shift")
        shot = ed.settle(ed.park_pointer())
        frame = selection_frame(4, 2, 6, 3)
        check(framed(shot, frame), "the frame around cells 4-6, 2-3 is not all NES colour $%02x" % SELECTION)
        # On the screen view: the pointer parked beside it may stand a pixel or two elsewhere.
        changed = {p for p in L.differences(before, shot, ignore=L.cursor_frame(0)) if p[0] < 256}
        check(changed == {p for p in frame if before.pixel(*p) != L.nes_rgb(SELECTION)},
              "the selection changed the display outside its frame at %s" % sorted(changed - frame)[:6])
        check(not ed.title().startswith("*"), "the Shift drag edited the image: %r" % ed.title())
        ed.key("ctrl+c")
        wait_title(ed, " - 3x2 cells copied", "Ctrl+C")
        ed.click_and_settle(32 * pasted_at[0] + 4, 32 * pasted_at[1] + 4, button=3)
        ed.key("ctrl+v")
        wait_title(ed, " - 2 cells pasted", "Ctrl+V at cell %r" % (pasted_at,))
        save_and_quit(ed)
        check_saved(t, expected)
    return run


def test_paste_into_other_level(t):
    """Ctrl+A frames the whole screen; Ctrl+X copies it and leaves it; eight F2 later Ctrl+V
    pastes it into level 8, whose strip does not hold level 0's metatiles: the title counts them.
    Level 8's screen 0 holds level 0's, level 0 is as it was."""
    original = t.demo()
    screen0 = original[fo(LAYOUT0):fo(LAYOUT0 + 64)]
    outside = sum(1 for m in screen0 if not STRIP8[0] <= m < STRIP8[1])
    check(outside, "level 0's screen 0 holds only level 8's metatiles")
    ed = t.editor(scale=1)
    ed.wait_ready()
    visible = {(x, y) for x, y in selection_frame(0, 0, 7, 7) if y < 240}
    check(not framed(ed.screenshot(), visible), "the screen's edges show the selection's colour before Ctrl+A")
    ed.key("ctrl+a")
    L.wait_until(lambda: framed(ed.screenshot(), visible), what="the frame around the whole screen")
    ed.key("ctrl+x")
    wait_title(ed, " - 8x8 cells copied", "Ctrl+X")
    for level in range(1, 9):
        ed.key("F2")
        wait_title(ed, " - level %d screen 0 - " % level, "F2 to level %d" % level)
    ed.key("ctrl+v")
    wait_title(ed, " - 64 cells pasted, %d outside the strip's $%02x-$%02x" % (outside, STRIP8[0], STRIP8[1] - 1),
               "Ctrl+V on level 8")
    save_and_quit(ed)
    check_saved(t, paste_image(original, LAYOUT0, LAYOUT8, [(c, c) for c in range(64)]))


SCALES = (1, 3)
METATILE_CASES = [
    # name, (scale, block, quarter): the bottom-right quarter, and one that catches the quarters
    # or the sheet's rows and columns taken the wrong way round (9 stands on the sheet's diagonal)
    ("scale1", (1, 9, 3)),
    ("scale3", (3, 9, 3)),
    ("bottom_left", (1, 12, 1)),
]
PREFIX = "pieces_"   # the tests set their own scales (run_e2e.SCALE_FREE)


def build():
    tests = []
    for name, make in (("block_paint", make_block_paint_test), ("paste_screen", make_paste_screen_test),
                       ("selection_paste", make_selection_test)):
        tests += [("%s%s[scale%d]" % (PREFIX, name, k), make(k)) for k in SCALES]
    tests += [("%smetatile_quarter[%s]" % (PREFIX, name), make_metatile_quarter_test(*case))
              for name, case in METATILE_CASES]
    tests.append((PREFIX + "paste_into_other_level", test_paste_into_other_level))
    return tests
