#!/usr/bin/env python3
"""The Windows build under Wine, against the Linux build: the unit tests that need no display
(brimox_tests.exe), then one scripted editing session and the commands, each run by both, whose
files must be the same.

    wine_tests.py --windows-build build-windows --linux-build build [--keep]

- the session: start, F2, a placement (a strip slot picked with the right button, placed with the
  left), Ctrl+Z, Ctrl+Y, F5, Enter, Escape. brimox.exe under Wine and the Linux brimox, each under
  a private Xvfb, must show the same display after every step, save the same bytes, keep the old
  file as the one restore point in FILE.bak/ and end with status 0;
- a FILE named beyond ASCII (given on the command line in UTF-8): the whole name in the window's
  title, and the edit saved into it;
- export of level 0 with its objects: the same PNG files;
- patch create (IPS and BPS) of the session's image against the demo image, and patch apply of
  each: the same patches, and the edited image back;
- the close button after an edit (end_session close: SC_CLOSE): FILE.unsaved holds the edit;
- a log-off after an edit (tests/windows/end_session.cpp: WM_QUERYENDSESSION, WM_ENDSESSION, and
  the editor ended as soon as that returns): FILE.unsaved holds the edit;
- the release zip (tools/package-windows.sh): its files, and its stripped programs run.

Every program runs in the surroundings of e2e_lib.surroundings_env (Wine's home beside its prefix).
Wine runs in a prefix of its own (WINEPREFIX, made under the Windows build folder once), with
WINEDEBUG=-all and its X11 driver unmanaged (Managed=N: with no window manager each unmap of a
managed window waits 2 s). A start that hangs is a failure, never tried again: a second try would
hide exactly the hangs of Allegro's window thread that the project's patch fixes.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e_lib as L  # noqa: E402

ROM = "megaman2.nes"
WINE_START = 30.0   # seconds: the first start of Wine in a prefix loads its whole system


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wine_env(prefix, display=None):
    """Wine's environment: the surroundings of every test (beside the prefix, so that the prefix
    always sees the same home), the prefix and Wine's quiet."""
    env = L.surroundings_env(prefix + "-surroundings")
    env.update({"WINEPREFIX": prefix, "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "winemenubuilder.exe=d"})
    env.pop("DISPLAY", None)
    if display:
        env["DISPLAY"] = display
    return env


def prepare_prefix(prefix):
    """The prefix made once (wineboot) with its X11 driver unmanaged. Its wineserver is stopped
    then: the desktop that wineboot started without a display would leave every later window of
    the prefix without a driver."""
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        os.makedirs(prefix, exist_ok=True)
        subprocess.run(["wineboot", "-i"], env=wine_env(prefix), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                   env=wine_env(prefix), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60, check=True)
    stop_wineserver(prefix)


def stop_wineserver(prefix):
    subprocess.run(["wineserver", "-k"], env=wine_env(prefix), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)


class WineEditor(L.Editor):
    """brimox.exe under Wine. Wine draws the window's frame and caption itself inside the X
    window of an unmanaged window: the drawing area is the 320k x 240k part at its bottom, the
    frame's width in from the sides."""

    def __init__(self, xserver, prefix, *args, **kwargs):
        super().__init__(xserver, *args, **kwargs)
        self.prefix = prefix
        self.inset = (0, 0)

    def env(self):
        env = wine_env(self.prefix, self.x.display)
        env.update(self.extra_env)
        return env

    def restart_if_turned_away(self):
        return False   # never a second start

    def find_window(self, timeout=WINE_START):
        w, h = self.WIDTH * self.scale, self.HEIGHT * self.scale

        def look():
            if not self.running():
                raise L.E2EError("the editor ended (status %s) before its window appeared; stdout: %r"
                                 % (self.proc.returncode, self.stdout()[-300:]))
            for win in self.x.viewable_windows():
                _, _, _, ww, wh = win
                side = (ww - w) // 2
                if ww >= w and wh >= h and ww - w == 2 * side and wh - h - side > 0:
                    name = self.x.run("xdotool", "getwindowname", win[0], check=False)
                    if name.startswith(b"brimox"):
                        self.inset = (side, wh - h - side)
                        return win
            return None
        self.window = L.wait_until(look, timeout, what="the editor's window under Wine")
        return self.window

    def wait_ready(self, timeout=WINE_START):
        return super().wait_ready(timeout)

    def title(self):
        return self.x.run("xdotool", "getwindowname", self.window[0], check=False).decode(errors="replace").strip()

    def window_shot(self):
        whole = L.parse_xwd(self.x.run("xwd", "-id", self.window[0], "-silent"))
        x0, y0 = self.inset
        w, h = self.WIDTH * self.scale, self.HEIGHT * self.scale
        return L.Image(w, h, whole.region(x0, y0, x0 + w, y0 + h))

    def window_origin(self):
        x, y = super().window_origin()
        return x + self.inset[0], y + self.inset[1]


def place(ed):
    """The sessions' edit on the display shown: level 1 (F2), strip slot 1 picked with the right
    button and placed in cell 25 with the left. Returns the screenshots after F2 and after it."""
    after_f2 = ed.settle(ed.key_and_wait_redraw("F2"))
    ed.click_and_settle(300, 34, button=3)
    return after_f2, ed.click_and_settle(100, 50, button=1)


def image_folder(root, name, file_name, image):
    """A new folder NAME for an editor, holding image as file_name, and its log folder."""
    folder, log = os.path.join(root.path, name), os.path.join(root.log, name)
    os.makedirs(folder)
    os.makedirs(log)
    with open(os.path.join(folder, file_name), "wb") as f:
        f.write(image)
    return folder, log


def session(ed):
    """The scripted session; returns the screenshot after each step, by name."""
    shots = {"start": ed.wait_ready()}
    shots["F2"], shots["placed"] = place(ed)
    shots["Ctrl+Z"] = ed.settle(ed.key_and_wait_redraw("ctrl+z"))
    shots["Ctrl+Y"] = ed.settle(ed.key_and_wait_redraw("ctrl+y"))
    ed.key("F5")
    shots["F5"], which = L.wait_save_message(ed)
    check(which == L.SAVED, "the save did not succeed: the message is %r" % which)
    ed.key("Return")
    shots["Enter"] = ed.settle(L.wait_until(lambda: ed._changed_from(shots["F5"]), what="Enter to close the message"))
    ed.key("Escape")
    status = ed.wait_exit(timeout=L.WAIT)
    check(status == 0, "exit status %d after Escape" % status)
    return shots


def run_session(make_editor, root, name, original):
    folder, log = image_folder(root, name, ROM, original)
    with L.XServer(size="1024x768x24") as x:
        ed = make_editor(x, folder, log)
        ed.start()
        try:
            return session(ed)
        finally:
            ed.stop()


def differing_pixels(a, b):
    return sum(1 for p, q in zip(a.pixels, b.pixels) if p != q)


def run(command, env=None, cwd=None):
    res = subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=120)
    check(res.returncode == 0, "%s failed (%d): %s" % (" ".join(command), res.returncode,
                                                        res.stderr.decode(errors="replace").strip()))
    return res.stdout


def folder_files(folder):
    out = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            out[os.path.relpath(path, folder)] = L.read_bytes(path)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--windows-build", required=True)
    ap.add_argument("--linux-build", required=True)
    ap.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = ap.parse_args()
    win = os.path.abspath(args.windows_build)
    lin = os.path.abspath(args.linux_build)
    prefix = os.path.join(win, "wine")
    root = L.TempRoot(prefix="brimox-wine-", keep=args.keep)
    failures = []
    passed = 0

    def step(name, body):
        nonlocal passed
        began = time.monotonic()
        try:
            body()
            passed += 1
            print("%-40s %5.1fs  PASS" % (name, time.monotonic() - began), flush=True)
        except (Failure, L.E2EError, subprocess.SubprocessError, OSError) as e:
            failures.append(name)
            print("%-40s %5.1fs  FAIL: %s" % (name, time.monotonic() - began, e), flush=True)

    try:
        prepare_prefix(prefix)

        def unit_tests():
            # Those that need no display, in one process; only failures are printed.
            res = subprocess.run(["wine", os.path.join(win, "brimox_tests.exe"), "--gtest_brief=1"], cwd=win,
                                 env=wine_env(prefix), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=900)
            stop_wineserver(prefix)
            out = res.stdout.decode(errors="replace").strip()
            check(res.returncode == 0, "brimox_tests.exe failed (%d):\n%s" % (res.returncode, out))
        step("unit tests (brimox_tests.exe)", unit_tests)

        original = L.make_demo(lin, os.path.join(root.path, "demo.nes"))
        wexe = lambda name: os.path.join(win, name + ".exe")  # noqa: E731
        wrun = lambda *words: run(["wine", wexe(words[0])] + list(words[1:]), env=wine_env(prefix))  # noqa: E731

        def make_demo_same():
            wrun("make_demo", os.path.join(root.path, "demo-windows.nes"))
            check(L.read_bytes(os.path.join(root.path, "demo-windows.nes")) == original,
                  "make_demo.exe wrote other bytes than make_demo")
        step("make_demo", make_demo_same)

        def sessions():
            lfold, wfold = os.path.join(root.path, "linux"), os.path.join(root.path, "windows")
            lshots = run_session(lambda x, folder, log: L.Editor(
                x, os.path.join(lin, "brimox"), folder, log, argv=[os.path.join(lin, "brimox"), "--scale", "1"],
                root=root),
                root, "linux", original)
            wshots = run_session(lambda x, folder, log: WineEditor(
                x, prefix, wexe("brimox"), folder, log, argv=["wine", wexe("brimox"), "--scale", "1"]),
                root, "windows", original)
            for name, shot in lshots.items():
                check(shot.same_as(wshots[name]), "after %s the display under Wine differs from Linux's in %d pixels"
                      % (name, differing_pixels(shot, wshots[name])))
            saved = L.read_bytes(os.path.join(lfold, ROM))
            check(saved != original, "the Linux session saved no edit")
            check(L.read_bytes(os.path.join(wfold, ROM)) == saved, "brimox.exe saved other bytes than brimox")
            shutil.copy(os.path.join(lfold, ROM), os.path.join(root.path, "edited.nes"))
            bak = os.path.join(wfold, ROM + ".bak")
            points = sorted(os.listdir(bak)) if os.path.isdir(bak) else []
            check(len(points) == 1, "%s.bak holds %r, expected one restore point" % (ROM, points))
            check(L.read_bytes(os.path.join(bak, points[0])) == original,
                  "the restore point is not the file the save replaced")
        step("session: F2, place, Ctrl+Z, Ctrl+Y, F5", sessions)

        def end_session_after_an_edit(name, end_session_args, then):
            """Starts brimox.exe on the image, makes the session's edit without saving it, runs end_session
            with END_SESSION_ARGS, and hands the editor, its folder, end_session's result and the edited
            bytes to THEN at once."""
            edited = os.path.join(root.path, "edited.nes")
            check(os.path.exists(edited), "no edited image: the session failed")
            folder, log = image_folder(root, name, ROM, original)
            with L.XServer(size="1024x768x24") as x:
                ed = WineEditor(x, prefix, wexe("brimox"), folder, log, argv=["wine", wexe("brimox"), "--scale", "1"])
                ed.start()
                try:
                    ed.wait_ready()
                    place(ed)
                    res = subprocess.run(["wine", wexe("end_session")] + end_session_args,
                                         env=wine_env(prefix, x.display), stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                    then(ed, folder, res, L.read_bytes(edited))
                finally:
                    ed.stop()

        def log_off_keeps_edits():
            def then(ed, folder, res, edit):
                # Windows may end the editor the moment WM_ENDSESSION returns.
                unsaved = os.path.join(folder, ROM + ".unsaved")
                kept = L.read_bytes(unsaved) if os.path.exists(unsaved) else None
                check(res.returncode == 0, "end_session failed (%d): %s" % (res.returncode, res.stderr.decode(errors="replace")))
                check(res.stdout.strip() == b"may end", "WM_QUERYENDSESSION answered %r" % res.stdout.strip())
                check(kept == edit, "%s.unsaved did not hold the edit when WM_ENDSESSION returned" % ROM)
                check(L.read_bytes(os.path.join(folder, ROM)) == original, "the log-off wrote FILE itself")
                ed.wait_exit()
            end_session_after_an_edit("log-off", [], then)
        step("log-off (WM_ENDSESSION) keeps the edits", log_off_keeps_edits)

        def close_button_keeps_edits():
            def then(ed, folder, res, edit):
                check(res.returncode == 0, "end_session close failed (%d): %s"
                      % (res.returncode, res.stderr.decode(errors="replace")))
                status = ed.wait_exit()
                check(status == 0, "the editor ended with status %s after the close button" % status)
                unsaved = os.path.join(folder, ROM + ".unsaved")
                check(os.path.exists(unsaved) and L.read_bytes(unsaved) == edit,
                      "%s.unsaved does not hold the edit after the close button" % ROM)
                check(L.read_bytes(os.path.join(folder, ROM)) == original, "the close button wrote FILE itself")
                check(b"Unsaved edits kept in megaman2.nes.unsaved." in ed.stdout(),
                      "the console does not say where the edits are: %r" % ed.stdout()[-200:])
            end_session_after_an_edit("close-button", ["close"], then)
        step("close button keeps the edits", close_button_keeps_edits)

        def name_beyond_ascii():
            name = "caf\u00e9-\u30ec\u30d9\u30eb.nes"
            folder, log = image_folder(root, "named", name, original)
            with L.XServer(size="1024x768x24") as x:
                ed = WineEditor(x, prefix, wexe("brimox"), folder, log,
                                argv=["wine", wexe("brimox"), "--scale", "1", name])
                ed.start()
                try:
                    ed.wait_ready()
                    title = x.run("xprop", "-id", ed.window[0], "_NET_WM_NAME").decode("utf-8", errors="replace")
                    check(("brimox - %s - level 0 screen 0" % name) in title, "the title is %r" % title)
                    place(ed)
                    ed.key("F5")
                    _, which = L.wait_save_message(ed)
                    check(which == L.SAVED, "the save did not succeed")
                finally:
                    ed.stop()
            check(L.read_bytes(os.path.join(folder, name)) == L.read_bytes(os.path.join(root.path, "edited.nes")),
                  "the image named %r was not saved with the edit" % name)
        step("a FILE named beyond ASCII: title, save", name_beyond_ascii)

        def export_same():
            out = {}
            for side, command in (("linux", [os.path.join(lin, "brimox")]), ("windows", ["wine", wexe("brimox")])):
                folder = os.path.join(root.path, "export-" + side)
                run(command + ["export", "--level", "0", "--objects", os.path.join(root.path, "demo.nes"), folder],
                    env=wine_env(prefix))
                out[side] = folder_files(folder)
            check(out["linux"], "the Linux export wrote nothing")
            check(sorted(out["windows"]) == sorted(out["linux"]), "export wrote %r under Wine, %r on Linux"
                  % (sorted(out["windows"])[:4], sorted(out["linux"])[:4]))
            for name in out["linux"]:
                check(out["windows"][name] == out["linux"][name], "export's %s differs under Wine" % name)
        step("export --level 0 --objects", export_same)

        def patches_same():
            demo, edited = os.path.join(root.path, "demo.nes"), os.path.join(root.path, "edited.nes")
            check(os.path.exists(edited), "no edited image: the session failed")
            for kind in ("ips", "bps"):
                made = {}
                for side, command in (("linux", [os.path.join(lin, "brimox")]), ("windows", ["wine", wexe("brimox")])):
                    patch = os.path.join(root.path, "%s.%s" % (side, kind))
                    back = os.path.join(root.path, "%s-%s.nes" % (side, kind))
                    run(command + ["patch", "create", demo, edited, patch], env=wine_env(prefix))
                    run(command + ["patch", "apply", patch, demo, back], env=wine_env(prefix))
                    check(L.read_bytes(back) == L.read_bytes(edited), "%s patch apply (%s) did not give the edited image"
                          % (kind, side))
                    made[side] = L.read_bytes(patch)
                check(made["windows"] == made["linux"], "patch create wrote another %s patch under Wine" % kind)
        step("patch create and apply, IPS and BPS", patches_same)

        def release_zip():
            here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
            made = run(["bash", os.path.join(here, "tools", "package-windows.sh"), win, root.path]).decode().strip()
            name = os.path.basename(made)[:-len(".zip")]
            with zipfile.ZipFile(made) as z:
                names = sorted(n for n in z.namelist() if not n.endswith("/"))
                wanted = sorted(name + "/" + n for n in ["brimox.exe", "make_demo.exe", "README.txt",
                                                         "licences/Allegro.txt", "licences/libpng.txt",
                                                         "licences/zlib.txt"])
                check(names == wanted, "the zip holds %r" % names)
                readme = z.read(name + "/README.txt")
                check(readme.startswith(b"# brimox") and readme.count(b"\n") == readme.count(b"\r\n"),
                      "README.txt is not the README with Windows' line ends")
                z.extractall(os.path.join(root.path, "zip"))
            unpacked = os.path.join(root.path, "zip", name)
            version = run(["wine", os.path.join(unpacked, "brimox.exe"), "--version"], env=wine_env(prefix))
            check(name == "brimox-%s-win64" % version.decode().split()[-1], "the zip %s holds %r" % (made, version))
            run(["wine", os.path.join(unpacked, "make_demo.exe"), os.path.join(root.path, "demo-zip.nes")],
                env=wine_env(prefix))
            check(L.read_bytes(os.path.join(root.path, "demo-zip.nes")) == original,
                  "the zip's make_demo.exe wrote other bytes than make_demo")
        step("the release zip and its programs", release_zip)
    finally:
        stop_wineserver(prefix)
        root.cleanup()
    print("wine: %d passed, %d failed" % (passed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
