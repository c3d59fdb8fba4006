"""End-to-end tests of the ways the editor ends: Escape, the window's close button, SIGTERM,
SIGHUP and a lost X server, each with and without unsaved edits. FILE itself is never written;
with edits the image goes to FILE.unsaved first and the console says so; without edits nothing is
written and no file is removed. The next start mentions an earlier FILE.unsaved."""

import ctypes
import ctypes.util
import os
import signal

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
    wid = int(ed.window[0], 0)
    out = ed.x.run("xdotool", "search", "--name", "^\\*?brimox - ").decode().split()
    return int(out[0]) if out else wid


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
            # The next start says where the edits are, and loads FILE, not them.
            if server is None or how != "lost_x":
                nxt = t.editor()
                nxt.wait_ready()
                nxt.key("Escape")
                nxt.wait_exit()
                if b"Unsaved edits from an earlier session are in megaman2.nes.unsaved.\n" not in nxt.stdout():
                    raise L.E2EError("the next start does not mention FILE.unsaved: %r" % nxt.stdout()[-300:])
                if L.read_bytes(unsaved) != kept:
                    raise L.E2EError("the next start changed FILE.unsaved")
        else:
            if names != [ROM]:
                raise L.E2EError("the folder holds %r after %s without edits" % (names, how))
            if KEPT_LINE in out:
                raise L.E2EError("the kept line shows without edits")
        if how != "lost_x" and not out.endswith(L.FAREWELL):
            raise L.E2EError("no farewell after %s: %r" % (how, out[-200:]))
    return run


WAYS = ["escape", "close_button", "sigterm", "sighup", "lost_x"]


def build():
    tests = []
    for how in WAYS:
        for edit in (False, True):
            name = "quit_path[%s,%s]" % (how, "edits" if edit else "no_edits")
            tests.append((name, make_quit_path_test(how, edit, own_server=(how == "lost_x"))))
    return tests
