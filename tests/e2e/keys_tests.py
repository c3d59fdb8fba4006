"""End-to-end tests of how keys and clicks are taken: a letter key answers only to exactly its
modifiers (Ctrl+G, Ctrl+T and Ctrl+M do nothing, G, T and M work), Escape quits with Ctrl held,
? typed with Shift pressed first opens the key help, a left click that no row takes is dropped
(the right click after it picks, it does not place), a placement on level 10's second section
shows that section's tiles in the strip and the preview too, and leaving a screen takes its
selection frame away. They run at the suite's scale."""

import time

import e2e_lib as L

PREFIX = "keys_"
SELECTION = 0x21          # the selected cells' frame
STRIP_SLOT = (286, 1)     # the strip's first slot, 32x32
PREVIEW_AT = (286, 140)   # the preview box, 32x32


def check(cond, message):
    if not cond:
        raise L.E2EError(message)


def wait_title(ed, words, after):
    try:
        L.wait_until(lambda: words in ed.title())
    except L.E2EError:
        raise L.E2EError("after %s the title is %r, without %r" % (after, ed.title(), words))
    return ed.title()


def quit_with(ed, key="Escape"):
    ed.key(key)
    status = ed.wait_exit()
    check(status == 0, "exit status %d after %s" % (status, key))


def still(ed, before, key, what):
    """Presses key and checks that, a while later, the display and the title are as before."""
    title = ed.title()
    ed.key(key)
    time.sleep(0.4)
    shot = ed.settle()
    check(shot.same_as(before), "%s changed the display" % what)
    check(ed.title() == title, "%s changed the title to %r" % (what, ed.title()))


def test_exact_modifiers(t):
    t.demo()
    ed = t.editor()
    ed.wait_ready()
    before = ed.settle(ed.park_pointer())
    for key in ("ctrl+g", "ctrl+t", "ctrl+m", "ctrl+h", "shift+h"):
        still(ed, before, key, key)
    ed.key_and_settle("g")   # the grid
    ed.key_and_settle("g")
    for key, mode in (("t", "block editor"), ("m", "metatile editor")):
        ed.key(key)
        wait_title(ed, " - %s (Enter: back)" % mode, key)
        ed.key("Return")
        L.wait_until(lambda: "(Enter: back)" not in ed.title(), what="the main display after %s" % mode)
    ed.settle()
    quit_with(ed, "ctrl+Escape")


def test_question_mark_with_shift_first(t):
    t.demo()
    ed = t.editor()
    ed.wait_ready()
    ed.key_down("shift")
    try:
        time.sleep(0.1)
        ed.key("slash")
    finally:
        ed.key_up("shift")
    wait_title(ed, " - key help (any key: back)", "Shift, then the slash key")
    ed.key("Return")
    L.wait_until(lambda: "key help" not in ed.title(), what="the key help to close")
    quit_with(ed)


def test_dropped_left_click(t):
    """Right-click the strip's fourth slot, left-click the gap beside the view, right-click the cell
    at (70, 230): the cell is picked, the image unchanged, and F5 saves the bytes as they were."""
    original = t.demo()
    ed = t.editor()
    ed.settle(ed.wait_ready())
    ed.click_and_settle(300, 110, button=3)
    ed.click(270, 60, button=1)
    time.sleep(0.2)
    ed.click_and_settle(70, 230, button=3)
    time.sleep(0.2)
    check(not ed.title().startswith("*"), "the right click placed a metatile: %r" % ed.title())
    ed.key("F5")
    wait_title(ed, " - message (Enter: go on)", "F5")
    check(L.read_bytes(t.rom) == original, "the saved image differs from the original")
    ed.key("Return")
    ed.settle()
    quit_with(ed)


def block(shot, x, y, inset=0):
    return shot.region(x + inset, y + inset, x + 32 - inset, y + 32 - inset)


def test_second_section_strip(t):
    """On level 10's screen 15 the strip still shows the first section's tiles (moving there draws
    no strip); a right click picks the first slot's metatile and a left click places it on cell 0:
    the strip's slot and the preview then show it as the cell shows it, in the second section."""
    t.demo()
    ed = t.editor()
    ed.settle(ed.wait_ready())
    for _ in range(10):
        ed.key("F2")
    for _ in range(15):
        ed.key("Prior")
    wait_title(ed, "level 10 screen 15", "ten F2 and fifteen Page Up")
    ed.settle()
    ed.click_and_settle(300, 10, button=3, expect_change=False)
    ed.click_and_settle(100, 100, button=1)   # cell 3,3
    shot = ed.settle(ed.park_pointer())
    cell = block(shot, 96, 96, inset=2)       # inside the cursor's frame
    check(block(shot, *PREVIEW_AT, inset=2) == cell, "the preview does not show the placed cell's tiles")
    check(block(shot, *STRIP_SLOT, inset=2) == cell, "the strip does not show the placed cell's tiles")
    quit_with(ed)


def test_selection_goes_with_its_screen(t):
    t.demo()
    ed = t.editor()
    ed.settle(ed.wait_ready())
    ed.key("ctrl+a")
    L.wait_until(lambda: ed.screenshot().pixel(1, 1) == L.nes_rgb(SELECTION), what="the selection frame")
    ed.key("Prior")
    wait_title(ed, "level 0 screen 1", "Page Up")
    shot = ed.settle(ed.park_pointer())
    framed = [p for p in L.frame_pixels(0, 0, 255, 239) if shot.pixel(*p) == L.nes_rgb(SELECTION)]
    check(len(framed) < 64, "the selection frame is still drawn on screen 1 (%d pixels)" % len(framed))
    quit_with(ed)


def build():
    return [(PREFIX + name, fn) for name, fn in (
        ("exact_modifiers", test_exact_modifiers),
        ("question_mark_with_shift_first", test_question_mark_with_shift_first),
        ("dropped_left_click", test_dropped_left_click),
        ("second_section_strip", test_second_section_strip),
        ("selection_goes_with_its_screen", test_selection_goes_with_its_screen),
    )]
