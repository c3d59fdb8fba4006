#!/usr/bin/env python3
"""Save tests that need processes of their own: other users, signals, a slowed or failing fsync.

Each case runs build/save_probe, which loads an image with the editor's read_image_bytes, edits a byte
and saves it with save_image_bytes, the function that F5 calls (or keeps it in FILE.unsaved as a quit
does), or build/brimox patch; tests/save/slow_fsync.cpp is preloaded where a case needs the write
slowed down. Cases that need root (other users) print SKIP without it; the users and the group that
the run created are removed at its end, also after a failed case. Ends with the line "N passed,
N failed, N skipped"; exits 1 when any case failed.
"""
import argparse
import grp
import os
import pwd
import random
import resource
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

# What the machine or its user may have set that changes what the probe or brimox does (their
# home, state and temporary folders, the locale, the time zone of the restore points' names): the
# end-to-end tests' list.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_lib import MACHINE_PREFIXES, MACHINE_VARIABLES  # noqa: E402

ROM_SIZE = 262160
GROUP = "brimoxsave"
OWNER = "brimoxowner"   # owns the files of the metadata cases
SAVER = "brimoxsaver"   # a member of GROUP, not the owner
WAIT = 10.0


class Fail(Exception):
    pass


class Skip(Exception):
    pass


def check(cond, why):
    if not cond:
        raise Fail(why)


def image(seed):
    return random.Random(seed).randbytes(ROM_SIZE)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


class Probe:
    """save_probe FILE, driven line by line."""

    def __init__(self, t, path, env=None, user=None):
        argv = [t.probe, path]
        if user is not None:
            argv = as_user(user) + argv
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=full_env, text=True, preexec_fn=plain_child)
        t.procs.append(self.proc)
        line = self.line()
        check(line == "load OK", "the probe did not load %s: %r %s" % (path, line, self.stderr()))

    def line(self):
        return self.proc.stdout.readline().strip()

    def stderr(self):
        if self.proc.poll() is None:
            return ""
        return self.proc.stderr.read()

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def ask(self, command):
        self.send(command)
        return self.line()

    def answer_within(self, seconds):
        """The next line, or None when none comes within seconds (the probe hangs)."""
        ready, _, _ = select.select([self.proc.stdout], [], [], seconds)
        return self.line() if ready else None

    def edit(self, offset, value):
        check(self.ask("edit %d %d" % (offset, value)) == "edited", "the probe did not take the edit")

    def quit(self):
        if self.proc.poll() is None:
            self.send("quit")
        return self.proc.wait(timeout=WAIT)


def plain_child():
    """In the probe before exec: the held signals act as by default (a shell may have set them to be
    ignored in a background job), and no core file is written."""
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(sig, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def as_user(name):
    u = pwd.getpwnam(name)
    return ["setpriv", "--reuid=%d" % u.pw_uid, "--regid=%d" % u.pw_gid, "--groups=%d" % u.pw_gid, "--"]


_created = {"users": [], "groups": []}


def ensure_users():
    """The test group and its two users, created when missing (and noted in _created, for
    remove_created_users); Skip when not root."""
    if os.geteuid() != 0:
        raise Skip("needs root to create the test users and give files to them")
    if shutil.which("setpriv") is None or shutil.which("useradd") is None:
        raise Skip("setpriv or useradd is missing")
    try:
        grp.getgrnam(GROUP)
    except KeyError:
        subprocess.run(["groupadd", "--system", GROUP], check=True, capture_output=True)
        _created["groups"].append(GROUP)
    for name in (OWNER, SAVER):
        try:
            pwd.getpwnam(name)
        except KeyError:
            subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                            "--gid", GROUP, name], check=True, capture_output=True)
            _created["users"].append(name)


def remove_created_users():
    """Removes the users, then the group, that this run created: what was there before stays."""
    for name in reversed(_created["users"]):
        subprocess.run(["userdel", name], capture_output=True)
    for name in reversed(_created["groups"]):
        subprocess.run(["groupdel", name], capture_output=True)
    _created["users"].clear()
    _created["groups"].clear()


def metadata(path):
    st = os.lstat(path)
    attrs = {}
    for name in os.listxattr(path, follow_symlinks=False):
        attrs[name] = os.getxattr(path, name, follow_symlinks=False)
    return {"uid": st.st_uid, "gid": st.st_gid, "mode": stat.S_IMODE(st.st_mode), "nlink": st.st_nlink,
            "xattrs": attrs}


def check_metadata(before, path):
    after = metadata(path)
    for key in ("uid", "gid", "mode", "nlink", "xattrs"):
        check(after[key] == before[key], "%s changed from %r to %r" % (key, before[key], after[key]))


def decorate(path):
    """An ACL entry for the saver and a user attribute, through the usual tools."""
    for argv in (["setfacl", "-m", "u:%s:rw" % SAVER, path], ["setfattr", "-n", "user.brimox", "-v", "kept", path]):
        if shutil.which(argv[0]) is None:
            raise Skip("%s is missing (packages acl, attr)" % argv[0])
        res = subprocess.run(argv, capture_output=True, text=True)
        if res.returncode != 0:
            raise Skip("%s refused: %s" % (argv[0], res.stderr.strip()))


def temp_files(folder):
    return sorted(n for n in os.listdir(folder) if ".brimox-" in n)


def only_points(bak, want):
    names = sorted(os.listdir(bak))
    check(len(names) == 1, "%s holds %r, expected one restore point" % (bak, names))
    check(read(os.path.join(bak, names[0])) == want, "the restore point is not the file it replaced")


# ---- Cases ---------------------------------------------------------------------------------------

def case_other_owner_saved_by_root(t):
    ensure_users()
    path = os.path.join(t.dir, "megaman2.nes")
    original = image(1)
    write(path, original, 0o640)
    os.chown(path, pwd.getpwnam(OWNER).pw_uid, grp.getgrnam(GROUP).gr_gid)
    decorate(path)
    before = metadata(path)
    check("system.posix_acl_access" in before["xattrs"], "setfacl left no ACL")
    ino = os.lstat(path).st_ino
    p = Probe(t, path)
    p.edit(5000, 1)
    check(p.ask("save") == "save DONE KEPT", "the save did not complete")
    p.quit()
    check(read(path)[5000] == 1 and len(read(path)) == ROM_SIZE, "the file does not hold the edit")
    check_metadata(before, path)
    # Root can give a new file everything of the old one: the save renames, it does not write in
    # place (no marker, no copy, a new inode).
    check(os.lstat(path).st_ino != ino, "the file was written in place, not replaced by a rename")
    only_points(path + ".bak", original)
    check(sorted(os.listdir(t.dir)) == ["megaman2.nes", "megaman2.nes.bak"],
          "left in the folder: %r" % sorted(os.listdir(t.dir)))


def case_group_member_saves_a_file_of_another_owner(t):
    ensure_users()
    gid = grp.getgrnam(GROUP).gr_gid
    os.chown(t.dir, 0, gid)
    os.chmod(t.dir, 0o775)
    path = os.path.join(t.dir, "megaman2.nes")
    original = image(2)
    write(path, original, 0o664)
    os.chown(path, pwd.getpwnam(OWNER).pw_uid, gid)
    decorate(path)
    before = metadata(path)
    ino = os.lstat(path).st_ino
    # The saver cannot give a new file to the owner: the file is written in place.
    p = Probe(t, path, user=SAVER)
    p.edit(6000, 7)
    check(p.ask("save") == "save DONE KEPT", "the save did not complete: %s" % p.stderr())
    check(p.quit() == 0, "the probe failed")
    data = read(path)
    check(data == original[:6000] + b"\x07" + original[6001:], "the file does not hold exactly the edit")
    check_metadata(before, path)
    check(os.lstat(path).st_ino == ino, "the file was replaced, not written in place")
    only_points(path + ".bak", original)
    check(sorted(os.listdir(t.dir)) == ["megaman2.nes", "megaman2.nes.bak"],
          "left in the folder: %r" % sorted(os.listdir(t.dir)))


def slowed(flag, match, ms=600):
    return {"LD_PRELOAD": t_shim(), "SLOW_FSYNC_MS": str(ms), "SLOW_FSYNC_MATCH": match, "SLOW_FSYNC_FLAG": flag}


_shim = [None]


def t_shim():
    return _shim[0]


def wait_for(path, what):
    end = time.monotonic() + WAIT
    while not os.path.exists(path):
        if time.monotonic() > end:
            raise Fail("timed out waiting for %s" % what)
        time.sleep(0.005)


def signal_during_save(t, sig, match=".megaman2.nes.brimox-*"):
    """Loads, edits, starts a save slowed in the fsync of a file matching match, sends sig
    when that fsync begins; returns (original, edited bytes, exit status)."""
    path = os.path.join(t.dir, "megaman2.nes")
    original = image(3)
    write(path, original)
    flag = os.path.join(t.root, "fsync-started")
    p = Probe(t, path, env=slowed(flag, match))
    p.edit(7000, 9)
    p.send("save")
    wait_for(flag, "the slowed fsync")
    p.proc.send_signal(sig)
    status = p.proc.wait(timeout=WAIT)
    new = original[:7000] + b"\x09" + original[7001:]
    return path, original, new, status


def make_signal_case(sig):
    def run(t):
        path, original, new, status = signal_during_save(t, sig)
        check(status == -sig, "the probe ended with %r, not by the signal" % status)
        data = read(path)
        check(data in (original, new), "the file is neither the old nor the new image (%d bytes)" % len(data))
        # The signal was held back until the rename and the folder's sync were done.
        check(data == new, "the save did not complete before the signal took effect")
        check(temp_files(t.dir) == [], "temporary files left: %r" % temp_files(t.dir))
    return run


def case_kill_during_save_leftover_removed_at_start(t):
    path, original, new, status = signal_during_save(t, signal.SIGKILL)
    check(status == -signal.SIGKILL, "the probe ended with %r" % status)
    check(read(path) == original, "the file changed although the save was killed before the rename")
    left = temp_files(t.dir)
    check(len(left) == 1, "expected the killed save's temporary file, found %r" % left)
    res = subprocess.run([t.probe, "--startup", path], capture_output=True, text=True, timeout=WAIT)
    want = "Removed %s/%s, left by an interrupted save." % (t.dir, left[0])
    check(want in res.stdout, "start-up said %r, expected %r" % (res.stdout, want))
    check(temp_files(t.dir) == [], "the leftover is still there: %r" % temp_files(t.dir))
    check(read(path) == original, "start-up changed the file")


def case_kill_during_write_in_place_is_reported_at_start(t):
    path = os.path.join(t.dir, "megaman2.nes")
    original = image(4)
    write(path, original)
    os.link(path, os.path.join(t.dir, "second.nes"))   # a second link: the save writes in place
    flag = os.path.join(t.root, "fsync-started")
    p = Probe(t, path, env=slowed(flag, "megaman2.nes"))
    p.edit(8000, 3)
    p.send("save")
    wait_for(flag, "the slowed fsync of the file")
    p.proc.send_signal(signal.SIGKILL)
    p.proc.wait(timeout=WAIT)
    res = subprocess.run([t.probe, "--startup", path], capture_output=True, text=True, timeout=WAIT)
    prefix = "The last save of %s was interrupted while it wrote the file in place; its earlier content is in " % path
    lines = [ln for ln in res.stdout.splitlines() if ln.startswith(prefix)]
    check(len(lines) == 1, "start-up said %r" % res.stdout)
    copy = lines[0][len(prefix):-1]
    check(os.path.isfile(copy) and read(copy) == original, "%s does not hold the old content" % copy)
    check(len(read(path)) == ROM_SIZE, "the file's length changed")
    # The next completed save takes the marker away.
    p = Probe(t, path)
    check(p.ask("save") == "save DONE KEPT", "the save after the crash did not complete")
    p.quit()
    res = subprocess.run([t.probe, "--startup", path], capture_output=True, text=True, timeout=WAIT)
    check(res.stdout.strip() == "unsaved no", "start-up still says %r" % res.stdout)


def case_folder_sync_fails(t):
    path = os.path.join(t.dir, "megaman2.nes")
    write(path, image(5))
    p = Probe(t, path, env={"LD_PRELOAD": t_shim(), "FAIL_FOLDER_FSYNC": "1"})
    p.edit(100, 1)
    check(p.ask("save") == "save DONE_FOLDER_NOT_SYNCED KEPT", "the failed folder sync was not reported")
    p.quit()
    check(read(path)[100] == 1, "the file does not hold the edit")
    check(temp_files(t.dir) == [], "temporary files left")


def case_failed_sync_of_the_new_file(t):
    path = os.path.join(t.dir, "megaman2.nes")
    original = image(7)
    write(path, original)
    st = os.lstat(path)
    p = Probe(t, path, env={"LD_PRELOAD": t_shim(), "FAIL_FSYNC_MATCH": ".megaman2.nes.brimox-*"})
    p.edit(100, 1)
    check(p.ask("save") == "save FAILED NOT_NEEDED", "the failed fsync was not a failed save")
    after = os.lstat(path)
    check(read(path) == original and (after.st_ino, after.st_mtime_ns) == (st.st_ino, st.st_mtime_ns),
          "the file changed")
    check(sorted(os.listdir(t.dir)) == ["megaman2.nes"], "left in the folder: %r" % sorted(os.listdir(t.dir)))
    # Editing goes on, and the next save (whose fsync works) writes the edit.
    check(p.ask("save") == "save DONE KEPT", "the save after the failure did not complete")
    check(read(path)[100] == 1, "the file does not hold the edit")
    only_points(path + ".bak", original)
    p.quit()


def case_failed_write_in_place_puts_the_old_content_back(t):
    path = os.path.join(t.dir, "megaman2.nes")
    second = os.path.join(t.dir, "second.nes")
    original = image(8)
    write(path, original)
    os.link(path, second)
    ino = os.lstat(path).st_ino
    p = Probe(t, path, env={"LD_PRELOAD": t_shim(), "FAIL_FSYNC_MATCH": "megaman2.nes"})
    p.edit(100, 1)
    check(p.ask("save") == "save FAILED NOT_NEEDED", "the failed write in place was not a failed save")
    check(read(path) == original and read(second) == original, "the old content did not come back")
    check(os.lstat(path).st_ino == ino and os.lstat(path).st_nlink == 2, "the links changed")
    check(sorted(os.listdir(t.dir)) == ["megaman2.nes", "second.nes"],
          "left in the folder: %r" % sorted(os.listdir(t.dir)))
    p.quit()


def case_another_process_saved_meanwhile(t):
    path = os.path.join(t.dir, "megaman2.nes")
    write(path, image(6))
    a, b = Probe(t, path), Probe(t, path)
    a.edit(10, 1)
    b.edit(20, 2)
    check(a.ask("save") == "save DONE KEPT", "the first editor's save failed")
    a_bytes = read(path)
    check(b.ask("save") == "save CHANGED_ON_DISK NOT_NEEDED", "the second editor wrote over the first one's save")
    check(read(path) == a_bytes, "the first editor's save was changed")
    kept = read(path + ".unsaved")
    check(kept[20] == 2 and kept[10] != 1, "megaman2.nes.unsaved does not hold the second editor's image")
    # Told once, the second editor's next save overwrites.
    check(b.ask("save") == "save DONE KEPT", "the second save after the warning failed")
    check(read(path) == kept, "the file does not hold the second editor's image")
    a.quit()
    b.quit()


def case_two_editors_save_at_once(t):
    """Two editors press F5 at the same moment, each write slowed in its fsync: one save replaces
    the file, the other finds it replaced under the lock and keeps its image in FILE.unsaved; the
    one restore point is the file really replaced. Three rounds, from the same start each."""
    path = os.path.join(t.dir, "megaman2.nes")
    for round in range(3):
        shutil.rmtree(path + ".bak", ignore_errors=True)
        if os.path.exists(path + ".unsaved"):
            os.remove(path + ".unsaved")
        original = image(20 + round)
        write(path, original)
        env = slowed(os.path.join(t.root, "fsync-%d" % round), ".megaman2.nes.brimox-*", ms=400)
        a, b = Probe(t, path, env=env), Probe(t, path, env=env)
        a.edit(10, 1)
        b.edit(20, 2)
        a.send("save")
        b.send("save")
        answers = [a.line(), b.line()]
        a.quit()
        b.quit()
        check(sorted(answers) == ["save CHANGED_ON_DISK NOT_NEEDED", "save DONE KEPT"],
              "round %d: the saves said %r" % (round, answers))
        a_image = original[:10] + b"\x01" + original[11:]
        b_image = original[:20] + b"\x02" + original[21:]
        saved, kept = (a_image, b_image) if answers[0] == "save DONE KEPT" else (b_image, a_image)
        check(read(path) == saved, "round %d: FILE holds neither editor's image as saved" % round)
        check(os.path.exists(path + ".unsaved") and read(path + ".unsaved") == kept,
              "round %d: the other editor's image is not in FILE.unsaved" % round)
        only_points(path + ".bak", original)
        check(temp_files(t.dir) == [], "round %d: temporary files left: %r" % (round, temp_files(t.dir)))


def case_fifo_at_the_marker_of_a_write_in_place(t):
    """A FIFO planted at .FILE.brimox-writing and FILE hard-linked, so that the save writes in
    place behind the marker: the save answers at once, writes the file, and leaves no marker."""
    path = os.path.join(t.dir, "megaman2.nes")
    original = image(30)
    write(path, original)
    os.link(path, os.path.join(t.dir, "second.nes"))
    marker = os.path.join(t.dir, ".megaman2.nes.brimox-writing")
    os.mkfifo(marker)
    p = Probe(t, path)
    p.edit(100, 5)
    p.send("save")
    answer = p.answer_within(WAIT)
    check(answer is not None, "the save hangs on the FIFO")
    check(answer == "save DONE KEPT", "the save said %r" % answer)
    check(p.quit() == 0, "the probe failed")
    check(read(path) == original[:100] + b"\x05" + original[101:], "the file does not hold the edit")
    check(read(os.path.join(t.dir, "second.nes")) == read(path), "the second link was not written in place")
    check(sorted(os.listdir(t.dir)) == ["megaman2.nes", "megaman2.nes.bak", "second.nes"],
          "left in the folder: %r" % sorted(os.listdir(t.dir)))


def case_room_for_the_save_but_not_the_restore_point(t):
    """On a disk with room for the new file beside the old one but not for a restore point too,
    the save writes the file and drops the point, and says so."""
    if os.geteuid() != 0:
        raise Skip("needs root to mount a small tmpfs")
    disk = os.path.join(t.root, "disk")
    os.mkdir(disk)
    # Pages of 4 KiB: the old file and the new one take 65 each; a restore point would need 65 more.
    res = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk,mode=0755" % (4 * 140), "tmpfs", disk],
                         capture_output=True, text=True)
    if res.returncode != 0:
        raise Skip("cannot mount a tmpfs: %s" % res.stderr.strip())
    t.on_close(lambda: subprocess.run(["umount", "-l", disk], capture_output=True))
    path = os.path.join(disk, "megaman2.nes")
    original = image(31)
    write(path, original)
    p = Probe(t, path)
    p.edit(300, 7)
    check(p.ask("save") == "save DONE_NO_RESTORE_POINT DISK_FULL", "the save did not go through without its point")
    p.quit()
    check(read(path) == original[:300] + b"\x07" + original[301:], "the file does not hold the edit")
    check(sorted(os.listdir(disk)) == ["megaman2.nes"], "left on the disk: %r" % sorted(os.listdir(disk)))


def unsaved_kept(path):
    """FILE.unsaved and every restore point in FILE.bak/, as bytes."""
    kept = [read(path + ".unsaved")]
    bak = path + ".bak"
    if os.path.isdir(bak):
        kept += [read(os.path.join(bak, n)) for n in sorted(os.listdir(bak))]
    return kept


def make_unsaved_case(side_by_side):
    def run(t):
        path = os.path.join(t.dir, "megaman2.nes")
        write(path, image(9))
        probes = [Probe(t, path) for _ in range(4)]
        for i, p in enumerate(probes):
            p.edit(100 + i, 1 + i)
        if side_by_side:
            for p in probes:
                p.send("unsaved")
            answers = [p.line() for p in probes]
        else:
            answers = [p.ask("unsaved") for p in probes]
        check(answers == ["unsaved OK"] * len(probes), "a session could not keep its edits: %r" % answers)
        kept = unsaved_kept(path)
        for i in range(len(probes)):
            want = bytearray(image(9))
            want[100 + i] = 1 + i
            check(bytes(want) in kept, "the edits of session %d were lost" % i)
        check(len(kept) == len(probes), "%d files kept for %d sessions" % (len(kept), len(probes)))
        for p in probes:
            p.quit()
    return run


def patch_under_signal(t, sig, subcommand):
    """brimox patch SUBCOMMAND, its write of OUT slowed in the fsync and sent sig then."""
    clean, edited = os.path.join(t.dir, "clean.nes"), os.path.join(t.dir, "edited.nes")
    write(clean, image(10))
    write(edited, image(10)[:500] + b"\x01" + image(10)[501:])
    made = os.path.join(t.dir, "made.bps")
    subprocess.run([t.brimox, "patch", "create", clean, edited, made], check=True, timeout=WAIT)
    out = os.path.join(t.dir, "out.bps" if subcommand == "create" else "out.nes")
    write(out, b"old")
    args = [clean, edited, out] if subcommand == "create" else [made, clean, out]
    flag = os.path.join(t.root, "fsync-started")
    env = dict(os.environ)
    env.update(slowed(flag, "." + os.path.basename(out) + ".brimox-*"))
    proc = subprocess.Popen([t.brimox, "patch", subcommand] + args, env=env, preexec_fn=plain_child,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t.procs.append(proc)
    wait_for(flag, "the slowed fsync of OUT's temporary file")
    proc.send_signal(sig)
    status = proc.wait(timeout=WAIT)
    return out, status, read(made) if subcommand == "apply" else None


def make_patch_signal_case(sig, subcommand):
    def run(t):
        out, status, _ = patch_under_signal(t, sig, subcommand)
        check(status == -sig, "the patch command ended with %r, not by the signal" % status)
        check(read(out) != b"old", "the signal took effect before OUT was written")
        left = [n for n in os.listdir(t.dir) if ".brimox-" in n or n.endswith(".tmp")]
        check(left == [], "temporary files left: %r" % left)
    return run


CASES = [
    ("owner_group_acl_xattr_saved_by_root", case_other_owner_saved_by_root),
    ("owner_group_acl_xattr_saved_by_group_member", case_group_member_saves_a_file_of_another_owner),
    ("sigterm_during_save", make_signal_case(signal.SIGTERM)),
    ("sigint_during_save", make_signal_case(signal.SIGINT)),
    ("sighup_during_save", make_signal_case(signal.SIGHUP)),
    ("sigquit_during_save", make_signal_case(signal.SIGQUIT)),
    ("kill_9_during_save_leftover_removed_at_start", case_kill_during_save_leftover_removed_at_start),
    ("kill_9_during_write_in_place_reported_at_start", case_kill_during_write_in_place_is_reported_at_start),
    ("folder_sync_fails", case_folder_sync_fails),
    ("failed_sync_of_the_new_file", case_failed_sync_of_the_new_file),
    ("failed_write_in_place_puts_the_old_content_back", case_failed_write_in_place_puts_the_old_content_back),
    ("another_process_saved_meanwhile", case_another_process_saved_meanwhile),
    ("two_editors_save_at_once", case_two_editors_save_at_once),
    ("fifo_at_the_marker_of_a_write_in_place", case_fifo_at_the_marker_of_a_write_in_place),
    ("room_for_the_save_but_not_the_restore_point", case_room_for_the_save_but_not_the_restore_point),
    ("unsaved_of_sessions_one_after_the_other", make_unsaved_case(False)),
    ("unsaved_of_sessions_side_by_side", make_unsaved_case(True)),
] + [("%s_during_patch_%s" % (signal.Signals(sig).name.lower(), sub), make_patch_signal_case(sig, sub))
     for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP) for sub in ("apply", "create")]


class Case:
    def __init__(self, probe, brimox):
        self.probe = probe
        self.brimox = brimox
        self.root = tempfile.mkdtemp(prefix="brimox-save-")
        os.chmod(self.root, 0o755)   # the saver of the user cases must reach its folder
        self.dir = os.path.join(self.root, "work")
        os.mkdir(self.dir)
        self.procs = []
        self.cleanups = []

    def on_close(self, fn):
        """Runs fn when the case ends, after its processes have stopped."""
        self.cleanups.append(fn)

    def close(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        for fn in reversed(self.cleanups):
            fn()
        shutil.rmtree(self.root, ignore_errors=True)




def own_surroundings():
    """Every program of the run, and the run itself, in surroundings of its own: a home and a
    temporary folder (that the other test users may reach) in a new folder, which is returned, no
    XDG folder, the C.UTF-8 locale, UTC and umask 022."""
    folder = tempfile.mkdtemp(prefix="brimox-save-surroundings-", dir="/tmp")
    for name in list(os.environ):
        if name in MACHINE_VARIABLES or name.startswith(MACHINE_PREFIXES):
            del os.environ[name]
    for name in ("home", "tmp"):
        os.mkdir(os.path.join(folder, name))
    os.chmod(folder, 0o755)
    os.chmod(os.path.join(folder, "tmp"), 0o1777)
    os.environ.update({"HOME": os.path.join(folder, "home"), "TMPDIR": os.path.join(folder, "tmp"),
                       "LC_ALL": "C.UTF-8", "TZ": "UTC"})
    tempfile.tempdir = None   # found again, in the new TMPDIR
    time.tzset()
    os.umask(0o022)
    return folder


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    parser.add_argument("only", nargs="*", help="names of the cases to run (default: all)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    probe = os.path.join(build, "save_probe")
    brimox = os.path.join(build, "brimox")
    _shim[0] = os.path.join(build, "libslow_fsync.so")
    for f in (probe, brimox, _shim[0]):
        if not os.path.exists(f):
            print("missing %s: build first" % f)
            return 1
    surroundings = own_surroundings()
    try:
        passed, failed, skipped = run_cases(args.only, probe, brimox)
    finally:
        remove_created_users()
        shutil.rmtree(surroundings, ignore_errors=True)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


def run_cases(only, probe, brimox):
    passed = failed = skipped = 0
    for name, run in CASES:
        if only and name not in only:
            continue
        t = Case(probe, brimox)
        try:
            run(t)
            print("PASS %s" % name)
            passed += 1
        except Skip as e:
            print("SKIP %s: %s" % (name, e))
            skipped += 1
        except Fail as e:
            print("FAIL %s: %s" % (name, e))
            failed += 1
        except Exception as e:   # a broken case is a failure, not the end of the run
            print("FAIL %s: %s: %s" % (name, type(e).__name__, e))
            failed += 1
        finally:
            t.close()
        sys.stdout.flush()
    return passed, failed, skipped


if __name__ == "__main__":
    sys.exit(main())
