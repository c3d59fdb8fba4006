#!/usr/bin/env python3
"""Screenshots of the editor for the README.

    python3 tools/screenshots.py [--build DIR] [--out DIR]

Builds nothing: expects brimox and make_demo in the build folder (default build/). Makes the demo
image in a temporary folder, runs the editor on it under a private Xvfb, makes a few edits and
captures its 320x240 window with xwd at four places:

- main.png: the main display, on a screen of level 0 with objects, a metatile placed and an
  object selected;
- palette.png: the palette editor (F9) after a colour was picked;
- picture.png: the picture attribute editor (F10) with an area selected;
- layout_map.png: the layout map view (F12);
- overview.png: the overview of level 0 (O), opened on its screen 2;
- block.png: the block editor (T) with another block chosen and a stroke painted;
- metatile.png: the metatile editor (M) with a block picked and set into a quarter;
- main-2x.png: the main display of main.png again, from a second run with --scale 2 (its window
  is 640x480, each display pixel a 2x2 block).

ImageMagick's convert turns each capture into an 8-bit palette PNG without metadata (the editor
shows at most 64 colours, so nothing is lost). The files go to docs/ unless --out says otherwise.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import e2e_lib as L  # noqa: E402

ROM = "megaman2.nes"


def capture(ed, out_dir, name, scratch):
    """The window as it is now, pointer parked in the bottom-right corner, written as name.png."""
    ed.settle(ed.park_pointer())
    xwd = os.path.join(scratch, name + ".xwd")
    with open(xwd, "wb") as f:
        f.write(ed.x.run("xwd", "-id", ed.window[0], "-silent"))
    png = os.path.join(out_dir, name + ".png")
    res = subprocess.run(["convert", "xwd:" + xwd, "-strip", "PNG8:" + png], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if res.returncode != 0 or not os.path.isfile(png):
        raise L.E2EError("convert failed for %s: %s" % (name, res.stderr.decode(errors="replace").strip()))
    print("screenshots: %s (%d bytes)" % (os.path.relpath(png), os.path.getsize(png)))


def drag(ed, points):
    """The left button pressed at the first point, the pointer moved through the others, released."""
    ed.move(*points[0])
    time.sleep(0.06)
    ed.x.run("xdotool", "mousedown", "1")
    for p in points[1:]:
        time.sleep(0.06)
        ed.move(*p)
    time.sleep(0.06)
    ed.x.run("xdotool", "mouseup", "1")
    ed.settle(ed.park_pointer())


def main_display(ed):
    """The main display: level 0, screen 2; a metatile from the second strip page placed on the
    screen; an object selected with the right button."""
    ed.wait_ready()
    for k in ("Prior", "Prior", "Tab"):
        ed.settle(ed.key_and_wait_redraw(k))
    ed.click_and_settle(300, 40, button=3)       # strip slot 1
    ed.click_and_settle(112, 48, button=1)       # column 3, row 1
    ed.click_and_settle(134, 89, button=3)       # the object at (134, 89) of the demo image


def quit_editor(ed):
    ed.key("Escape")
    status = ed.wait_exit()
    if status != 0:
        raise L.E2EError("the editor ended with status %d" % status)


def session(ed, out_dir, scratch):
    main_display(ed)
    capture(ed, out_dir, "main", scratch)

    # The palette editor with a colour picked from the second group of the grid.
    ed.key_and_settle("F9")
    ed.key_and_settle("Tab")
    ed.click_and_settle(40, 60, button=3)
    capture(ed, out_dir, "palette", scratch)
    ed.key_and_settle("Return")

    # The picture attribute editor with an area of the digits selected.
    ed.key_and_settle("F10")
    ed.click_and_settle(100, 70, button=3)
    capture(ed, out_dir, "picture", scratch)
    ed.key_and_settle("Return")

    # The layout map view.
    ed.key_and_settle("F12")
    capture(ed, out_dir, "layout_map", scratch)
    ed.key_and_settle("Return")

    # The overview of level 0 from its screen 2, 
    ed.key_and_settle("o")
    capture(ed, out_dir, "overview", scratch)
    ed.key_and_settle("Return")

    # The block editor: block 5 from the sheet, colour 0, a short stroke across the large block.
    ed.key_and_settle("t")
    ed.click_and_settle(8 + 16 * 5 + 8, 24 + 8, button=3)
    ed.key_and_settle("1")
    drag(ed, [(160 + 6 * 3 + 3, 24 + 6 * 5 + 3), (160 + 6 * 12 + 3, 24 + 6 * 9 + 3)])
    capture(ed, out_dir, "block", scratch)
    ed.key_and_settle("ctrl+z")
    ed.key_and_settle("Return")

    # The metatile editor: block 9 picked and set into the bottom-right quarter.
    ed.key_and_settle("m")
    ed.click_and_settle(168 + 16 * 1 + 8, 24 + 16 * 1 + 8, button=3)
    ed.click_and_settle(72 + 32, 88 + 32, button=1)
    capture(ed, out_dir, "metatile", scratch)
    ed.key_and_settle("ctrl+z")
    ed.key_and_settle("Return")
    quit_editor(ed)


def session_at_scale_2(ed, out_dir, scratch):
    main_display(ed)
    capture(ed, out_dir, "main-2x", scratch)
    quit_editor(ed)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1].strip())
    parser.add_argument("--build", default=os.path.join(REPO, "build"),
                        help="the build folder with brimox and make_demo (default: build/)")
    parser.add_argument("--out", default=os.path.join(REPO, "docs"), help="where the PNGs go (default: docs/)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    for tool in ("brimox", "make_demo"):
        if not os.access(os.path.join(build, tool), os.X_OK):
            print("screenshots: %s not found in %s (build first)" % (tool, build), file=sys.stderr)
            return 1
    for tool in ("Xvfb", "xdotool", "xwd", "xwininfo", "convert"):
        if shutil.which(tool) is None:
            print("screenshots: %s is missing (bash tools/setup.sh installs it)" % tool, file=sys.stderr)
            return 1
    os.makedirs(args.out, exist_ok=True)

    scratch = tempfile.mkdtemp(prefix="brimox-shots-")
    work, log = os.path.join(scratch, "work"), os.path.join(scratch, "log")
    os.mkdir(work)
    os.mkdir(log)
    xserver = L.XServer(size="1024x768x24")
    ed = None
    binary = os.path.join(build, "brimox")
    try:
        L.make_demo(build, os.path.join(work, ROM))
        xserver.start()
        for scale, run in ((1, session), (2, session_at_scale_2)):
            ed = L.Editor(xserver, binary, work, log, argv=[binary, "--scale", str(scale)], scale=scale).start()
            run(ed, args.out, scratch)
            ed.stop()
            ed = None
    except (L.E2EError, OSError, subprocess.TimeoutExpired) as e:
        print("screenshots: failed: %s" % e, file=sys.stderr)
        return 1
    finally:
        if ed is not None:
            ed.stop()
        xserver.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
