"""End-to-end tests of what a newcomer meets: Save as (Ctrl+Shift+S) to a new name, and from a
write-protected FILE; the file selector, which lists folders and images only, in the display's font,
named in the title; the look at an image's header on open (an all-zero image, another mapper), at
start-up and on Ctrl+O; and `brimox build BASE DIR BASE`, which keeps BASE's old bytes as a restore
point. They run at the suite's scale."""

import os
import subprocess
import time

import e2e_lib as L

PREFIX = "newcomer_"
ROM = "megaman2.nes"
GUI_INK = 48   # the dialogs' texts
SELECTOR_TITLE = "Open an image (262160 bytes)"
SAVE_AS_TITLE = "Save the image as"


def check(cond, message):
    if not cond:
        raise L.E2EError(message)


def wait_title(ed, has, after):
    try:
        L.wait_until(lambda: has(ed.title()))
    except L.E2EError:
        raise L.E2EError("after %s the title is %r" % (after, ed.title()))


def wait_selector(ed, heading, after):
    try:
        return L.wait_until(lambda: (lambda s: s if L.find_text(s, heading, GUI_INK) else None)(ed.screenshot()))
    except L.E2EError:
        raise L.E2EError("no selector %r after %s" % (heading, after))


def type_path(ed, name):
    """The selector's path cleared, name typed, and Enter."""
    ed.x.run("xdotool", "key", "--delay", "4", "--repeat", "40", "BackSpace")
    ed.x.run("xdotool", "type", "--delay", "15", name)
    L.wait_until(lambda: L.find_text(ed.screenshot(), name, GUI_INK, tops=range(40, 50)),
                 what="%s in the selector's path" % name)
    ed.key("Return")


def insert_object(ed):
    ed.key_and_settle("Insert")
    wait_title(ed, lambda t: t.startswith("*"), "Insert")


def test_save_as(t):
    """An edit, Ctrl+Shift+S, a new name: the new file holds the image, FILE is as it was, the title
    names the new file and has no star; a second edit and F5 go to the new file."""
    original = t.demo()
    ed = t.editor()
    ed.wait_ready()
    insert_object(ed)
    ed.key("ctrl+shift+s")
    wait_selector(ed, SAVE_AS_TITLE, "Ctrl+Shift+S")
    wait_title(ed, lambda title: title.endswith(" - " + SAVE_AS_TITLE), "Ctrl+Shift+S")
    type_path(ed, "copy.nes")
    copy = os.path.join(t.work, "copy.nes")
    L.wait_until(lambda: os.path.exists(copy), what="copy.nes")
    ed.key("Return")   # the save's message
    wait_title(ed, lambda title: title.startswith("brimox - copy.nes - "), "the save as")
    check(L.read_bytes(t.rom) == original, "Save as changed megaman2.nes")
    saved = L.read_bytes(copy)
    check(saved != original and len(saved) == L.ROM_SIZE, "copy.nes does not hold the edit")
    insert_object(ed)
    ed.key("F5")
    L.wait_until(lambda: L.read_bytes(copy) != saved, what="F5 to write copy.nes")
    check(L.read_bytes(t.rom) == original, "F5 after Save as wrote megaman2.nes")
    ed.key("Return")
    ed.key("Escape")
    check(ed.wait_exit() == 0, "exit status after Escape")


def test_save_as_from_read_only(t):
    original = t.demo()
    os.chmod(t.rom, 0o444)
    ed = t.editor()
    ed.wait_ready()
    insert_object(ed)
    ed.key("ctrl+shift+s")
    wait_selector(ed, SAVE_AS_TITLE, "Ctrl+Shift+S")
    type_path(ed, "mine.nes")
    mine = os.path.join(t.work, "mine.nes")
    L.wait_until(lambda: os.path.exists(mine), what="mine.nes")
    check(L.read_bytes(mine) != original, "mine.nes does not hold the edit")
    check(L.read_bytes(t.rom) == original, "the write-protected file changed")
    ed.key("Return")
    wait_title(ed, lambda title: title.startswith("brimox - mine.nes - "), "the save as")
    ed.key("Escape")
    check(ed.wait_exit() == 0, "exit status after Escape")


def test_selector_lists_images_only(t):
    """Ctrl+O lists ../, the folders and the images, at the display's scale: no FILE.unsaved (the
    kept edits restored with R), no restore points' folder, no file of another size; its name is in
    the title; a cancel writes nothing, not even FILE.unsaved, and the edits stay."""
    original = t.demo()
    open(os.path.join(t.work, "other.nes"), "wb").write(original)
    open(os.path.join(t.work, "small.nes"), "wb").write(b"x" * 100)
    open(os.path.join(t.work, "notes.txt"), "w").write("notes")
    os.mkdir(os.path.join(t.work, "sub"))
    os.mkdir(os.path.join(t.work, ROM + ".bak"))
    kept = bytearray(original)
    kept[-1] ^= 0xFF
    open(t.rom + ".unsaved", "wb").write(bytes(kept))   # kept edits, restored with R: the file stays
    ed = t.editor()
    ed.wait_ready()
    wait_title(ed, lambda title: " - kept edits " in title, "the start beside kept edits")
    ed.key("r")
    wait_title(ed, lambda title: title.startswith("*"), "R")
    unsaved = L.folder_state(t.work)[ROM + ".unsaved"]
    ed.key("ctrl+o")
    shot = wait_selector(ed, SELECTOR_TITLE, "Ctrl+O")
    wait_title(ed, lambda title: title.endswith(" - " + SELECTOR_TITLE), "Ctrl+O")
    listed = range(58, 190)   # the list's rows, below the path
    rows = [(L.find_text(shot, name, GUI_INK, tops=listed) or L.find_text(shot, name, 13, GUI_INK, tops=listed))
            for name in ("../", "sub/", ROM, "other.nes")]
    check(all(rows), "the list lacks one of ../, sub/, megaman2.nes, other.nes: %r" % rows)
    check([y for _, y in rows] == sorted(y for _, y in rows), "the list is not in the order ../, sub/, images")
    for name in ("small.nes", "notes.txt", ROM + ".bak/", ROM + ".unsaved"):
        check(not L.find_text(shot, name, GUI_INK, tops=listed) and not L.find_text(shot, name, 13, GUI_INK, tops=listed),
              "the selector lists %s" % name)
    ed.key("Escape")
    wait_title(ed, lambda title: title.startswith("*brimox - megaman2.nes - ") and SELECTOR_TITLE not in title,
               "Escape in the selector")
    check(L.folder_state(t.work)[ROM + ".unsaved"] == unsaved, "a cancelled Ctrl+O wrote megaman2.nes.unsaved")
    ed.key("Escape")
    check(ed.wait_exit() == 0, "exit status after Escape")


def header_message(shot, faults):
    lines = [L.line_with_path("", ROM, " may not be Mega Man II:"), "its header has"] + faults + ["Enter goes on."]
    return L.message_shown(shot, lines, top=40)


def make_header_test(name, header, faults):
    def run(t):
        image = bytearray(t.demo())
        image[:len(header)] = header
        open(t.rom, "wb").write(bytes(image))
        before = L.read_bytes(t.rom)
        ed = t.editor()
        ed.wait_ready()
        try:
            L.wait_until(lambda: header_message(ed.screenshot(), faults), what="the header's message")
        except L.E2EError:
            raise L.E2EError("no message naming %r" % faults)
        check(("its header has " + ", ".join(faults)).encode() in ed.stdout(), "the console does not say it")
        ed.key("Return")
        wait_title(ed, lambda title: " - message " not in title, "Enter on the header's message")
        # The same look on Ctrl+O, at another image of that header.
        open(os.path.join(t.work, "again.nes"), "wb").write(bytes(image))
        ed.key("ctrl+o")
        wait_selector(ed, SELECTOR_TITLE, "Ctrl+O")
        type_path(ed, "again.nes")
        L.wait_until(lambda: L.message_shown(ed.screenshot(), [L.line_with_path("", "again.nes", " may not be Mega Man II:")],
                                             top=40), what="the header's message after Ctrl+O")
        ed.key("Return")
        ed.key("Escape")
        check(ed.wait_exit() == 0, "exit status after Escape")
        check(L.read_bytes(t.rom) == before, "the image's file changed")
    return run


HEADER_CASES = [
    ("all_zero", bytes(16), ["no iNES mark (\"NES\" and $1A)"]),
    ("another_mapper", b"NES\x1a\x10\x00\x40\x00", ["mapper 4, not 1"]),
]


def test_build_keeps_a_restore_point(t):
    """brimox build BASE DIR BASE: BASE holds the build, BASE.bak/ its old bytes."""
    original = t.demo()
    brimox = t.binary
    run = lambda *args: subprocess.run([brimox] + list(args), cwd=t.work, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=L.WAIT)
    check(run("dump", ROM, "hack").returncode == 0, "the dump failed")
    level = os.path.join(t.work, "hack", "level-00.txt")
    text = open(level).read()
    at = text.index("screen 0\n") + len("screen 0\n")
    row = text[at:text.index("\n", at)]
    edited = row[:-2] + ("01" if row[-2:] != "01" else "02")
    open(level, "w").write(text[:at] + edited + text[at + len(row):])
    res = run("build", ROM, "hack", ROM)
    check(res.returncode == 0, "the build failed: %r" % res.stderr)
    check(L.read_bytes(t.rom) != original, "the build changed nothing")
    points = os.listdir(t.rom + ".bak")
    check(len(points) == 1 and L.read_bytes(os.path.join(t.rom + ".bak", points[0])) == original,
          "megaman2.nes.bak/ does not hold the old bytes: %r" % points)


def build():
    tests = [(PREFIX + name, fn) for name, fn in (
        ("save_as", test_save_as),
        ("save_as_from_read_only", test_save_as_from_read_only),
        ("selector_lists_images_only", test_selector_lists_images_only),
        ("build_keeps_a_restore_point", test_build_keeps_a_restore_point),
    )]
    tests += [("%sheader[%s]" % (PREFIX, name), make_header_test(name, header, faults))
              for name, header, faults in HEADER_CASES]
    return tests
