"""End-to-end tests of the ways the editor ends: Escape, the window's close button, SIGTERM,
SIGHUP and a lost X server, each with and without unsaved edits. FILE itself is never written;
with edits the image goes to FILE.unsaved first and the console says so; without edits nothing is
written and no file is removed. The next start says in the window that FILE.unsaved holds kept
edits. Then: a quit signal or the close button while a file selector is open; a quit that finds no
place for the edits but the temporary folder, or none at all; an emulator that outlives the
editor; and what a start finds beside FILE: kept edits (R, Enter, Esc), an equal FILE.unsaved,
another editor that holds FILE."""

import calendar
import ctypes
import ctypes.util
import os
import re
import signal
import time

import e2e_lib as L

ROM = "megaman2.nes"
UNSAVED = ROM + ".unsaved"
KEPT_LINE = b"Unsaved edits kept in megaman2.nes.unsaved.\n"


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


def request_close(display, window):
    """What a window manager sends when the user clicks the close button: a WM_DELETE_WINDOW
    client message of the WM_PROTOCOLS kind."""
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise L.E2EError("cannot open display %s" % display)
    try:
        ev = XEvent()
        ev.xclient.type = 33   # ClientMessage
        ev.xclient.window = window
        ev.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0   # CurrentTime
        x.XSendEvent(dpy, window, 0, 0, ctypes.byref(ev))
        x.XFlush(dpy)
    finally:
        x.XCloseDisplay(dpy)


def drawing_window_parent(ed):
    """The top-level window of the editor: the close request goes to it."""
    wid = ed.window[0]
    while True:
        info = ed.x.run("xwininfo", "-id", wid, "-tree").decode(errors="replace")
        root = re.search(r"Root window id: (0x[0-9a-f]+)", info).group(1)
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", info).group(1)
        if parent == root:
            return int(wid, 0)
        wid = parent


def remove_leftovers(server):
    """A killed server leaves its lock file and socket behind: they go when the test ends."""
    number = server.display.lstrip(":")
    server.stop()
    for leftover in ("/tmp/.X%s-lock" % number, "/tmp/.X11-unix/X%s" % number):
        try:
            os.remove(leftover)
        except FileNotFoundError:
            pass


def end_by(how, t, ed):
    """Ends the editor the way `how` names; returns the expected exit status, or None when any
    status is right (a lost X server ends the program with an error status)."""
    if how == "escape":
        ed.key("Escape")
        return 0
    if how == "close_button":
        request_close(t.x.display, drawing_window_parent(ed))
        return 0
    if how in ("sigterm", "sighup"):
        ed.proc.send_signal(signal.SIGTERM if how == "sigterm" else signal.SIGHUP)
        return 0
    if how == "lost_x":
        t.x.proc.send_signal(signal.SIGKILL)
        t.x.proc.wait()
        return None
    raise ValueError(how)


def make_quit_path_test(how, edit, own_server):
    def run(t, make_context=None):
        server = None
        if own_server:
            # A server of its own, which the test may kill.
            # Each test its own range of numbers: a display number is not taken again at once.
            server = L.XServer(first=400 + 20 * edit).start()
            t.on_close(lambda: remove_leftovers(server))
            t.x = server
        original = t.demo()
        ed = t.editor()
        ed.wait_ready()
        if edit:
            ed.key_and_wait_redraw("Insert")   # a new object: the image differs from the file
        want = end_by(how, t, ed)
        status = ed.wait_exit()
        if want is not None and status != want:
            raise L.E2EError("exit status %d after %s, expected %d" % (status, how, want))
        out = ed.stdout()
        if L.read_bytes(t.rom) != original:
            raise L.E2EError("%s changed FILE" % how)
        names = sorted(os.listdir(t.work))
        unsaved = os.path.join(t.work, UNSAVED)
        if edit:
            if names != sorted([ROM, UNSAVED]):
                raise L.E2EError("the folder holds %r after %s with an edit" % (names, how))
            kept = L.read_bytes(unsaved)
            if len(kept) != L.ROM_SIZE or kept == original:
                raise L.E2EError("FILE.unsaved does not hold the edited image")
            if KEPT_LINE not in out:
                raise L.E2EError("no %r on the console: %r" % (KEPT_LINE, out[-200:]))
            if how != "lost_x" and not out.endswith(KEPT_LINE + L.FAREWELL):
                raise L.E2EError("the kept line does not precede the farewell: %r" % out[-200:])
            # The next start says in the window where the edits are, and loads FILE, not them.
            if server is None or how != "lost_x":
                nxt = t.editor()
                nxt.wait_ready()
                wait_kept_edits_message(nxt, unsaved)
                if b"Unsaved edits from an earlier session are in megaman2.nes.unsaved.\n" not in nxt.stdout():
                    raise L.E2EError("the next start does not mention FILE.unsaved: %r" % nxt.stdout()[-300:])
                if L.read_bytes(unsaved) != kept:
                    raise L.E2EError("the next start changed FILE.unsaved")
                nxt.key("Escape")   # on the message: it keeps them in FILE.bak/
                L.wait_until(lambda: not os.path.exists(unsaved), what="FILE.unsaved moved into FILE.bak/")
                nxt.key("Escape")
                nxt.wait_exit()
        else:
            if names != [ROM]:
                raise L.E2EError("the folder holds %r after %s without edits" % (names, how))
            if KEPT_LINE in out:
                raise L.E2EError("the kept line shows without edits")
        if how != "lost_x" and not out.endswith(L.FAREWELL):
            raise L.E2EError("no farewell after %s: %r" % (how, out[-200:]))
    return run


WAYS = ["escape", "close_button", "sigterm", "sighup", "lost_x"]


# ---- A quit while a file selector is open ---------------------------------------------------------

SELECTOR_TITLE = "Open an image (262160 bytes)"
GUI_INK = 48   # the colour of Allegro's dialogs' texts


def wait_selector(ed):
    L.wait_until(lambda: L.find_text(ed.window_shot(), SELECTOR_TITLE, GUI_INK), what="the file selector")


def make_selector_quit_test(start, how):
    """A quit signal or the close button while Allegro's file selector holds the loop (Ctrl+O with
    an edit, or a launcher's start with no FILE): the selector closes at once and the editor ends
    as that way of quitting ends it, the edit kept in FILE.unsaved."""
    def run(t):
        if start == "ctrl_o":
            original = t.demo()
            ed = t.editor()
            ed.wait_ready()
            ed.key_and_wait_redraw("Insert")
            ed.key("ctrl+o")
        else:
            t.demo(os.path.join(t.work, "second.nes"), seed=5)
            ed = t.editor()
            ed.find_window()
            ed.focus()
        wait_selector(ed)
        before = L.folder_state(t.work)
        if how == "close_button":
            request_close(t.x.display, drawing_window_parent(ed))
        else:
            ed.proc.send_signal(signal.SIGTERM)
        status = ed.wait_exit(timeout=5)
        if status != 0:
            raise L.E2EError("exit status %d after %s in the selector" % (status, how))
        out = ed.stdout()
        if start == "ctrl_o":
            if not out.endswith(L.FAREWELL):
                raise L.E2EError("no farewell: %r" % out[-200:])
            kept = L.read_bytes(os.path.join(t.work, UNSAVED))
            if len(kept) != L.ROM_SIZE or kept == original or L.read_bytes(t.rom) != original:
                raise L.E2EError("FILE.unsaved does not hold the edit, or FILE changed")
            if KEPT_LINE not in out:
                raise L.E2EError("no %r on the console: %r" % (KEPT_LINE, out[-300:]))
        elif L.folder_state(t.work) != before:
            raise L.E2EError("the folder changed: %r" % sorted(os.listdir(t.work)))
    return run


# ---- A quit that finds no place but the temporary folder, or none -------------------------------

def make_no_place_test(temporary_folder):
    """FILE.unsaved a folder, XDG_STATE_HOME a plain file, no HOME: Escape refuses to quit and says
    why; SIGTERM then keeps the edits in $TMPDIR as brimox-NAME-YYYYMMDD-HHMMSS-PID.nes and names it,
    or, with $TMPDIR no folder either, says the edits are lost and ends with status 1."""
    def run(t):
        t.demo()
        os.mkdir(os.path.join(t.work, UNSAVED))
        state = os.path.join(t.root.path, "state")
        open(state, "w").close()
        tmp = os.path.join(t.root.path, "tmp")
        if temporary_folder:
            os.mkdir(tmp)
        else:
            open(tmp, "w").close()
        env = {"XDG_STATE_HOME": state, "HOME": os.path.join(t.root.path, "no-home"), "TMPDIR": tmp}
        ed = t.editor(env=env)
        ed.wait_ready()
        ed.key_and_wait_redraw("Insert")
        ed.key("Escape")
        line = L.line_with_path("ERROR: cannot write ", ROM, ".unsaved:")
        L.wait_until(lambda: L.text_drawn(ed.screenshot(), line, 160 - 4 * len(line), 120, 0x0F, 0x30),
                     what="the message that FILE.unsaved cannot be written")
        ed.proc.send_signal(signal.SIGTERM)
        status = ed.wait_exit()
        out = ed.stdout().decode(errors="replace")
        if temporary_folder:
            names = os.listdir(tmp)
            pattern = r"brimox-megaman2\.nes-\d{8}-\d{6}-%d\.nes$" % ed.proc.pid
            if status != 0 or len(names) != 1 or not re.match(pattern, names[0]):
                raise L.E2EError("status %d, the temporary folder holds %r" % (status, names))
            kept = L.read_bytes(os.path.join(tmp, names[0]))
            if len(kept) != L.ROM_SIZE or kept == L.read_bytes(t.rom):
                raise L.E2EError("the kept file does not hold the edit")
            want = "Unsaved edits kept in %s/%s (%s.unsaved and the state folder could not be written).\n" % (
                tmp, names[0], ROM)
            if want not in out:
                raise L.E2EError("no %r on the console: %r" % (want, out[-300:]))
        else:
            if status != 1:
                raise L.E2EError("exit status %d with the edits lost, expected 1" % status)
            if not re.search(r"\nUnsaved edits are lost: [^\n]*%s: Not a directory\.\n" % re.escape(tmp), out):
                raise L.E2EError("the console does not say the edits are lost and why: %r" % out[-300:])
    return run


# ---- An emulator that outlives the editor -------------------------------------------------------

EMULATOR = """#!/bin/sh
cp "$1" "$BRIMOX_TEST_COPY"
while [ -e "$BRIMOX_TEST_HOLD" ]; do sleep 0.05; done
"""


def test_play_file_goes_after_the_editor(t):
    """F6, then Escape while the emulator still runs: its image stays for it, and goes once the
    emulator has exited, though the editor is gone by then."""
    t.demo()
    tmp = os.path.join(t.root.path, "tmp")
    os.mkdir(tmp)
    script, copy, hold = (os.path.join(t.root.path, n) for n in ("emulator", "copy.nes", "hold"))
    with open(script, "w") as f:
        f.write(EMULATOR)
    os.chmod(script, 0o755)
    open(hold, "w").close()
    t.on_close(lambda: os.path.exists(hold) and os.remove(hold))
    ed = t.editor(env={"BRIMOX_EMULATOR": script, "TMPDIR": tmp, "BRIMOX_TEST_COPY": copy, "BRIMOX_TEST_HOLD": hold})
    ed.wait_ready()
    ed.key("F6")
    L.wait_until(lambda: os.path.exists(copy), what="the emulator's copy of the image")
    ed.key("Escape")
    if ed.wait_exit() != 0:
        raise L.E2EError("exit status after Escape")
    time.sleep(0.3)
    if len(os.listdir(tmp)) != 1:
        raise L.E2EError("the image went while its emulator runs: %r" % os.listdir(tmp))
    os.remove(hold)
    L.wait_until(lambda: not os.listdir(tmp), what="the image to go after the emulator exits")


# ---- What a start finds beside FILE -----------------------------------------------------------------

KEPT_TIME = calendar.timegm((2027, 1, 3, 14, 18, 0))


def kept_edits_lines(path, when="2027-01-03 14:18"):
    return ["Unsaved edits of %s" % when, L.line_with_path("are in ", path, ".unsaved."), "R: restore them.",
            L.line_with_path("Enter: keep them in ", path, ".bak/.")]


def wait_kept_edits_message(ed, unsaved, path=ROM):
    """Waits until the window shows the message of the kept edits in `unsaved`, dated as the editor
    dates them (its time of last change, in local time)."""
    when = time.strftime("%Y-%m-%d %H:%M", time.localtime(os.stat(unsaved).st_mtime))
    lines = kept_edits_lines(path, when)
    try:
        L.wait_until(lambda: L.message_shown(ed.screenshot(), lines), what="the message of the kept edits")
    except L.E2EError:
        raise L.E2EError("no message %r" % lines)


def kept_edits_setup(t):
    """FILE, and FILE.unsaved with other bytes (another demo image) dated KEPT_TIME; the editor
    runs in UTC. Returns (original, kept, editor)."""
    original = t.demo()
    unsaved = os.path.join(t.work, UNSAVED)
    kept = t.demo(unsaved, seed=5)
    os.utime(unsaved, (KEPT_TIME, KEPT_TIME))
    ed = t.editor(env={"TZ": "UTC0"})
    ed.wait_ready()
    L.wait_until(lambda: L.message_shown(ed.screenshot(), kept_edits_lines(ROM)), what="the kept edits' message")
    if b"Unsaved edits from an earlier session are in megaman2.nes.unsaved.\n" not in ed.stdout():
        raise L.E2EError("the console does not mention FILE.unsaved: %r" % ed.stdout()[-300:])
    return original, kept, ed


def wait_title(ed, test, what):
    L.wait_until(lambda: test(ed.title()), what=what)


def test_kept_edits_restored(t):
    """R takes the kept edits in as one undo step: the star shows, Ctrl+Z takes them back, Ctrl+Y
    brings them again, F5 writes them to FILE and FILE.unsaved goes."""
    original, kept, ed = kept_edits_setup(t)
    wait_title(ed, lambda title: "kept edits (R: restore them" in title, "the kept edits' mode in the title")
    ed.key("r")
    wait_title(ed, lambda title: title.startswith("*brimox - ") and "kept edits (R" not in title, "the star after R")
    ed.key("ctrl+z")
    wait_title(ed, lambda title: title.startswith("brimox - "), "no star after Ctrl+Z")
    ed.key("ctrl+y")
    wait_title(ed, lambda title: title.startswith("*brimox - "), "the star after Ctrl+Y")
    ed.key("F5")
    L.wait_save_message(ed)
    if L.read_bytes(t.rom) != kept:
        raise L.E2EError("F5 did not write the kept edits")
    if os.path.exists(os.path.join(t.work, UNSAVED)):
        raise L.E2EError("FILE.unsaved stays once its edits are saved")
    ed.key("Return")
    ed.key("Escape")
    if ed.wait_exit() != 0:
        raise L.E2EError("exit status after Escape")
    bak = os.path.join(t.work, ROM + ".bak")
    points = os.listdir(bak)
    if len(points) != 1 or L.read_bytes(os.path.join(bak, points[0])) != original:
        raise L.E2EError("FILE.bak/ holds %r, not the file the save replaced" % points)


def make_kept_edits_kept_test(key):
    """Enter or Esc goes on with FILE and moves the kept edits into FILE.bak/ as a restore point
    named for them; the editor does not quit, and the next start shows no message."""
    def run(t):
        original, kept, ed = kept_edits_setup(t)
        ed.key(key)
        unsaved = os.path.join(t.work, UNSAVED)
        L.wait_until(lambda: not os.path.exists(unsaved), what="FILE.unsaved moved")
        wait_title(ed, lambda title: title.startswith("brimox - ") and "kept edits (R" not in title,
                   "the main display's title")
        if not ed.running():
            raise L.E2EError("%s on the message ended the editor" % key)
        bak = os.path.join(t.work, ROM + ".bak")
        points = os.listdir(bak)
        if len(points) != 1 or not points[0].endswith("-unsaved.nes"):
            raise L.E2EError("FILE.bak/ holds %r" % points)
        if L.read_bytes(os.path.join(bak, points[0])) != kept or L.read_bytes(t.rom) != original:
            raise L.E2EError("the point does not hold the kept edits, or FILE changed")
        line = "Unsaved edits of an earlier session kept in %s.bak/%s.\n" % (ROM, points[0])
        if line.encode() not in ed.stdout():
            raise L.E2EError("the console does not name the point: %r" % ed.stdout()[-300:])
        ed.key("Escape")
        if ed.wait_exit() != 0:
            raise L.E2EError("exit status after Escape")
        nxt = t.editor(env={"TZ": "UTC0"})
        nxt.wait_ready()
        time.sleep(0.3)
        if "kept edits (R" in nxt.title() or b"earlier session" in nxt.stdout():
            raise L.E2EError("the message came back")
        nxt.key("Escape")
        nxt.wait_exit()
    return run


def test_equal_unsaved_goes(t):
    """A FILE.unsaved that holds FILE's own bytes goes without a word: no message, no line."""
    original = t.demo()
    with open(os.path.join(t.work, UNSAVED), "wb") as f:
        f.write(original)
    ed = t.editor()
    ed.wait_ready()
    L.wait_until(lambda: not os.path.exists(os.path.join(t.work, UNSAVED)), what="the equal FILE.unsaved to go")
    if "kept edits (R" in ed.title() or b"earlier session" in ed.stdout():
        raise L.E2EError("an equal FILE.unsaved was announced")
    ed.key("Escape")
    if ed.wait_exit() != 0 or os.listdir(t.work) != [ROM]:
        raise L.E2EError("the folder holds %r" % os.listdir(t.work))


def test_file_held_by_another_editor(t):
    """A second editor on a FILE that a running one holds (and has saved) names it in a message,
    "FILE is open in brimox PID.", which Enter closes; the second editor goes on as usual."""
    t.demo()
    first = t.editor()
    first.wait_ready()
    first.key_and_wait_redraw("Insert")
    first.key("F5")
    L.wait_save_message(first)
    first.key("Return")
    # Another scale, so that each window is told by its size.
    other_scale = 2 if t.scale == 1 else 1
    second = t.editor(scale=other_scale)
    second.wait_ready()
    line = "%s is open in brimox %d." % (ROM, first.proc.pid)
    L.wait_until(lambda: L.message_shown(second.screenshot(), [line], top=100), what="the message %r" % line)
    if (line + "\n").encode() not in second.stdout():
        raise L.E2EError("the console does not say %r" % line)
    second.key("Return")
    wait_title(second, lambda title: title.startswith("brimox - ") and " - message" not in title,
               "the main display after Enter")
    L.wait_until(lambda: not L.message_shown(second.screenshot(), [line], top=100), what="the message to go")
    for ed in (second, first):
        ed.focus()
        ed.key("Escape")
        if ed.wait_exit() != 0:
            raise L.E2EError("exit status after Escape")


def build():
    tests = []
    for how in WAYS:
        for edit in (False, True):
            name = "quit_path[%s,%s]" % (how, "edits" if edit else "no_edits")
            tests.append((name, make_quit_path_test(how, edit, own_server=(how == "lost_x"))))
    for start in ("ctrl_o", "launcher"):
        for how in ("sigterm", "close_button"):
            tests.append(("quit_in_selector[%s,%s]" % (start, how), make_selector_quit_test(start, how)))
    tests.append(("no_place_for_edits[temporary_folder]", make_no_place_test(True)))
    tests.append(("no_place_for_edits[none]", make_no_place_test(False)))
    tests.append(("play_file_goes_after_the_editor", test_play_file_goes_after_the_editor))
    tests.append(("kept_edits[R]", test_kept_edits_restored))
    tests.append(("kept_edits[Enter]", make_kept_edits_kept_test("Return")))
    tests.append(("kept_edits[Esc]", make_kept_edits_kept_test("Escape")))
    tests.append(("kept_edits[equal]", test_equal_unsaved_goes))
    tests.append(("kept_edits[held_by_another]", test_file_held_by_another_editor))
    return tests
