#!/usr/bin/env python3
"""End-to-end tests of the real brimox binary under a private Xvfb.

    python3 tests/e2e/run_e2e.py [--build DIR] [--only SUBSTRING] [--keep]

Each test runs the editor in a fresh temporary folder on an image made by make_demo, drives it
with XTEST key presses, looks at it with xwd and checks the console output, the exit status and
the files. Prints one line per test and, last, "e2e: N passed, M failed"; the exit status is 1
when any test failed.
"""

import argparse
import os
import random
import signal
import stat
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_lib as L  # noqa: E402

ROM = "megaman2.nes"


class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


class Context:
    """What a test gets: the X server, the build folder and a fresh temporary root."""

    def __init__(self, xserver, build, root):
        self.x = xserver
        self.build = build
        self.root = root
        self.work = root.work
        self.rom = os.path.join(root.work, ROM)
        self.binary = os.path.join(build, "brimox")
        self.editors = []

    def demo(self, path=None, seed=None):
        return L.make_demo(self.build, path or self.rom, seed)

    def editor(self, argv=None, folder=None, log_name="run"):
        logdir = os.path.join(self.root.log, "%s%d" % (log_name, len(self.editors)))
        os.mkdir(logdir)
        ed = L.Editor(self.x, self.binary, folder or self.work, logdir, argv=argv)
        self.editors.append(ed)
        return ed.start()

    def close(self):
        for ed in self.editors:
            ed.stop()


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


def save(ed, expect):
    """F5, then waits for the message. Returns the screenshot with the message."""
    ed.key("F5")
    shot, which = L.wait_save_message(ed)
    check(which == expect, "the save shows %r, expected %r" % (which, expect))
    return shot


def dismiss(ed, before):
    """Enter on a save message; waits until the display is as it was before the save (the save's
    redraw steps the cursor frame's colour, nothing else may differ). Returns the screenshot."""
    ed.key("Return")
    ignore = L.cursor_frame(0)

    def restored():
        shot = ed.screenshot()
        return shot if not L.differences(before, shot, ignore) else None
    return L.wait_until(restored, what="the display to come back after Enter")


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
    check((win[3], win[4]) == (320, 240), "window is %dx%d" % (win[3], win[4]))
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


STARTUP_FAILURES = [
    # name, how to make megaman2.nes (None: leave it out), message
    ("missing", None, "Error: unable to open 'megaman2.nes'."),
    ("dangling_link", lambda p: os.symlink("nowhere.nes", p), "Error: unable to open 'megaman2.nes'."),
    ("one_byte_short", lambda p: open(p, "wb").write(b"\x4e" * (L.ROM_SIZE - 1)),
     "Error: file must to have 262160 bytes."),
    ("one_byte_long", lambda p: open(p, "wb").write(b"\x4e" * (L.ROM_SIZE + 1)),
     "Error: file must to have 262160 bytes."),
    ("empty", lambda p: open(p, "wb").close(), "Error: file must to have 262160 bytes."),
    ("folder", os.mkdir, "Error: file must to have 262160 bytes."),
    ("fifo", os.mkfifo, "Error: file must to have 262160 bytes."),
    ("device", lambda p: os.symlink("/dev/zero", p), "Error: file must to have 262160 bytes."),
]


def make_failure_test(make, message):
    def run(t):
        if make is not None:
            make(t.rom)
        before = L.folder_state(t.work)
        ed = t.editor()
        status = ed.wait_exit()
        check(status == 255, "exit status %d, expected 255" % status)
        rest = banner_of(ed.stdout())
        check(rest == message.encode() + b"\n", "after the banner stdout is %r, expected %r"
              % (rest, message + "\n"))
        check(L.folder_state(t.work) == before, "the folder changed: %r" % L.folder_state(t.work))
    return run


ANY_CONTENT = [
    ("zeros", lambda n: bytes(n)),
    ("all_ff", lambda n: b"\xff" * n),
    ("random", lambda n: random.Random(2026).randbytes(n)),
]


def make_content_test(fill):
    def run(t):
        with open(t.rom, "wb") as f:
            f.write(fill(L.ROM_SIZE))
        before = file_state(t.rom)
        ed = t.editor()
        ed.wait_ready()
        quit_normally(ed)
        check_unchanged(before, t.rom)
    return run


QUIT_WITHOUT_SAVE = [
    ("no_keys", []),
    ("after_an_edit", ["Insert"]),   # a new object: the image in memory changes, the file must not
]


def make_quit_test(keys):
    def run(t):
        t.demo()
        before = file_state(t.rom)
        ed = t.editor()
        ed.wait_ready()
        for k in keys:
            ed.key_and_wait_redraw(k)
        quit_normally(ed)
        check_unchanged(before, t.rom)
        check_only(t.work, [ROM])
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
        check_only(t.work, [ROM])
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
    check_only(t.work, [ROM])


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
    t.demo(target)
    os.chmod(target, 0o600)
    link = os.path.join(linked, ROM)
    os.symlink("../store/image.nes", link)
    run_edit_and_save(t, linked)
    check(os.path.islink(link), "megaman2.nes is no longer a symbolic link")
    check(os.readlink(link) == "../store/image.nes", "the link points to %r now" % os.readlink(link))
    check(L.read_bytes(target) == reference, "the link's target does not hold the saved image")
    check(stat.S_IMODE(os.stat(target).st_mode) == 0o600, "the target lost its permission bits")
    check_only(store, ["image.nes"])
    check_only(linked, [ROM])


def test_save_write_protected(t):
    t.demo()
    os.chmod(t.rom, 0o444)
    before = file_state(t.rom)
    ed = t.editor()
    shot = ed.wait_ready()
    save(ed, L.SAVE_FAILED)
    check_unchanged(before, t.rom, "the write-protected file")
    check_only(t.work, [ROM])
    shot = dismiss(ed, shot)
    # Editing goes on: F2 loads level 1.
    ed.key("F2")
    L.wait_until(lambda: ed.screenshot().region(*L.LEVEL_TEXT) != shot.region(*L.LEVEL_TEXT),
                 what="the level number to change after F2")
    quit_normally(ed)
    check_unchanged(before, t.rom, "the write-protected file")
    check_only(t.work, [ROM])


def test_save_over_size_limit(t):
    t.demo()
    before = file_state(t.rom)
    # A 100 KiB limit on files written, with SIGXFSZ ignored: the write fails part-way with EFBIG.
    argv = ["bash", "-c", 'trap "" XFSZ; ulimit -f 100; exec "$0"', t.binary]
    ed = t.editor(argv=argv)
    shot = ed.wait_ready()
    for _ in range(2):   # a failed save can be tried again, with the same result
        save(ed, L.SAVE_FAILED)
        check_unchanged(before, t.rom)
        check_only(t.work, [ROM])
        shot = dismiss(ed, shot)
    quit_normally(ed)
    check_unchanged(before, t.rom)
    check_only(t.work, [ROM])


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


def build_tests():
    tests = [
        ("banner_and_farewell", test_banner_and_farewell),
        ("first_frame", test_first_frame),
    ]
    tests += [("startup_failure[%s]" % n, make_failure_test(mk, msg)) for n, mk, msg in STARTUP_FAILURES]
    tests += [("any_content_accepted[%s]" % n, make_content_test(f)) for n, f in ANY_CONTENT]
    tests += [("quit_without_save[%s]" % n, make_quit_test(k)) for n, k in QUIT_WITHOUT_SAVE]
    tests += [
        ("save_without_edits", test_save_without_edits),
        ("save_after_edit", test_save_after_edit),
        ("save_through_symlink", test_save_through_symlink),
        ("save_write_protected", test_save_write_protected),
        ("save_over_size_limit", test_save_over_size_limit),
        ("save_message_needs_new_enter", test_save_message_needs_new_enter),
    ]
    return tests


# ---- Runner -------------------------------------------------------------------------------------

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1].strip())
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build"),
                        help="the build folder with brimox and make_demo (default: build/)")
    parser.add_argument("--only", default=None, help="run only the tests whose name contains this")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folders")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    for tool in ("brimox", "make_demo"):
        if not os.access(os.path.join(build, tool), os.X_OK):
            print("e2e: %s not found in %s (build first)" % (tool, build))
            print("e2e: 0 passed, 1 failed")
            return 1

    def on_signal(signum, _frame):
        raise KeyboardInterrupt("signal %d" % signum)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)

    tests = [(n, f) for n, f in build_tests() if args.only is None or args.only in n]
    passed = failed = 0
    xserver = L.XServer()
    try:
        xserver.start()
        for name, fn in tests:
            root = L.TempRoot(keep=args.keep)
            ctx = Context(xserver, build, root)
            started = time.monotonic()
            try:
                fn(ctx)
                result = "PASS"
                passed += 1
            except (Failure, L.E2EError, subprocess.TimeoutExpired, OSError) as e:
                result = "FAIL: %s" % e
                failed += 1
            except Exception:
                result = "FAIL: " + traceback.format_exc().strip().replace("\n", " | ")
                failed += 1
            finally:
                ctx.close()
            if result != "PASS":
                for ed in ctx.editors:
                    err = ed.stderr().decode(errors="replace").strip()
                    if err:
                        result += " [stderr: %s]" % err[-300:].replace("\n", " | ")
                if args.keep:
                    result += " [kept %s]" % root.path
            root.cleanup()
            print("%-40s %5.1fs  %s" % (name, time.monotonic() - started, result), flush=True)
    except KeyboardInterrupt:
        print("e2e: interrupted", flush=True)
        failed += 1
    except (L.E2EError, OSError) as e:
        print("e2e: cannot run: %s" % e, flush=True)
        failed += 1
    finally:
        xserver.stop()
    print("e2e: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
