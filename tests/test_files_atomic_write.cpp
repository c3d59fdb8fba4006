// The one writer and the one reader: what each replace policy does with what is at the name, the
// mode of a new file, names up to NAME_MAX, paths over PATH_MAX, the errno of a failure, the unique
// names of test-play's files, and the removal of stale temporary files.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "files/atomic_write.h"
#include "files/read_file.h"
#include "tests/temp_tree.h"
#include "tests/test_files_helpers.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The range stops at strlen, so the terminating NUL is not part of the bytes: text("old") has 3.
Bytes text(const char *s)
{
    return Bytes(s, s + strlen(s));
}

// A failed ASSERT here leaves only put; the calling test is marked failed but runs on.
void put(const std::string &path, const Bytes &b, mode_t mode = 0644)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    // open masks its mode with the umask and ignores it for a file that already exists, so the
    // mode is set again on the descriptor. The mode test relies on this: it calls put under umask
    // 027.
    ASSERT_EQ(fchmod(fd, mode), 0);
    ASSERT_EQ(close(fd), 0);
}

// The file's bytes, or {'?'} when it cannot be read.
Bytes got(const std::string &path)
{
    Bytes b;
    std::string error;
    // The {'?'} stands apart from an empty file, so a failed read cannot match expected bytes that
    // are empty.
    return read_whole_file(path.c_str(), b, 1 << 20, error) ? b : Bytes{'?'};
}

// Describes a link itself, not what it points to. When lstat fails the zeroed struct comes back,
// so S_ISREG and S_ISDIR are both false and a check of the mode fails.
struct stat lstat_of(const std::string &path)
{
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st;
}

std::string link_of(const std::string &path)
{
    // readlink writes no terminator. The zeroed array, with its last byte held back from the call,
    // supplies it. A name that is no link, or is absent, gives an empty string.
    char target[256] = {};
    return readlink(path.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

// What is at the name before the write.
enum Before { FREE, OWN_FILE, LINK_TO_FILE, DANGLING_LINK, FOLDER };

struct PolicyCase {
    const char *name;
    ReplacePolicy replace;
    Before before;
    int err;                // the write's errno
    const char *at_name;    // what name holds afterwards: "new", "old", "link" (still the link), "folder"
    const char *target;     // what the link's target holds afterwards: "new", "old", "none"
};

const PolicyCase policy_cases[] = {
    {"target: new file", REPLACE_TARGET, FREE, 0, "new", "none"},
    {"target: a file", REPLACE_TARGET, OWN_FILE, 0, "new", "none"},
    {"target: through a link", REPLACE_TARGET, LINK_TO_FILE, 0, "link", "new"},
    {"target: through a dangling link", REPLACE_TARGET, DANGLING_LINK, 0, "link", "new"},
    {"target: a folder", REPLACE_TARGET, FOLDER, EISDIR, "folder", "none"},
    {"name: a file", REPLACE_NAME, OWN_FILE, 0, "new", "none"},
    {"name: a link is replaced, not followed", REPLACE_NAME, LINK_TO_FILE, 0, "new", "old"},
    {"name: a folder", REPLACE_NAME, FOLDER, EISDIR, "folder", "none"},
    {"nothing: free", REPLACE_NOTHING, FREE, 0, "new", "none"},
    {"nothing: a file", REPLACE_NOTHING, OWN_FILE, EEXIST, "old", "none"},
    {"nothing: a link", REPLACE_NOTHING, LINK_TO_FILE, EEXIST, "link", "old"},
    {"nothing: a dangling link", REPLACE_NOTHING, DANGLING_LINK, EEXIST, "link", "none"},
};

TEST(WriteAtomic, EachPolicyDoesWhatItSaysWithWhatIsAtTheName)
{
    const Bytes old_bytes = text("old"), new_bytes = text("new bytes");
    for (const PolicyCase &c : policy_cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        const std::string name = t.path("out.bin"), target = t.path("target.bin");
        switch (c.before) {
        case FREE: break;
        case OWN_FILE: put(name, old_bytes); break;
        case LINK_TO_FILE:
            put(target, old_bytes);
            // The link's text is relative, so it resolves beside the link inside the temporary
            // tree, and link_of can later compare it with the bare "target.bin".
            ASSERT_EQ(symlink("target.bin", name.c_str()), 0);
            break;
        // No target is put here, so target.bin exists afterwards only if the write went through
        // the link and created it.
        case DANGLING_LINK: ASSERT_EQ(symlink("target.bin", name.c_str()), 0); break;
        case FOLDER: ASSERT_EQ(mkdir(name.c_str(), 0755), 0); break;
        }
        const WriteOptions o = {c.replace, 0644, false};
        const WriteResult r = write_atomic_path(name.c_str(), new_bytes.data(), new_bytes.size(), o);
        EXPECT_EQ(r.err, c.err) << strerror(r.err);
        const std::string at = c.at_name;
        // Taken without following links, so a link left in place cannot pass for the regular file
        // that "new" and "old" call for.
        const struct stat st = lstat_of(name);
        if (at == "link") {
            EXPECT_EQ(link_of(name), "target.bin");
        } else if (at == "folder") {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        } else {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(got(name), at == "new" ? new_bytes : old_bytes);
        }
        const std::string in_target = c.target;
        if (in_target == "none")
            EXPECT_NE(access(target.c_str(), F_OK), 0);
        else
            EXPECT_EQ(got(target), in_target == "new" ? new_bytes : old_bytes);
        // No temporary file or copy stays, whatever happened.
        for (const std::string &n : names_in(t.root()))
            EXPECT_TRUE(n == "out.bin" || n == "target.bin") << n;
    }
}

TEST(WriteAtomic, ANewFileGetsTheModeAskedAndAReplacedOneKeepsItsOwn)
{
    TempTree t;
    // The umask belongs to the whole process. Only EXPECT checks stand between here and the call
    // that restores it, so a failure cannot return early and leave 027 set for later tests.
    const mode_t old_mask = umask(027);
    const Bytes b = text("x");
    // The last option decides whether the umask applies. With true, 0666 under 027 becomes 0640;
    // with false, as for "exact", 0604 stays 0604, where the mask would have made it 0600.
    EXPECT_EQ(write_atomic_path(t.path("plain").c_str(), b.data(), 1, {REPLACE_TARGET, 0666, true}).err, 0);
    EXPECT_EQ(write_atomic_path(t.path("exact").c_str(), b.data(), 1, {REPLACE_NOTHING, 0604, false}).err, 0);
    put(t.path("kept"), text("old"), 0600);
    // Here the existing 0600 wins over the 0666 asked for. REPLACE_NAME below does the opposite:
    // the 0600 file ends up with the 0640 asked for.
    EXPECT_EQ(write_atomic_path(t.path("kept").c_str(), b.data(), 1, {REPLACE_TARGET, 0666, true}).err, 0);
    put(t.path("replaced"), text("old"), 0600);
    EXPECT_EQ(write_atomic_path(t.path("replaced").c_str(), b.data(), 1, {REPLACE_NAME, 0640, false}).err, 0);
    umask(old_mask);
    EXPECT_EQ(lstat_of(t.path("plain")).st_mode & 07777, 0640u);
    EXPECT_EQ(lstat_of(t.path("exact")).st_mode & 07777, 0604u);
    EXPECT_EQ(lstat_of(t.path("kept")).st_mode & 07777, 0600u);
    EXPECT_EQ(lstat_of(t.path("replaced")).st_mode & 07777, 0640u);
}

TEST(WriteAtomic, ASecondHardLinkSharesTheNewBytesAndNoCopyStays)
{
    TempTree t;
    put(t.path("a"), text("old content"));
    ASSERT_EQ(link(t.path("a").c_str(), t.path("b").c_str()), 0);
    // The inode number tells a rewrite of the same file from a new file put at the name. A new
    // file would leave "b" with the old content.
    const ino_t ino = lstat_of(t.path("a")).st_ino;
    const Bytes b = text("new");
    const WriteResult r = write_atomic_path(t.path("a").c_str(), b.data(), b.size(), {REPLACE_TARGET, 0666, true});
    EXPECT_EQ(r.err, 0);
    EXPECT_TRUE(r.in_place);
    EXPECT_EQ(lstat_of(t.path("a")).st_ino, ino);
    // "new" is 3 bytes over the 11 of "old content", so without a truncation 8 old bytes would
    // remain after it.
    EXPECT_EQ(got(t.path("b")), b) << "the shorter bytes, the old tail cut off";
    EXPECT_EQ(names_in(t.root()), (std::vector<std::string>{"a", "b"}));
}

TEST(WriteAtomic, NamesUpToNameMaxAndPathsOverPathMax)
{
    TempTree t;
    const Bytes b = text("bytes");
    // A temporary name of the form .name.brimox-pid-XXXXXX adds at least 17 bytes. It fits in 255
    // for a name of 200, but not for 243 or more, so the long names cannot simply be extended that
    // way.
    for (size_t len : {200, 243, 250, 255}) {
        const std::string name(len, 'n');
        for (ReplacePolicy p : {REPLACE_TARGET, REPLACE_NAME, REPLACE_NOTHING}) {
            SCOPED_TRACE(std::to_string(len) + " bytes, policy " + std::to_string(p));
            // Clears the file left by the policy before, or REPLACE_NOTHING would fail with
            // EEXIST. On the first round there is nothing to remove, and the result is ignored.
            unlink(t.path(name).c_str());
            EXPECT_EQ(write_atomic_path(t.path(name).c_str(), b.data(), b.size(), {p, 0644, false}).err, 0);
            EXPECT_EQ(got(t.path(name)), b);
        }
    }
    const std::string too_long(256, 'n');
    EXPECT_EQ(write_atomic_path(t.path(too_long).c_str(), b.data(), b.size(), {REPLACE_TARGET, 0644, false}).err,
              ENAMETOOLONG);

    int dir;
    // The path grows by 100 characters a step until it has at least 5000, more than the 4096 of
    // PATH_MAX on Linux. A single system call given such a path fails with ENAMETOOLONG, so both
    // the writer and the reader behind got have to reach the file another way.
    const std::string path = deep_folder(t.root(), 5000, &dir);
    ASSERT_FALSE(path.empty());
    close(dir);
    const std::string deep = path + "/out.bin";
    EXPECT_EQ(write_atomic_path(deep.c_str(), b.data(), b.size(), {REPLACE_TARGET, 0644, false}).err, 0);
    EXPECT_EQ(got(deep), b);
}

TEST(WriteAtomic, AFailureSaysWhyAndTheSignalsAreFreeAgain)
{
    TempTree t;
    const Bytes b = text("bytes");
    sigset_t before, after;
    // With a null set the call changes nothing and only reports the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    EXPECT_EQ(write_atomic_path(t.path("missing/out").c_str(), b.data(), b.size(), {REPLACE_TARGET, 0644, false}).err,
              ENOENT);
    // A path that ends in a slash names no file to create, and the answer is EISDIR even under
    // REPLACE_NAME.
    EXPECT_EQ(write_atomic_path((t.root() + "/").c_str(), b.data(), b.size(), {REPLACE_NAME, 0644, false}).err,
              EISDIR);
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    // Compared with the mask from before, not with "unblocked", because the test process may
    // itself have been started with some of these signals blocked.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        EXPECT_EQ(sigismember(&after, s), sigismember(&before, s)) << "signal " << s;
}

TEST(WriteUniqueFile, NewPrivateFilesOfTheirOwnNames)
{
    TempTree t;
    const Bytes b = text("image");
    char first[4096], second[4096];
    ASSERT_EQ(write_unique_file(t.root().c_str(), "brimox-play-", ".nes", b.data(), b.size(), first, sizeof first), 0);
    ASSERT_EQ(write_unique_file(t.root().c_str(), "brimox-play-", ".nes", b.data(), b.size(), second, sizeof second), 0);
    EXPECT_STRNE(first, second);
    for (const char *p : {first, second}) {
        const std::string path = p;
        // The + 1 skips the slash after the root, leaving the bare file name.
        const std::string name = path.substr(t.root().size() + 1);
        EXPECT_EQ(path.substr(0, t.root().size() + 1), t.root() + "/");
        // The X's only hold the place of six varying characters: 12 for the prefix, 6, and 4 for
        // ".nes" make 22.
        EXPECT_EQ(name.size(), strlen("brimox-play-XXXXXX.nes")) << name;
        // rfind from position 0 can match only at the start, so this is a test for the prefix.
        EXPECT_EQ(name.rfind("brimox-play-", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".nes");
        EXPECT_EQ(lstat_of(path).st_mode & 07777, 0600u);
        EXPECT_EQ(got(path), b);
    }
    EXPECT_EQ(names_in(t.root()).size(), 2u);
    char path[64];
    EXPECT_EQ(write_unique_file(t.path("missing").c_str(), "p-", ".nes", b.data(), b.size(), path, sizeof path),
              ENOENT);
}

TEST(RemoveStaleTemps, OnlyThoseOfProcessesThatAreGoneOfEitherScheme)
{
    TempTree t;
    const std::string dead = std::to_string(dead_pid()), alive = std::to_string(getpid());
    // Two name patterns carry a process id: .name.brimox-pid-six characters, and
    // .name.pid.number.tmp. The base names differ from out.ips on purpose: the call below is given
    // out.ips, yet must clear the leftovers of every file in that folder.
    const std::vector<std::string> stale = {
        ".out.ips.brimox-" + dead + "-Ab12Cd",
        ".level-00-map.png.brimox-" + dead + "-zzzzzz",
        ".megaman2.nes.bps." + dead + ".0.tmp",     // the writer of earlier versions
        ".out.nes." + dead + ".17.tmp",
    };
    // Each name misses a pattern by one detail or has a live process. Of the last few, "out.nes."
    // lacks the leading dot, and ".." followed by the id has no file name between the dots.
    const std::vector<std::string> kept = {
        ".out.ips.brimox-" + alive + "-Ab12Cd",     // its process still runs
        ".out.ips.brimox-copy-" + dead + "-Ab12Cd", // a copy that outlives a crash
        ".out.ips.brimox-" + dead + "-Ab12Cd7",     // a tail of 7 letters, or of 5: a user's own name
        ".out.ips.brimox-" + dead + "-Ab12C",
        ".out.nes." + alive + ".0.tmp",
        ".out.nes.x" + dead + ".0.tmp",             // not the pattern
        "out.nes." + dead + ".0.tmp",
        ".." + dead + ".0.tmp",
        "out.ips",
    };
    for (const std::string &n : stale)
        put(t.path(n), text("x"));
    for (const std::string &n : kept)
        put(t.path(n), text("x"));
    // The path names a file, and the folder that holds it is searched. The result is the number of
    // files removed.
    EXPECT_EQ(remove_stale_temps_beside(t.path("out.ips").c_str()), static_cast<int>(stale.size()));
    EXPECT_EQ(remove_stale_temps_in_folder(t.root().c_str()), 0) << "the same folder, nothing left to remove";
    // One stale file is made again so that the folder form is also seen removing something, not
    // just finding nothing.
    put(t.path(stale[0]), text("x"));
    EXPECT_EQ(remove_stale_temps_in_folder(t.root().c_str()), 1);
    for (const std::string &n : stale)
        EXPECT_NE(access(t.path(n).c_str(), F_OK), 0) << n;
    for (const std::string &n : kept)
        EXPECT_EQ(access(t.path(n).c_str(), F_OK), 0) << n;
}

TEST(ReadImagePath, TakesARegularFileOfTheSizeAndSaysWhyNot)
{
    TempTree t;
    put(t.path("ok"), text("12345678"));
    put(t.path("short"), text("1234567"));
    ASSERT_EQ(mkdir(t.path("folder").c_str(), 0755), 0);
    // Nothing ever opens the other end of this fifo. A plain blocking open for reading would wait
    // forever, so the reader must refuse it without waiting.
    ASSERT_EQ(mkfifo(t.path("fifo").c_str(), 0644), 0);
    unsigned char dest[8];
    std::string error;
    EXPECT_TRUE(read_image_path(t.path("ok").c_str(), dest, sizeof dest, error)) << error;
    EXPECT_EQ(memcmp(dest, "12345678", 8), 0);
    // An error that starts with a quote is only the tail of the message, and the loop puts a quote
    // and the path before it. The row "short", with 7 bytes where 8 are wanted, so expects
    // '<root>/short' is not an image of 8 bytes.
    const struct {
        const char *name;
        std::string error;
    } refused[] = {
        {"short", "' is not an image of 8 bytes"},
        {"folder", "' is not an image of 8 bytes"},
        {"fifo", "' is not an image of 8 bytes"},
        {"missing", std::string("cannot open '") + t.path("missing") + "': " + strerror(ENOENT)},
    };
    // The same error string serves each call. As every expected message contains its own path,
    // text left over from the previous row would not match.
    for (const auto &r : refused) {
        EXPECT_FALSE(read_image_path(t.path(r.name).c_str(), dest, sizeof dest, error)) << r.name;
        if (r.error[0] == '\'')
            EXPECT_EQ(error, "'" + t.path(r.name) + r.error);
        else
            EXPECT_EQ(error, r.error);
    }
}

} // namespace
