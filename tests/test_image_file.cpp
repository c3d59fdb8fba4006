// The image file on disk, through the functions that start-up and F5 call: the load and its
// refusals, the check that the file is still the one loaded, metadata kept by a save, write-protected
// files and folders, a folder path longer than PATH_MAX, restore points, FILE.unsaved and the
// start-up checks. Real files in a temporary folder; what needs other users, signals or a slowed
// fsync is in tests/save/run_save_tests.py.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>
#include <dirent.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "files/image_file.h"
#include "rom/rom.h"
#include "tests/temp_tree.h"
#include "tests/test_files_helpers.h"

namespace {

using Bytes = std::vector<unsigned char>;

// An image of ROM_FILE_SIZE bytes of its own for each seed.
Bytes image_of(unsigned seed)
{
    // The bytes depend on the seed alone, so a test can build the same image again instead of
    // keeping a copy, also in a forked child. The unsigned arithmetic wraps by definition. Bits 16
    // to 23 of each step are taken because the lowest bits of such a generator repeat after a few
    // steps.
    Bytes b(ROM_FILE_SIZE);
    unsigned v = seed * 2654435761u + 12345u;
    for (unsigned char &c : b) {
        v = v * 1103515245u + 12345u;
        c = static_cast<unsigned char>(v >> 16);
    }
    return b;
}

// O_TRUNC rewrites a file that exists in place: inode, owner and mode stay, and mode counts only
// when the file is created, less the umask. A link at path is followed. A short write gives false,
// as does a failing open or close.
bool write_file(const std::string &path, const Bytes &b, mode_t mode = 0644)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        return false;
    const bool ok = write(fd, b.data(), b.size()) == static_cast<ssize_t>(b.size());
    // close comes first in the expression so that the descriptor is released even when the write
    // fell short.
    return close(fd) == 0 && ok;
}

// The whole file, or an empty vector with *exists false when it cannot be read.
Bytes read_file(const std::string &path, bool *exists = nullptr)
{
    Bytes b;
    FILE *f = fopen(path.c_str(), "rb");
    if (exists)
        *exists = f != nullptr;
    if (!f)
        return b;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        b.insert(b.end(), buf, buf + n);
    fclose(f);
    return b;
}

// Looks at a link itself, not at its target. When nothing is at path the result stays all zero, so
// two calls on a deleted file compare equal, and a file that appears between them shows as another
// inode.
struct stat lstat_of(const std::string &path)
{
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st;
}

// The UTC offset of a point's name, "+HHMM" after YYYYMMDD-HHMMSS, as its length (0 or 5).
size_t zone_length(const std::string &n)
{
    // Without an offset the count must not be taken for one. In "20260101-000000-2.nes" position
    // 15 is '-' and 16 a digit, but position 19 is the 'e' of ".nes", so the result is 0.
    // "20260101-000000+0100.nes" has digits at 16 and 19 and '.' at 20, which gives 5.
    return n.size() > 20 && (n[15] == '+' || n[15] == '-') && isdigit(n[16]) && isdigit(n[19]) &&
                   (n[20] == '.' || n[20] == '-')
               ? 5
               : 0;
}

// Restore point names of one time zone in save order, by their own reading of
// "YYYYMMDD-HHMMSS[+HHMM][-N][-unsaved].nes".
std::vector<std::string> points_in_order(const std::string &bak)
{
    std::vector<std::string> names = names_in(bak);
    auto key = [](const std::string &n) {
        const size_t at = 15 + zone_length(n);
        // The count starts after the offset: in "20260101-000000+0100-3.nes" at is 20 and the
        // number read is 3. A name without a count, or with "-unsaved" there, counts as 1.
        // Comparing numbers puts -10 after -2, which plain text order would not.
        const long seq = n.size() > at + 1 && n[at] == '-' && isdigit(n[at + 1]) ? atol(n.c_str() + at + 1) : 1;
        return std::make_pair(n.substr(0, 15), seq);
    };
    // The offset is not part of the key, so names from different time zones are put in the order
    // of their wall clocks and not of their moments.
    std::sort(names.begin(), names.end(), [&](const std::string &a, const std::string &b) { return key(a) < key(b); });
    return names;
}

// Each test gets a fresh fixture with its own folder, path and identity. load_original fills id
// from the file on disk, and save passes the same id on, so that every save in a test is checked
// against what the load or the save before it recorded.
class ImageFile : public ::testing::Test {
protected:
    TempTree tree;
    // Initialised from tree, so tree must stay declared above it. No file exists at this path
    // until a test writes one.
    std::string file = tree.path("megaman2.nes");
    // All zero means that no file is known: known is false and a save compares nothing. Tests that
    // reuse the fixture for several files clear it before each.
    FileIdentity id = {};
    Bytes original = image_of(1);

    // FILE with the original image, loaded as start-up loads it.
    void load_original()
    {
        // A failing ASSERT leaves this helper only and not the test that called it, which then
        // goes on with a file or an identity that was not set up.
        ASSERT_TRUE(write_file(file, original));
        Bytes dest(ROM_FILE_SIZE);
        ASSERT_EQ(read_image_bytes(file.c_str(), dest.data(), ROM_FILE_SIZE, &id), READ_OK);
        ASSERT_EQ(dest, original);
    }
    SaveResult save(const Bytes &b) { return save_image_bytes(file.c_str(), b.data(), ROM_FILE_SIZE, &id); }
    // For one case of a table: FILE in the case's own folder, loaded afresh.
    void load_original_in(const TempTree &t)
    {
        // From here on save and the other helpers work on the file in t. Once t has gone out of
        // scope the path leads nowhere, so the next case has to call this again before it saves.
        file = t.path("megaman2.nes");
        id = {};
        load_original();
    }
};

// What f writes to a stream.
std::string output_of(const std::function<void(FILE *)> &f)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    f(out);
    // The stream must be closed before text and size are read: open_memstream brings them up to
    // date on a flush or close. The buffer then belongs to the caller, which is why it is freed
    // after the copy into s.
    fclose(out);
    std::string s(text, size);
    free(text);
    return s;
}

// ---- Load -----------------------------------------------------------------------------------

struct ReadCase {
    const char *name;
    // Puts whatever the case needs at path. tree is the folder around it, for files that stand
    // beside path, such as the target of a link.
    std::function<void(const std::string &path, const TempTree &tree)> make;
    ReadStatus want;
};

// Each case runs in a folder of its own, so one may leave a FIFO, a folder or a link at the path
// without disturbing the next.
const ReadCase read_cases[] = {
    {"regular file", [](const std::string &p, const TempTree &) { write_file(p, image_of(1)); }, READ_OK},
    {"link to a regular file",
     [](const std::string &p, const TempTree &t) {
         write_file(t.path("store.nes"), image_of(1));
         // The target is relative and so resolves from the folder of the link, not from the
         // working directory of the test.
         symlink("store.nes", p.c_str());
     },
     READ_OK},
    {"missing", [](const std::string &, const TempTree &) {}, READ_CANNOT_OPEN},
    {"dangling link", [](const std::string &p, const TempTree &) { symlink("nowhere.nes", p.c_str()); },
     READ_CANNOT_OPEN},
    {"folder", [](const std::string &p, const TempTree &) { mkdir(p.c_str(), 0755); }, READ_WRONG_KIND_OR_SIZE},
    // Opening a FIFO for reading would wait for a writer: the load must not.
    {"fifo", [](const std::string &p, const TempTree &) { mkfifo(p.c_str(), 0644); }, READ_WRONG_KIND_OR_SIZE},
    {"one byte short",
     [](const std::string &p, const TempTree &) {
         // This case and the next bracket the size check: ROM_FILE_SIZE - 1 and ROM_FILE_SIZE + 1
         // bytes must both be refused, so neither a "too small" nor a "too large" test alone would
         // pass.
         Bytes b = image_of(1);
         b.pop_back();
         write_file(p, b);
     },
     READ_WRONG_KIND_OR_SIZE},
    {"one byte long",
     [](const std::string &p, const TempTree &) {
         Bytes b = image_of(1);
         b.push_back(0);
         write_file(p, b);
     },
     READ_WRONG_KIND_OR_SIZE},
};

TEST(ReadImageFile, TakesOnlyARegularFileOfTheImageSize)
{
    for (const ReadCase &c : read_cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const std::string path = tree.path("megaman2.nes");
        c.make(path, tree);
        // Filled with 0xEE so that a load that reports success without filling dest cannot pass
        // the comparison below.
        Bytes dest(ROM_FILE_SIZE, 0xEE);
        FileIdentity id = {};
        EXPECT_EQ(read_image_bytes(path.c_str(), dest.data(), ROM_FILE_SIZE, &id), c.want);
        // A refused load must leave the identity unknown. Marked as known, it would make a later
        // save compare the disk with a file that was not loaded.
        EXPECT_EQ(id.known, c.want == READ_OK);
        if (c.want == READ_OK) {
            EXPECT_TRUE(dest == image_of(1));
        }
    }
}

// ---- The file is still the one loaded -------------------------------------------------------

struct OutsideChange {
    const char *name;
    // Changes FILE on disk behind the editor's back.
    std::function<void(const std::string &file, const TempTree &tree)> apply;
};

// Changes one byte without O_TRUNC, so inode and size stay as they were. With keep_mtime the old
// times go back as well, which leaves the content and the change time, which futimens cannot set,
// as the traces of the write.
void rewrite_byte(const std::string &file, bool keep_mtime)
{
    struct stat before = lstat_of(file);
    const int fd = open(file.c_str(), O_WRONLY);
    const unsigned char c = 0x5A;
    ASSERT_EQ(pwrite(fd, &c, 1, 1000), 1);
    if (keep_mtime) {
        // The times come from before the write and must be set after it, since pwrite itself moves
        // the modification time.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(futimens(fd, times), 0);
    }
    close(fd);
}

const OutsideChange outside_changes[] = {
    // The same bytes under a new inode: another program saved the file its own way.
    {"replaced by rename",
     [](const std::string &f, const TempTree &t) {
         write_file(t.path("other.nes"), image_of(1));
         rename(t.path("other.nes").c_str(), f.c_str());
     }},
    {"rewritten in place", [](const std::string &f, const TempTree &) { rewrite_byte(f, false); }},
    {"rewritten in place, mtime put back", [](const std::string &f, const TempTree &) { rewrite_byte(f, true); }},
    {"now a link to another file",
     [](const std::string &f, const TempTree &t) {
         write_file(t.path("elsewhere.nes"), image_of(1));
         // symlink does not replace an existing name, so the file has to go first. The target
         // holds the very bytes that were loaded: the change lies in what stands at the path, not
         // in the content.
         unlink(f.c_str());
         symlink("elsewhere.nes", f.c_str());
     }},
    {"deleted", [](const std::string &f, const TempTree &) { unlink(f.c_str()); }},
    {"truncated", [](const std::string &f, const TempTree &) { truncate(f.c_str(), 100); }},
};

TEST_F(ImageFile, AFileChangedOnDiskIsNotWrittenTheEditsGoToUnsavedAndTheNextSaveOverwrites)
{
    for (const OutsideChange &c : outside_changes) {
        SCOPED_TRACE(c.name);
        TempTree t;
        load_original_in(t);
        Bytes edited = original;
        edited[5000] ^= 0xFF;
        c.apply(file, t);
        bool existed;
        // State of the disk after the outside change and before the save. The refused save must
        // leave exactly this, including a file that is not there, which is why existed is recorded
        // besides the bytes.
        const Bytes on_disk = read_file(file, &existed);
        const struct stat st = lstat_of(file);

        SaveResult r = save(edited);
        EXPECT_EQ(r.status, SAVE_CHANGED_ON_DISK);
        bool exists;
        EXPECT_TRUE(read_file(file, &exists) == on_disk) << "the changed file was written";
        EXPECT_EQ(exists, existed);
        const struct stat after = lstat_of(file);
        // Inode and modification time together show that the file was neither replaced nor
        // rewritten with the same bytes. For the deleted file both sides are zero, and a file
        // created by the save would break the equality.
        EXPECT_EQ(after.st_ino, st.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
        EXPECT_TRUE(read_file(file + ".unsaved") == edited) << "FILE.unsaved does not hold the edits";
        EXPECT_TRUE(unsaved_exists(file.c_str()));

        // The user has been told: F5 again writes the file (through a link, its target).
        r = save(edited);
        // Both results pass because the question here is whether the edits reach the file. Whether
        // what was overwritten could become a restore point is left open.
        EXPECT_TRUE(r.status == SAVE_DONE || r.status == SAVE_DONE_NO_RESTORE_POINT) << r.status;
        EXPECT_TRUE(read_file(file) == edited);
        // And from then on the saved file is the one known: no further warning.
        edited[6000] ^= 0xFF;
        // Needs the save before it to have updated id. With the identity of the first load still
        // in place, this save would warn again about a file that the editor itself wrote.
        EXPECT_EQ(save(edited).status, SAVE_DONE);
        EXPECT_TRUE(read_file(file) == edited);
    }
}

TEST_F(ImageFile, AnUnchangedFileSavesWithoutAWarningSaveAfterSave)
{
    load_original();
    Bytes edited = original;
    for (int i = 0; i < 3; i++) {
        // Another byte in each round, 100, 101 and 102, so each save has new content to write and
        // the file on disk is a changed one each time. No warning comes only if the save records
        // the file it has just written.
        edited[100 + i] ^= 0x11;
        EXPECT_EQ(save(edited).status, SAVE_DONE) << "save " << i;
        EXPECT_TRUE(read_file(file) == edited);
    }
    // Edits go to FILE.unsaved when they cannot go to the file, so saves that all succeed must
    // leave none behind.
    EXPECT_FALSE(unsaved_exists(file.c_str()));
}

TEST_F(ImageFile, AnUnknownIdentityChecksNothingAndStaysUnknown)
{
    // As the tests' harness runs the editor: no load, so nothing to compare with.
    ASSERT_TRUE(write_file(file, original));
    const Bytes edited = image_of(2);
    EXPECT_EQ(save(edited).status, SAVE_DONE);
    EXPECT_TRUE(read_file(file) == edited);
    // A save must not turn an unknown identity into a known one, or the second save of a session
    // without a load would start to compare and could refuse.
    EXPECT_FALSE(id.known);
}

TEST_F(ImageFile, SignalsAreNoLongerHeldBackAfterASave)
{
    load_original();
    sigset_t before, after;
    // With a null set the call changes nothing and just reads the current mask, so the test does
    // not disturb what it measures.
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    save(image_of(2));
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        EXPECT_EQ(sigismember(&after, s), sigismember(&before, s)) << "signal " << s;
}

// ---- Everything about the file is kept ------------------------------------------------------

class ImageFileAsRoot : public ImageFile {
protected:
    // GTEST_SKIP inside SetUp also keeps the test body from running, so the tests of this class
    // can use chown and access ACLs without asking again who runs them.
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to give files to other users and set any mode";
    }
};

TEST_F(ImageFileAsRoot, ASaveKeepsOwnerGroupAndEveryModeBit)
{
    // Besides plain permissions the list has the special bits: set-user-ID in 04755, set-group-ID
    // in 02755, sticky in 01644, and the first two together in 06775.
    const mode_t modes[] = {0644, 0600, 0640, 04755, 02755, 01644, 06775};
    for (mode_t mode : modes) {
        // The trace shows the mode in decimal: 0644 appears as 420, which is 6 * 64 + 4 * 8 + 4.
        SCOPED_TRACE(std::to_string(mode));
        TempTree t;
        file = t.path("megaman2.nes");
        id = {};
        ASSERT_TRUE(write_file(file, original));
        // Owner first, mode second: a change of owner can clear the set-user-ID and set-group-ID
        // bits, and the chmod that follows sets them for certain. The load comes after both, so
        // that id describes the file with its final metadata.
        ASSERT_EQ(chown(file.c_str(), 12345, 23456), 0);
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        Bytes dest(ROM_FILE_SIZE);
        ASSERT_EQ(read_image_bytes(file.c_str(), dest.data(), ROM_FILE_SIZE, &id), READ_OK);
        const Bytes edited = image_of(2);
        EXPECT_EQ(save(edited).status, SAVE_DONE);
        const struct stat st = lstat_of(file);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 23456u);
        EXPECT_TRUE(read_file(file) == edited);
    }
}

// A POSIX access ACL as the kernel stores it in system.posix_acl_access: owner rw, user 12345 rw,
// group r, mask rw, others r.
Bytes acl_with_user()
{
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    // The kernel accepts an ACL only with its entries in this order and, because it has an entry
    // for a named user, only with a mask. Entries that name no user or group carry 0xFFFFFFFF as
    // their id.
    const Entry entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 6, 12345}, {0x04, 4, 0xFFFFFFFF},
                             {0x10, 6, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}};
    Bytes b = {2, 0, 0, 0};
    for (const Entry &e : entries) {
        // The attribute is little-endian whatever the machine, so the bytes are laid out one by
        // one: id 12345 is 0x3039 and becomes 39 30 00 00. With a header of 4 bytes and five
        // entries of 8, the whole value has 44 bytes.
        const unsigned char raw[8] = {static_cast<unsigned char>(e.tag), static_cast<unsigned char>(e.tag >> 8),
                                      static_cast<unsigned char>(e.perm), 0,
                                      static_cast<unsigned char>(e.id), static_cast<unsigned char>(e.id >> 8),
                                      static_cast<unsigned char>(e.id >> 16), static_cast<unsigned char>(e.id >> 24)};
        b.insert(b.end(), raw, raw + 8);
    }
    return b;
}

// Empty means that the attribute is absent, cannot be read or is longer than 4096 bytes. A test
// that expects two values to be equal must therefore first make sure that one of them is not
// empty.
Bytes xattr_of(const std::string &path, const char *name)
{
    Bytes v(4096);
    const ssize_t n = lgetxattr(path.c_str(), name, v.data(), v.size());
    v.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return v;
}

TEST_F(ImageFileAsRoot, ASaveKeepsAnAclEntryAndAUserAttribute)
{
    ASSERT_TRUE(write_file(file, original, 0640));
    const Bytes acl = acl_with_user();
    // The length 7 leaves out the terminating zero, so the value read back below is just the seven
    // letters. If either attribute is refused, the test is skipped, since it would have nothing to
    // keep.
    if (lsetxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        lsetxattr(file.c_str(), "user.brimox.note", "level 3", 7, 0) != 0)
        GTEST_SKIP() << "this file system takes no ACL or user attribute: " << strerror(errno);
    // Taken after the ACL is set, because that changes the mode: the group bits then show the
    // mask. The file created as 0640 becomes 0664 here, from owner rw, mask rw and others r.
    const struct stat before = lstat_of(file);
    const Bytes acl_before = xattr_of(file, "system.posix_acl_access");
    // Two empty values would be equal too, so without this the comparison after the save could
    // pass with no ACL at all.
    ASSERT_FALSE(acl_before.empty());
    Bytes dest(ROM_FILE_SIZE);
    ASSERT_EQ(read_image_bytes(file.c_str(), dest.data(), ROM_FILE_SIZE, &id), READ_OK);

    const Bytes edited = image_of(2);
    EXPECT_EQ(save(edited).status, SAVE_DONE);
    EXPECT_TRUE(read_file(file) == edited);
    EXPECT_EQ(xattr_of(file, "system.posix_acl_access"), acl_before);
    EXPECT_EQ(xattr_of(file, "user.brimox.note"), Bytes({'l', 'e', 'v', 'e', 'l', ' ', '3'}));
    EXPECT_EQ(lstat_of(file).st_mode, before.st_mode);
}

TEST_F(ImageFileAsRoot, AFolderDefaultAclDoesNotGiveTheSavedFileAnAclItHadNot)
{
    // A new file in this folder inherits an ACL; the saved file must have none, as before.
    Bytes def = acl_with_user();
    // Set before the file is created, so load_original and any temporary file made in this folder
    // inherit from it. The save has to take the inherited ACL away again, not merely refrain from
    // adding one.
    if (setxattr(tree.root().c_str(), "system.posix_acl_default", def.data(), def.size(), 0) != 0)
        GTEST_SKIP() << "no default ACLs here: " << strerror(errno);
    load_original();
    // The file was written before the default ACL's effect is wanted gone: remove its own copy.
    lremovexattr(file.c_str(), "system.posix_acl_access");
    // The mode was shaped by the default ACL as well, so it is set to a known value. The second
    // load then records the file without an ACL as the one to be saved.
    chmod(file.c_str(), 0644);
    Bytes dest(ROM_FILE_SIZE);
    ASSERT_EQ(read_image_bytes(file.c_str(), dest.data(), ROM_FILE_SIZE, &id), READ_OK);
    EXPECT_EQ(save(image_of(2)).status, SAVE_DONE);
    EXPECT_TRUE(xattr_of(file, "system.posix_acl_access").empty());
    EXPECT_EQ(lstat_of(file).st_mode & 07777, 0644u);
}

TEST_F(ImageFile, ASecondHardLinkIsWrittenInPlaceAndBothNamesHoldTheNewBytes)
{
    load_original();
    const std::string other = tree.path("second-name.nes");
    // Replacing the file by a rename would move only the first name to a new inode, and the second
    // would go on showing the old bytes. That is why such a file must be written in place.
    ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    Bytes dest(ROM_FILE_SIZE);
    ASSERT_EQ(read_image_bytes(file.c_str(), dest.data(), ROM_FILE_SIZE, &id), READ_OK);
    const struct stat before = lstat_of(file);

    const Bytes edited = image_of(2);
    EXPECT_EQ(save(edited).status, SAVE_DONE);
    const struct stat after = lstat_of(file);
    // The same inode with a link count still at 2 proves the write in place, and the two reads
    // below prove that both names lead to the new content.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_TRUE(read_file(file) == edited);
    EXPECT_TRUE(read_file(other) == edited);
    // The old content went to a restore point first; the copy and the marker are gone.
    const std::vector<std::string> points = names_in(file + ".bak");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_TRUE(read_file(file + ".bak/" + points[0]) == original);
    // The full listing is compared, so any temporary name that the save leaves makes the test
    // fail, whatever it is called.
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>({"megaman2.nes", "megaman2.nes.bak", "second-name.nes"}));
    // The identity follows the write: the next save has nothing to warn about.
    EXPECT_EQ(save(image_of(3)).status, SAVE_DONE);
}

TEST_F(ImageFile, AWriteInPlaceWithoutARestorePointGoesBehindACopyThatIsRemovedAfterwards)
{
    load_original();
    const std::string other = tree.path("second-name.nes");
    ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    // A folder without write permission stands where restore points go, so the old content cannot
    // be kept there. The save must go on and say so in both status and point.
    ASSERT_EQ(mkdir((file + ".bak").c_str(), 0555), 0);
    Bytes dest(ROM_FILE_SIZE);
    ASSERT_EQ(read_image_bytes(file.c_str(), dest.data(), ROM_FILE_SIZE, &id), READ_OK);

    const Bytes edited = image_of(2);
    const SaveResult r = save(edited);
    EXPECT_EQ(r.status, SAVE_DONE_NO_RESTORE_POINT);
    EXPECT_EQ(r.point, POINT_NO_PERMISSION);
    EXPECT_TRUE(read_file(file) == edited);
    EXPECT_TRUE(read_file(other) == edited);
    // The copy exists just while the file is being overwritten, so from here only its removal can
    // be seen: the folder holds the two names, the unusable restore point folder and nothing else.
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>({"megaman2.nes", "megaman2.nes.bak", "second-name.nes"}));
}

TEST_F(ImageFile, ASaveThroughALinkReplacesItsTargetAndKeepsTheLink)
{
    const std::string store = tree.path("store");
    ASSERT_EQ(mkdir(store.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(store + "/image.nes", original, 0600));
    ASSERT_EQ(symlink("store/image.nes", file.c_str()), 0);
    Bytes dest(ROM_FILE_SIZE);
    ASSERT_EQ(read_image_bytes(file.c_str(), dest.data(), ROM_FILE_SIZE, &id), READ_OK);
    EXPECT_TRUE(id.via_link);

    const Bytes edited = image_of(2);
    EXPECT_EQ(save(edited).status, SAVE_DONE);
    // readlink adds no terminating zero. The array is zeroed and one byte is held back from the
    // call, so the text compared below ends properly whatever its length.
    char link[64] = {};
    ASSERT_GT(readlink(file.c_str(), link, sizeof link - 1), 0);
    EXPECT_STREQ(link, "store/image.nes");
    EXPECT_TRUE(read_file(store + "/image.nes") == edited);
    // The mode of the target, 0600, is what the save must carry over. The link itself has no
    // permissions worth keeping.
    EXPECT_EQ(lstat_of(store + "/image.nes").st_mode & 07777, 0600u);
    // The target's folder gets neither a restore point folder nor a leftover temporary file; after
    // the save it holds the image alone.
    EXPECT_EQ(names_in(store), std::vector<std::string>({"image.nes"}));
    EXPECT_EQ(save(image_of(3)).status, SAVE_DONE);
}

// ---- Refusals ------------------------------------------------------------------------------

struct Refusal {
    const char *name;
    // Runs after the file is written and before the state to compare with is recorded. It gets
    // both paths because some cases act on the file and others on the folder around it.
    std::function<void(const std::string &file, const std::string &folder)> protect;
};

// The kernel lets root write in spite of these modes, so as root a refusal can come only from the
// save looking at the permission bits itself.
const Refusal refusals[] = {
    {"file 0444", [](const std::string &f, const std::string &) { chmod(f.c_str(), 0444); }},
    {"file 0544", [](const std::string &f, const std::string &) { chmod(f.c_str(), 0544); }},
    {"folder 0555", [](const std::string &, const std::string &d) { chmod(d.c_str(), 0555); }},
    {"file is a folder now",
     [](const std::string &f, const std::string &) {
         unlink(f.c_str());
         mkdir(f.c_str(), 0755);
     }},
};

TEST_F(ImageFile, AWriteProtectedFileOrFolderIsRefusedAlsoForRootAndNothingChanges)
{
    for (const Refusal &c : refusals) {
        SCOPED_TRACE(c.name);
        TempTree t;
        const std::string folder = t.path("work");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        file = folder + "/megaman2.nes";
        ASSERT_TRUE(write_file(file, original));
        c.protect(file, folder);
        const struct stat before = lstat_of(file);
        // Read after protect, so the case's own change belongs to the expected state and only what
        // the save does can make a difference.
        const std::vector<std::string> names = names_in(folder);
        FileIdentity unknown = {};   // the identity check is not what refuses here
        const Bytes edited = image_of(2);
        // Two attempts, because a warning about a changed file is given once and the next save
        // then overwrites. A write protection must not lapse in that way: the second attempt has
        // to fail like the first.
        for (int attempt = 0; attempt < 2; attempt++) {
            EXPECT_EQ(save_image_bytes(file.c_str(), edited.data(), ROM_FILE_SIZE, &unknown).status, SAVE_FAILED);
            const struct stat after = lstat_of(file);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
            // In the case where a folder has taken the file's place there is no content to
            // compare, and the inode, mode and time above have to do.
            if (S_ISREG(before.st_mode)) {
                EXPECT_TRUE(read_file(file) == original);
            }
            EXPECT_EQ(names_in(folder), names) << "a temporary file or a restore point was left";
        }
        // Without write permission on the folder, a user other than root could not remove the file
        // in it, so the mode goes back before t is cleaned up.
        chmod(folder.c_str(), 0755);
    }
}

// ---- A folder path longer than PATH_MAX -----------------------------------------------------

TEST(ImageFileLongPath, AFolderPathOf5000CharactersLoadsSavesAndKeepsRestorePoints)
{
    TempTree tree;
    int dir;
    const std::string path = deep_folder(tree.root(), 5001, &dir);
    ASSERT_GE(dir, 0);
    ASSERT_GT(path.size(), 5000u);
    const Bytes original = image_of(1);
    // The test cannot open the file by its full path, since the kernel refuses a path of more than
    // PATH_MAX bytes. It works from the descriptor of the innermost folder, while the functions
    // under test get the long path.
    int fd = openat(dir, "megaman2.nes", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(fd, original.data(), original.size()), ROM_FILE_SIZE);
    close(fd);

    const std::string file = path + "/megaman2.nes";
    FileIdentity id = {};
    Bytes dest(ROM_FILE_SIZE);
    ASSERT_EQ(read_image_bytes(file.c_str(), dest.data(), ROM_FILE_SIZE, &id), READ_OK);
    const Bytes edited = image_of(2);
    EXPECT_EQ(save_image_bytes(file.c_str(), edited.data(), ROM_FILE_SIZE, &id).status, SAVE_DONE);

    // One byte more than an image, so that a saved file that is too long is noticed: read would
    // return ROM_FILE_SIZE + 1. The spare byte is dropped before the contents are compared.
    Bytes saved(ROM_FILE_SIZE + 1);
    fd = openat(dir, "megaman2.nes", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read(fd, saved.data(), saved.size()), ROM_FILE_SIZE);
    close(fd);
    saved.pop_back();
    EXPECT_TRUE(saved == edited);
    const int bak = openat(dir, "megaman2.nes.bak", O_RDONLY | O_DIRECTORY);
    EXPECT_GE(bak, 0) << "no restore point folder";
    close(bak);

    // The other functions that build names beside the file must cope with the long path too. For
    // the listing only the return value is checked, and its text goes to a temporary file that is
    // thrown away.
    EXPECT_EQ(keep_unsaved(file.c_str(), edited.data(), edited.size()), 0);
    EXPECT_TRUE(unsaved_exists(file.c_str()));
    FILE *out = tmpfile();
    EXPECT_EQ(list_restore_points(file.c_str(), out), 0);
    fclose(out);
    close(dir);
}

// ---- Restore points -------------------------------------------------------------------------

TEST_F(ImageFile, TwentyFiveSavesKeepTheNewestTwentyPointsEachTheFileItReplaced)
{
    load_original();
    // versions[k] is the content of the file after save k, with the loaded original at 0. Save i
    // flips byte 200 + i, a different one each time, so no two versions are equal and no point can
    // pass for another.
    std::vector<Bytes> versions = {original};
    for (int i = 1; i <= 25; i++) {
        Bytes next = versions.back();
        next[200 + i] ^= 0xFF;
        ASSERT_EQ(save(next).status, SAVE_DONE) << "save " << i;
        versions.push_back(next);
    }
    const std::vector<std::string> points = points_in_order(file + ".bak");
    // The + 5 below is 25 saves less 20 points kept: points[0] must be versions[5], which save 6
    // replaced, and points[19] must be versions[24]. Another value of RESTORE_POINTS_KEPT needs
    // other numbers here.
    ASSERT_EQ(points.size(), static_cast<size_t>(RESTORE_POINTS_KEPT));
    // Save k replaced version k - 1; saves 6 to 25 are the ones kept.
    for (size_t i = 0; i < points.size(); i++)
        EXPECT_TRUE(read_file(file + ".bak/" + points[i]) == versions[i + 5]) << points[i];
    EXPECT_TRUE(read_file(file) == versions.back());
}

TEST_F(ImageFile, PointNamesAreTheLocalTimeAndItsOffsetWithACountWhenASecondComesTwice)
{
    load_original();
    const time_t start = time(nullptr);
    Bytes b = original;
    for (int i = 0; i < 3; i++) {
        b[10 + i] ^= 1;
        ASSERT_EQ(save(b).status, SAVE_DONE);
    }
    const time_t end = time(nullptr);
    const std::vector<std::string> points = points_in_order(file + ".bak");
    ASSERT_EQ(points.size(), 3u);
    std::vector<std::string> allowed;
    // The saves may cross into a new second, so each second from start to end gives an allowed
    // stamp. With %z a stamp has 15 + 5 = 20 characters, the length cut from the names below.
    for (time_t t = start; t <= end; t++) {
        struct tm tm;
        localtime_r(&t, &tm);
        char stamp[32];
        strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S%z", &tm);
        allowed.push_back(stamp);
    }
    for (size_t i = 0; i < points.size(); i++) {
        const std::string stamp = points[i].substr(0, 20);
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), stamp), allowed.end()) << points[i];
        // Within one second: STAMP.nes, STAMP-2.nes, STAMP-3.nes.
        if (i > 0 && points[i - 1].substr(0, 20) == stamp) {
            // A name of 24 characters is the stamp and ".nes" with no count, which stands for 1.
            // Otherwise the count starts after the '-' at position 20: after "-2.nes" the next
            // point in the same second must end in "-3.nes".
            const long prev = points[i - 1].size() == 24 ? 1 : atol(points[i - 1].c_str() + 21);
            EXPECT_EQ(points[i], stamp + "-" + std::to_string(prev + 1) + ".nes");
        }
    }
}

TEST_F(ImageFile, SavingTheSameBytesAgainAddsNoPoint)
{
    load_original();
    const Bytes edited = image_of(2);
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(save(edited).status, SAVE_DONE);
    // The first save kept the original, the second the first save's file; after that the file being
    // replaced is the newest point already.
    const std::vector<std::string> points = points_in_order(file + ".bak");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_TRUE(read_file(file + ".bak/" + points[0]) == original);
    EXPECT_TRUE(read_file(file + ".bak/" + points[1]) == edited);
}

TEST_F(ImageFile, ANewFileNeedsNoRestorePoint)
{
    // Nothing is at the path and id is unknown, so the save neither warns nor has old content to
    // keep. The missing point must not count as a failure: status is SAVE_DONE, and point gives
    // the reason.
    const Bytes edited = image_of(2);
    const SaveResult r = save(edited);
    EXPECT_EQ(r.status, SAVE_DONE);
    EXPECT_EQ(r.point, POINT_NOT_NEEDED);
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>({"megaman2.nes"}));
}

struct PointBlock {
    const char *name;
    // Gets the path of FILE.bak and puts something there that cannot take a restore point. The
    // image itself stays as it was loaded.
    std::function<void(const std::string &bak, const TempTree &tree)> make;
    PointStatus want;
};

const PointBlock point_blocks[] = {
    // Write-protected by its owner's bit: root, who could write it anyway, does not.
    {"write-protected FILE.bak", [](const std::string &b, const TempTree &) { mkdir(b.c_str(), 0555); },
     POINT_NO_PERMISSION},
    {"link at FILE.bak",
     [](const std::string &b, const TempTree &t) {
         mkdir(t.path("elsewhere").c_str(), 0755);
         symlink("elsewhere", b.c_str());
     },
     POINT_LINK},
    {"file at FILE.bak", [](const std::string &b, const TempTree &) { write_file(b, Bytes(10)); },
     POINT_NOT_A_FOLDER},
};

TEST_F(ImageFile, APointThatCannotBeWrittenDoesNotStopTheSave)
{
    for (const PointBlock &c : point_blocks) {
        SCOPED_TRACE(c.name);
        TempTree t;
        load_original_in(t);
        c.make(file + ".bak", t);
        const Bytes edited = image_of(2);
        const SaveResult r = save(edited);
        EXPECT_EQ(r.status, SAVE_DONE_NO_RESTORE_POINT);
        EXPECT_EQ(r.point, c.want);
        EXPECT_TRUE(read_file(file) == edited);
        // Only the link case creates this folder. In the others the check relies on names_in
        // returning an empty list for a folder that is not there.
        EXPECT_TRUE(names_in(t.path("elsewhere")).empty()) << "written through the link";
        struct stat st;
        // lstat and not stat, so that a link at FILE.bak is not taken for the folder it leads to.
        if (lstat((file + ".bak").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            EXPECT_TRUE(names_in(file + ".bak").empty());
        }
        chmod((file + ".bak").c_str(), 0755);
    }
}

TEST_F(ImageFile, ListsRestorePointsNewestFirstWithTheirDifferences)
{
    load_original();
    // Save 1 turns the original into a point and save 2 does the same with v1, while the file ends
    // as v2. From v2, v1 differs at 301 and 302, and the original at 300 as well, hence the counts
    // 2 and 3 expected below.
    Bytes v1 = original;
    v1[300] ^= 1;
    Bytes v2 = v1;
    v2[301] ^= 1;
    v2[302] ^= 1;
    ASSERT_EQ(save(v1).status, SAVE_DONE);
    ASSERT_EQ(save(v2).status, SAVE_DONE);
    const std::vector<std::string> points = points_in_order(file + ".bak");
    ASSERT_EQ(points.size(), 2u);

    const std::string listing = output_of([&](FILE *out) { EXPECT_EQ(list_restore_points(file.c_str(), out), 0); });
    // The newest point is v1 (2 bytes from the file), then the original (3 bytes).
    const std::string s0 = points[1], s1 = points[0];
    // Rewrites a name into the form the listing prints: "20260101-000000+0100.nes" becomes
    // "2026-01-01 00:00:00 +0100".
    auto when = [](const std::string &n) {
        return n.substr(0, 4) + "-" + n.substr(4, 2) + "-" + n.substr(6, 2) + " " + n.substr(9, 2) + ":" +
               n.substr(11, 2) + ":" + n.substr(13, 2) + " " + n.substr(15, 5);
    };
    EXPECT_EQ(listing, when(s0) + "  differs in      2 bytes  " + file + ".bak/" + s0 + "\n" + when(s1) +
                           "  differs in      3 bytes  " + file + ".bak/" + s1 + "\n");
}

TEST_F(ImageFile, ListingRestorePointsSaysWhatIsWrong)
{
    struct Case {
        const char *name;
        std::function<void(const std::string &file, const TempTree &t)> make;
        int status;
        const char *out, *err;   // substrings expected
    };
    const Case cases[] = {
        {"no FILE.bak", [](const std::string &, const TempTree &) {}, 0, "No restore points of ", ""},
        {"link at FILE.bak",
         [](const std::string &f, const TempTree &t) {
             mkdir(t.path("elsewhere").c_str(), 0755);
             write_file(t.path("elsewhere/20260101-000000.nes"), image_of(1));
             symlink("elsewhere", (f + ".bak").c_str());
         },
         1, "", "is a symbolic link"},
        {"FILE missing",
         [](const std::string &f, const TempTree &) {
             // The point is there but FILE is not, so the listing has nothing to compare it with
             // and prints '?' for the number. The name has no offset, and the line shows none.
             mkdir((f + ".bak").c_str(), 0755);
             write_file(f + ".bak/20260101-000000.nes", image_of(1));
         },
         1, "2026-01-01 00:00:00  differs in      ? bytes", "cannot read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        const std::string f = t.path("megaman2.nes");
        c.make(f, t);
        testing::internal::CaptureStderr();
        const std::string listing =
            output_of([&](FILE *out) { EXPECT_EQ(list_restore_points(f.c_str(), out), c.status); });
        const std::string err = testing::internal::GetCapturedStderr();
        // An empty expected text is found in any string, so a case that leaves out or err empty
        // asks nothing here. For stderr the last check of the loop fills the gap: there must be a
        // message exactly when the status is not 0.
        EXPECT_NE(listing.find(c.out), std::string::npos) << listing;
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
        EXPECT_EQ(c.status != 0, !err.empty());
    }
}

// ---- FILE.unsaved ---------------------------------------------------------------------------

TEST_F(ImageFile, UnsavedReplacesALinkPlantedThereAndNeverWritesThroughIt)
{
    const std::string victim = tree.path("victim.nes");
    const Bytes victim_bytes = image_of(7);
    ASSERT_TRUE(write_file(victim, victim_bytes));
    ASSERT_EQ(symlink("victim.nes", (file + ".unsaved").c_str()), 0);
    // A link at FILE.unsaved does not count as kept edits, although it leads to a regular file
    // with the size of an image.
    EXPECT_FALSE(unsaved_exists(file.c_str()));

    const Bytes edits = image_of(2);
    EXPECT_EQ(keep_unsaved(file.c_str(), edits.data(), edits.size()), 0);
    // lstat_of does not follow links, so a regular file here means that the link itself was
    // replaced. The check on the victim then shows that nothing was written through it.
    EXPECT_TRUE(S_ISREG(lstat_of(file + ".unsaved").st_mode));
    EXPECT_TRUE(read_file(file + ".unsaved") == edits);
    EXPECT_TRUE(read_file(victim) == victim_bytes);
    EXPECT_TRUE(unsaved_exists(file.c_str()));
    EXPECT_EQ(lstat_of(file + ".unsaved").st_mode & 0777, 0600u);
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>({"megaman2.nes.unsaved", "victim.nes"}));
}

TEST_F(ImageFile, UnsavedThatCannotBeWrittenIsSaid)
{
    load_original();
    ASSERT_EQ(mkdir((file + ".unsaved").c_str(), 0755), 0);   // in the way: rename cannot replace it
    // With the file gone, the save finds a change on disk and turns to FILE.unsaved, where the
    // folder blocks it. The status must tell both facts apart from a plain SAVE_CHANGED_ON_DISK.
    unlink(file.c_str());
    const Bytes edits = image_of(2);
    EXPECT_EQ(save(edits).status, SAVE_CHANGED_UNSAVED_FAILED);
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>({"megaman2.nes.unsaved"}));
    // Told once, the next F5 writes the file again.
    EXPECT_EQ(save(edits).status, SAVE_DONE);
    EXPECT_TRUE(read_file(file) == edits);
}

// Another session's FILE.unsaved holds edits of its own: replaced, they would be lost.
TEST_F(ImageFile, UnsavedOfOtherBytesIsKeptAsARestorePointFirstEqualBytesNeedNone)
{
    const std::string bak = file + ".bak";
    ASSERT_EQ(mkdir(bak.c_str(), 0755), 0);
    // Twenty older points: the kept edits come beside them, and none goes.
    for (int i = 0; i < RESTORE_POINTS_KEPT; i++) {
        char name[32];
        // These names are dated 2020 and have no offset, so they sort before any point made during
        // the test, and "20200101-000000.nes" must still be the first one at the end.
        snprintf(name, sizeof name, "20200101-0000%02d.nes", i);
        ASSERT_TRUE(write_file(bak + "/" + name, image_of(100 + i)));
    }
    const Bytes first = image_of(2), second = image_of(3);
    EXPECT_EQ(keep_unsaved(file.c_str(), first.data(), first.size()), 0);
    EXPECT_EQ(points_in_order(bak).size(), static_cast<size_t>(RESTORE_POINTS_KEPT)) << "nothing was replaced";
    EXPECT_EQ(keep_unsaved(file.c_str(), second.data(), second.size()), 0);
    EXPECT_TRUE(read_file(file + ".unsaved") == second);
    std::vector<std::string> points = points_in_order(bak);
    // One more than the limit: the point made from kept edits does not count towards it, so it
    // pushes out none of the twenty.
    ASSERT_EQ(points.size(), static_cast<size_t>(RESTORE_POINTS_KEPT + 1));
    EXPECT_TRUE(read_file(bak + "/" + points.back()) == first) << points.back();
    // "-unsaved.nes" is 12 characters long. This ending marks a point as kept edits, which the
    // pruning passes over.
    EXPECT_EQ(points.back().substr(points.back().size() - 12), "-unsaved.nes") << points.back();
    EXPECT_EQ(points.front(), "20200101-000000.nes");
    EXPECT_EQ(keep_unsaved(file.c_str(), second.data(), second.size()), 0);
    EXPECT_EQ(points_in_order(bak), points) << "the same bytes again made a point";
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>({"megaman2.nes.bak", "megaman2.nes.unsaved"}));
}

TEST_F(ImageFile, SessionsKeepingTheirEditsSideBySideLoseNone)
{
    constexpr int SESSIONS = 4, ROUNDS = 3;
    // Used as a starting gate: nothing is ever written to it. Each child waits in read until the
    // last write end is closed, which then returns 0.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int s = 0; s < SESSIONS; s++) {
        const pid_t child = fork();
        if (child == 0) {
            // The child has to close its inherited write end, or its own copy would keep the pipe
            // open and its read would wait for good.
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 0)
                _exit(3);
            for (int r = 0; r < ROUNDS; r++) {
                // The seeds run from 1000 to 1011, one for each session and round, so the parent
                // can build every image again and look for it by content.
                const Bytes b = image_of(1000 + s * ROUNDS + r);
                if (const int err = keep_unsaved(file.c_str(), b.data(), b.size()))
                    _exit(err);
            }
            // _exit ends the child here, without the exit handlers and buffered output it
            // inherited from the test program. Error numbers travel in the exit status and come
            // back through strerror below.
            _exit(0);
        }
        children.push_back(child);
    }
    close(go[0]);
    close(go[1]);   // all start at once
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << strerror(WEXITSTATUS(status));
    }
    // The last image written stays in FILE.unsaved, and the eleven that it and its forerunners
    // replaced must be points. Looking for each image shows that none is lost, and the count of 12
    // that none was stored twice.
    std::vector<Bytes> kept = {read_file(file + ".unsaved")};
    for (const std::string &p : points_in_order(file + ".bak"))
        kept.push_back(read_file(file + ".bak/" + p));
    for (int i = 0; i < SESSIONS * ROUNDS; i++)
        EXPECT_NE(std::find(kept.begin(), kept.end(), image_of(1000 + i)), kept.end()) << "image " << i << " lost";
    EXPECT_EQ(kept.size(), static_cast<size_t>(SESSIONS * ROUNDS));
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>({"megaman2.nes.bak", "megaman2.nes.unsaved"}));
}

TEST_F(ImageFile, UnsavedThatCannotBeWrittenSaysWhy)
{
    const Bytes edits = image_of(2);
    ASSERT_EQ(mkdir((file + ".unsaved").c_str(), 0755), 0);
    // The error comes from renaming a file onto a folder. It has to reach the caller unchanged, so
    // that the user can be told the real reason.
    EXPECT_EQ(keep_unsaved(file.c_str(), edits.data(), edits.size()), EISDIR);
    rmdir((file + ".unsaved").c_str());
    {
        // The limit is smaller than an image, so the write fails part of the way through. It holds
        // only inside these braces, and the half-written file must be gone as well by the check
        // after them.
        FileSizeLimit full_disk(4096);
        EXPECT_EQ(keep_unsaved(file.c_str(), edits.data(), edits.size()), EFBIG);
    }
    EXPECT_TRUE(names_in(tree.root()).empty());
}

TEST_F(ImageFile, UnsavedElsewhereGoesToTheStateFolderUnderANameOfItsOwn)
{
    const Bytes edits = image_of(2), more = image_of(3);
    struct Case {
        const char *name;
        std::string xdg;      // "": unset
        std::string folder;   // where the file must be
    };
    // Without XDG_STATE_HOME the state folder is .local/state under HOME. A relative value counts
    // as unset, as the third case shows with its file under home-2 and not under relative/state.
    const Case cases[] = {
        {"XDG_STATE_HOME", tree.path("state"), tree.path("state/brimox")},
        {"unset", "", tree.path("home-1/.local/state/brimox")},
        {"not absolute", "relative/state", tree.path("home-2/.local/state/brimox")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The third case has a home of its own, so the folder it expects cannot have been made by
        // the second. For home-1 the second mkdir fails because the folder exists, which does no
        // harm.
        const std::string home_folder = tree.path(std::string("home-") + (&c - cases == 2 ? "2" : "1"));
        mkdir(home_folder.c_str(), 0755);
        EnvVar home("HOME", home_folder.c_str());
        EnvVar xdg("XDG_STATE_HOME", c.xdg.empty() ? nullptr : c.xdg.c_str());
        const time_t start = time(nullptr);
        char first[4096] = "", second[4096] = "";
        ASSERT_EQ(keep_unsaved_elsewhere("some/where/megaman2.nes", edits.data(), edits.size(), first, sizeof first), 0);
        // The same path again, most likely within the same second, so the time stamp alone cannot
        // keep the two files apart. The later checks need both files with their own content.
        ASSERT_EQ(keep_unsaved_elsewhere("some/where/megaman2.nes", more.data(), more.size(), second, sizeof second), 0);
        EXPECT_STRNE(first, second);
        // The folder and the files in it are for their owner alone: 0700 here and 0600 for the
        // file below, compared with the special bits included.
        EXPECT_EQ(lstat_of(c.folder).st_mode & 07777, 0700u);
        const std::string name = std::string(first).substr(c.folder.size() + 1);
        EXPECT_EQ(std::string(first).substr(0, c.folder.size() + 1), c.folder + "/");
        // megaman2.nes-YYYYMMDD-HHMMSS.nes, of a second during the calls.
        ASSERT_EQ(name.size(), strlen("megaman2.nes-20261225-173012.nes")) << name;
        // Only the last part of the path goes into the name, so "some/where/" must not appear. The
        // prefix has 13 characters, and the 15 of the stamp follow it.
        EXPECT_EQ(name.substr(0, 13), "megaman2.nes-");
        bool stamp_ok = false;
        // The end of the range is read anew in each round, so a second that passed during the two
        // calls is accepted too.
        for (time_t t = start; t <= time(nullptr); t++) {
            struct tm tm;
            localtime_r(&t, &tm);
            char stamp[32];
            strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
            stamp_ok = stamp_ok || name.substr(13, 15) == stamp;
        }
        EXPECT_TRUE(stamp_ok) << name;
        EXPECT_EQ(lstat_of(first).st_mode & 07777, 0600u);
        EXPECT_TRUE(read_file(first) == edits) << "the second call replaced the first one's file";
        EXPECT_TRUE(read_file(second) == more);
    }
}

// ---- Start-up checks ------------------------------------------------------------------------

TEST_F(ImageFile, StartUpRemovesOnlyTheTemporaryFilesOfSavesWhoseProcessIsGone)
{
    ASSERT_TRUE(write_file(file, original));
    // The process number in the name decides whether a temporary file is stale, so the test needs
    // one number that no process has and one that surely runs, its own.
    const std::string dead = std::to_string(dead_pid());
    const std::string alive = std::to_string(getpid());
    const std::vector<std::string> stale = {".megaman2.nes.brimox-" + dead + "-Ab12Cd",
                                            ".megaman2.nes.unsaved.brimox-" + dead + "-zzzzzz",
                                            ".megaman2.nes.bps." + dead + ".0.tmp"};   // an earlier version's
    // The last name has four characters after the final '-' where the stale ones have six. A near
    // miss like this must stay, because it may be a file of the user's.
    const std::vector<std::string> kept = {
        ".megaman2.nes.brimox-" + alive + "-Ab12Cd",       // its process still runs
        ".megaman2.nes.brimox-copy-" + dead + "-Ab12Cd",   // a copy that outlives a crash
        ".other.nes.brimox-" + dead + "-Ab12Cd",           // another file's
        ".megaman2.nes.brimox-" + dead + "-Ab12",          // not the pattern
    };
    for (const std::string &n : stale)
        ASSERT_TRUE(write_file(tree.path(n), Bytes(10)));
    for (const std::string &n : kept)
        ASSERT_TRUE(write_file(tree.path(n), Bytes(10)));
    // The name fits the pattern to the letter, "folder" having six characters, but it is a folder.
    // The count of 3 expected below shows that it was not taken for a leftover.
    ASSERT_EQ(mkdir(tree.path(".megaman2.nes.brimox-" + dead + "-folder").c_str(), 0755), 0);

    const std::string said = output_of([&](FILE *out) { EXPECT_EQ(remove_stale_temp_files(file.c_str(), out), 3); });
    for (const std::string &n : stale) {
        EXPECT_NE(access(tree.path(n).c_str(), F_OK), 0) << n;
        EXPECT_NE(said.find("Removed " + tree.path(n) + ", left by an interrupted save.\n"), std::string::npos)
            << said;
    }
    for (const std::string &n : kept)
        EXPECT_EQ(access(tree.path(n).c_str(), F_OK), 0) << n;
}

TEST_F(ImageFile, StartUpLooksForLeftoversInTheLinkTargetsFolderToo)
{
    const std::string store = tree.path("store");
    ASSERT_EQ(mkdir(store.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(store + "/image.nes", original));
    ASSERT_EQ(symlink("store/image.nes", file.c_str()), 0);
    // Named after the target, image.nes, and not after the link, because a save through a link
    // puts its temporary file beside the file it replaces.
    const std::string leftover = store + "/.image.nes.brimox-" + std::to_string(dead_pid()) + "-Ab12Cd";
    ASSERT_TRUE(write_file(leftover, Bytes(10)));
    const std::string said = output_of([&](FILE *out) { EXPECT_EQ(remove_stale_temp_files(file.c_str(), out), 1); });
    // For the target's folder the message gives the bare name and says where it is; cutting
    // store.size() + 1 characters removes the folder and its slash.
    EXPECT_EQ(said, "Removed " + leftover.substr(store.size() + 1) + " beside the target of " + file +
                        ", left by an interrupted save.\n");
    EXPECT_NE(access(leftover.c_str(), F_OK), 0);
    EXPECT_EQ(names_in(store), std::vector<std::string>({"image.nes"}));
}

TEST_F(ImageFile, AnInterruptedWriteInPlaceIsReportedUntilASaveCompletes)
{
    load_original();
    // The marker holds the name of the copy with the earlier content. The report puts the folder
    // in front and drops the line end: "copy" and a newline in the marker become ROOT/copy in the
    // message.
    ASSERT_TRUE(write_file(tree.path(".megaman2.nes.brimox-writing"), Bytes({'c', 'o', 'p', 'y', '\n'})));
    EXPECT_EQ(output_of([&](FILE *out) { EXPECT_TRUE(report_interrupted_save(file.c_str(), out)); }),
              "The last save of " + file +
                  " was interrupted while it wrote the file in place; its earlier content is in " + tree.root() +
                  "/copy.\n");
    // A completed save replaces whatever the interrupted one left, so it must also remove the
    // marker. After that the report prints nothing and returns false.
    EXPECT_EQ(save(image_of(2)).status, SAVE_DONE);
    EXPECT_EQ(output_of([&](FILE *out) { EXPECT_FALSE(report_interrupted_save(file.c_str(), out)); }), "");
}

// ---- What saves leave, and what they take away ---------------------------------------------

// Names of up to NAME_MAX bytes are valid: no name that a save makes beside them may refuse one.
TEST_F(ImageFile, NamesOf240To255BytesSaveByRenameAndInPlace)
{
    // The lengths lie around the points where added text stops fitting. The temporary names of a
    // save are longer than the file's own, so near 255 bytes they cannot simply contain it whole.
    for (const size_t length : {240, 245, 247, 248, 251, 252, 255}) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (linked ? " bytes, a second link" : " bytes"));
            TempTree t;
            // Four characters are left for ".nes", so the name has exactly length bytes.
            file = t.path(std::string(length - 4, 'n') + ".nes");
            id = {};
            load_original();
            // The link is made after the load, which changes the link count and change time of the
            // file. The content is still the loaded one, so the save below must go through without
            // a warning.
            if (linked) {
                ASSERT_EQ(link(file.c_str(), t.path("second.nes").c_str()), 0);
            }
            const Bytes edited = image_of(2);
            const SaveResult r = save(edited);
            // NAME.bak must fit too: past 251 bytes there is no room for a restore point.
            if (length <= 251) {
                EXPECT_EQ(r.status, SAVE_DONE);
                EXPECT_EQ(points_in_order(file + ".bak").size(), 1u);
            } else {
                EXPECT_EQ(r.status, SAVE_DONE_NO_RESTORE_POINT);
                EXPECT_EQ(r.point, POINT_NAME_TOO_LONG);
            }
            EXPECT_TRUE(read_file(file) == edited);
            if (linked) {
                EXPECT_TRUE(read_file(t.path("second.nes")) == edited) << "not written in place";
            }
            for (const std::string &n : names_in(t.root())) {
                EXPECT_EQ(n.find(".brimox-"), std::string::npos) << n;
            }
        }
    }
}

TEST_F(ImageFile, AGoodSaveEndsTheCopyThatAnInterruptedWriteInPlaceLeft)
{
    load_original();
    const std::string gone = ".megaman2.nes.brimox-copy-" + std::to_string(dead_pid()) + "-Ab12Cd";
    // The parent process runs for as long as the test does and is not the one that saves, so its
    // number stands for another live editor.
    const std::string running = ".megaman2.nes.brimox-copy-" + std::to_string(getppid()) + "-Ab12Cd";
    ASSERT_TRUE(write_file(tree.path(gone), original));
    ASSERT_TRUE(write_file(tree.path(running), original));   // a write in place of an editor that runs
    // Here the marker has no line end after the name, and the report must find the name all the
    // same.
    ASSERT_TRUE(write_file(tree.path(".megaman2.nes.brimox-writing"), Bytes(gone.begin(), gone.end())));
    EXPECT_TRUE(output_of([&](FILE *out) { report_interrupted_save(file.c_str(), out); }).find(gone) !=
                std::string::npos);
    EXPECT_EQ(save(image_of(2)).status, SAVE_DONE);
    // The save takes away the marker and the copy of the dead process. The copy of the running one
    // stays, since that process may still need it to restore the file.
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>({running, "megaman2.nes", "megaman2.nes.bak"}));
    EXPECT_EQ(output_of([&](FILE *out) { report_interrupted_save(file.c_str(), out); }), "");
}

TEST_F(ImageFile, FileUnsavedGoesOnceASaveHasWrittenItsEdits)
{
    load_original();
    // Rewrites the same inode after the load, so the identity in id no longer fits and the next
    // save warns.
    ASSERT_TRUE(write_file(file, image_of(5)));   // another program rewrites FILE
    const Bytes edited = image_of(2);
    EXPECT_EQ(save(edited).status, SAVE_CHANGED_ON_DISK);
    EXPECT_TRUE(read_file(file + ".unsaved") == edited);
    EXPECT_EQ(save(edited).status, SAVE_DONE) << "told once, F5 overwrites";
    EXPECT_TRUE(read_file(file) == edited);
    EXPECT_FALSE(unsaved_exists(file.c_str())) << "FILE.unsaved stays although FILE holds its edits";
    // Kept edits of other bytes stay through a save.
    const Bytes other = image_of(6);
    // FILE.unsaved now differs from both the file and the next save. Its removal depends on equal
    // bytes: a save that dropped it regardless would lose edits that exist nowhere else.
    ASSERT_EQ(keep_unsaved(file.c_str(), other.data(), other.size()), 0);
    EXPECT_EQ(save(image_of(7)).status, SAVE_DONE);
    EXPECT_TRUE(read_file(file + ".unsaved") == other);
}

TEST_F(ImageFile, AStartFindsKeptEditsRemovesAnEqualOneAndMovesOthersIntoAPointNeverPruned)
{
    load_original();
    EXPECT_EQ(look_at_unsaved(file.c_str(), original.data(), original.size()).found, UNSAVED_NONE);
    ASSERT_EQ(keep_unsaved(file.c_str(), original.data(), original.size()), 0);
    // The call does more than look: it removes kept edits that equal the file, and the listing on
    // the next lines shows FILE.unsaved gone with no restore point made of it.
    EXPECT_EQ(look_at_unsaved(file.c_str(), original.data(), original.size()).found, UNSAVED_EQUAL);
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>({"megaman2.nes"}));

    const Bytes edits = image_of(2);
    ASSERT_EQ(keep_unsaved(file.c_str(), edits.data(), edits.size()), 0);
    struct stat st;
    ASSERT_EQ(stat((file + ".unsaved").c_str(), &st), 0);
    const KeptEdits k = look_at_unsaved(file.c_str(), original.data(), original.size());
    EXPECT_EQ(k.found, UNSAVED_DIFFERS);
    // The time reported is the file's modification time, so the user can be told when the edits
    // were kept.
    EXPECT_EQ(k.written, static_cast<long long>(st.st_mtime));
    Bytes read_back(ROM_FILE_SIZE);
    ReadWhy why;
    EXPECT_EQ(read_unsaved(file.c_str(), read_back.data(), read_back.size(), &why), READ_OK);
    EXPECT_TRUE(read_back == edits);

    std::string moved;
    ASSERT_EQ(move_unsaved_to_restore_point(file.c_str(), &moved), 0);
    EXPECT_FALSE(unsaved_exists(file.c_str()));
    const std::string bak = file + ".bak/";
    // rfind with position 0 tests for a prefix. moved is the full path, and the rest after the
    // folder is the name of the point.
    ASSERT_EQ(moved.rfind(bak, 0), 0u) << moved;
    const std::string point = moved.substr(bak.size());
    EXPECT_EQ(point.substr(point.size() - 12), "-unsaved.nes") << point;
    EXPECT_TRUE(read_file(moved) == edits);
    // After the move there is nothing left to move. ENOENT tells this apart from a move that
    // failed.
    EXPECT_EQ(move_unsaved_to_restore_point(file.c_str(), &moved), ENOENT);
    for (int i = 0; i < RESTORE_POINTS_KEPT + 5; i++) {
        // Each round starts from the original and flips another byte, so successive saves differ
        // and each adds a point. After 25 of them the ordinary points are at their limit, and the
        // moved edits make one more.
        Bytes next = original;
        next[i] ^= 0x55;
        ASSERT_EQ(save(next).status, SAVE_DONE);
    }
    const std::vector<std::string> points = points_in_order(file + ".bak");
    EXPECT_EQ(points.size(), static_cast<size_t>(RESTORE_POINTS_KEPT + 1));
    EXPECT_NE(std::find(points.begin(), points.end(), point), points.end()) << "the kept edits were pruned";
}

TEST_F(ImageFile, KeptEditsThatGiveWayToNewOnesAreNamedAndNeverPruned)
{
    load_original();
    const Bytes first = image_of(2), second = image_of(3);
    // Starts as "?" so that the empty string expected below must have been put there by the call,
    // not left over.
    std::string earlier = "?";
    ASSERT_EQ(keep_unsaved(file.c_str(), first.data(), first.size(), &earlier), 0);
    EXPECT_EQ(earlier, "") << "nothing gave way";
    ASSERT_EQ(keep_unsaved(file.c_str(), second.data(), second.size(), &earlier), 0);
    // The second call names the point that now holds the first edits, as a full path. The test
    // reads the file through it again after more saves than the limit on points.
    ASSERT_EQ(earlier.rfind(file + ".bak/", 0), 0u) << earlier;
    EXPECT_TRUE(read_file(earlier) == first);
    Bytes b = original;
    for (int i = 0; i < RESTORE_POINTS_KEPT + 5; i++) {
        b[i] ^= 0x11;
        ASSERT_EQ(save(b).status, SAVE_DONE);
    }
    EXPECT_TRUE(read_file(earlier) == first) << "20 saves pruned the earlier edits";
}

// A point's name for the moment utc in a time zone offset minutes ahead of UTC, made here by the
// C library's own means.
std::string point_name(time_t utc, int offset, const char *tail = "")
{
    // The offset is added to the time, and gmtime_r splits up the sum, so the wall clock of any
    // zone can be written without changing TZ. An offset of 600 minutes moves it ten hours ahead
    // and prints as +1000.
    const time_t wall = utc + offset * 60;
    struct tm tm;
    gmtime_r(&wall, &tm);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    char zone[16];
    // The sign is printed on its own and the digits come from the absolute value: -90 gives
    // "-0130". Divided with its sign, -30 would have an hour of 0 and lose the minus.
    snprintf(zone, sizeof zone, "%c%02d%02d", offset < 0 ? '-' : '+', abs(offset) / 60, abs(offset) % 60);
    return std::string(stamp) + zone + tail + ".nes";
}

TEST_F(ImageFile, RestorePointsAreOrderedAndPrunedByTheMomentAcrossATimeZoneChange)
{
    // Fixes the zone of the points that the save makes, whatever the machine is set to, and tzset
    // makes the C library take it up before the first name is built.
    EnvVar tz("TZ", "UTC0");
    tzset();
    load_original();
    const std::string bak = file + ".bak";
    ASSERT_EQ(mkdir(bak.c_str(), 0755), 0);
    const time_t now = time(nullptr);
    // The oldest point was made three hours ago, ten hours east: its wall clock is later than any.
    const std::string east = point_name(now - 3 * 3600, 600);
    ASSERT_TRUE(write_file(bak + "/" + east, image_of(40)));
    std::vector<std::string> later;
    // Nineteen points a minute apart, starting two hours ago. With the eastern one they reach the
    // limit of RESTORE_POINTS_KEPT exactly, so the next save has to remove one.
    for (int i = 0; i < RESTORE_POINTS_KEPT - 1; i++) {
        later.push_back(point_name(now - 2 * 3600 + 60 * i, 0));
        ASSERT_TRUE(write_file(bak + "/" + later.back(), image_of(41 + i)));
    }
    const std::string kept = point_name(now - 100 * 3600, 0, "-unsaved");   // kept edits, older than all
    ASSERT_TRUE(write_file(bak + "/" + kept, image_of(70)));

    const std::string listing = output_of([&](FILE *out) { list_restore_points(file.c_str(), out); });
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(listing.substr(at, end - at));
    ASSERT_EQ(lines.size(), static_cast<size_t>(RESTORE_POINTS_KEPT + 1));
    EXPECT_NE(lines.front().find(later.back()), std::string::npos) << lines.front();
    // Second from the end, because the kept edits of 100 hours ago are older still and take the
    // last line.
    EXPECT_NE(lines[lines.size() - 2].find(east), std::string::npos) << "newest first, by the moment: " << listing;
    EXPECT_NE(lines.back().find(kept + "  (kept edits)"), std::string::npos) << lines.back();

    ASSERT_EQ(save(image_of(2)).status, SAVE_DONE);   // the original becomes a point of now
    const std::vector<std::string> names = names_in(bak);
    EXPECT_EQ(std::find(names.begin(), names.end(), east), names.end()) << "the oldest point stayed";
    for (const std::string &n : later)
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n << " was pruned, not the oldest";
    EXPECT_NE(std::find(names.begin(), names.end(), kept), names.end()) << "the kept edits were pruned";
    // The save adds one ordinary point and prunes one, which leaves twenty, and the kept edits
    // come on top. They are the oldest of all and still stay.
    EXPECT_EQ(names.size(), static_cast<size_t>(RESTORE_POINTS_KEPT + 1));
}

// A child that holds the file (as a running editor does) until its pipe closes.
pid_t holding_child(const std::string &path, int *release)
{
    // Two pipes with opposite tasks: the child writes to ready once it has taken the hold, and go
    // keeps it alive until the caller closes *release. The caller must close that and wait for the
    // child; -1 means that it did not get ready.
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        // Without this the child's own write end would keep go open, and the read loop below would
        // not see the end when the parent closes its side.
        close(go[1]);
        hold_image_file(path.c_str());
        char c = 1;
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        while (read(go[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    char c;
    // The parent gives up its write end before it reads, so a child that dies early leads to an
    // end of file and -1 instead of a wait without end.
    close(ready[1]);
    close(go[0]);
    if (read(ready[0], &c, 1) != 1)
        return -1;
    close(ready[0]);
    *release = go[1];
    return child;
}

TEST_F(ImageFile, AFileHeldByAnotherEditorNamesItsProcessAlsoAfterItsSaves)
{
    load_original();
    EXPECT_EQ(image_file_holder(file.c_str()), 0);
    int release = -1;
    const pid_t child = holding_child(file, &release);
    ASSERT_GT(child, 0);
    EXPECT_EQ(image_file_holder(file.c_str()), child);
    // Through a link, the file it leads to.
    ASSERT_EQ(symlink("megaman2.nes", tree.path("link.nes").c_str()), 0);
    EXPECT_EQ(image_file_holder(tree.path("link.nes").c_str()), child);
    // A hold of this process is no other editor's, and a save keeps it.
    hold_image_file(file.c_str());
    close(release);
    // The child must have ended before the next question, since closing the pipe only asks it to
    // leave and its hold lasts until it does.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(image_file_holder(file.c_str()), 0);
    // Taken again now that the child is gone; the call above came while the child still held the
    // file.
    hold_image_file(file.c_str());
    // A process does not count as the holder of its own file, so the question has to be put from a
    // forked child. Its exit status is 0 when the holder it sees is its parent, this test.
    auto seen_by_another = [&]() {
        const pid_t other = fork();
        if (other == 0)
            _exit(image_file_holder(file.c_str()) == getppid() ? 0 : 1);
        int status = 0;
        waitpid(other, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_TRUE(seen_by_another()) << "another process does not see the hold";
    // A save can put a new file at the path, and a hold tied to the old one would then be worth
    // nothing. After the save another process must still be given this one as the holder.
    EXPECT_EQ(save(image_of(2)).status, SAVE_DONE);
    EXPECT_TRUE(seen_by_another()) << "the hold did not outlast the save";
    hold_image_file("");   // no hold left for the next test
}

} // namespace
