// What the image file's load and save do on every system brimox builds for: the check that the file
// is still the one loaded, restore points, FILE.unsaved, a read-only file refused, a hard-linked
// file written in place, and paths past Windows' MAX_PATH with names beyond ASCII. Only standard
// C++ (std::filesystem) besides the code under test, so that the same tests run on Linux and in the
// Windows build's tests under Wine (tools/test_windows.sh).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/atomic_write.h"
#include "files/image_file.h"
#include "files/output_file.h"
#include "files/read_file.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<unsigned char>;

constexpr size_t SIZE = 4096;   // the image's size in these tests: any size goes through the same code

Bytes image_of(unsigned seed)
{
    std::minstd_rand next(seed);
    Bytes b(SIZE);
    std::generate(b.begin(), b.end(), [&] { return static_cast<unsigned char>(next() >> 8); });
    return b;
}

std::string u8(const stdfs::path &p)
{
    return p.u8string();
}

void write_bytes(const stdfs::path &p, const Bytes &b)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    ASSERT_TRUE(out.good()) << u8(p);
}

// The file's bytes, read by the system's own means (not by the code under test); {'?'} when it
// cannot be read.
Bytes bytes_of(const stdfs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return Bytes{'?'};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same through brimox's reader, for paths longer than the system's own means take.
Bytes read_back(const std::string &path)
{
    Bytes b;
    std::string error;
    return read_whole_file(path.c_str(), b, 1 << 20, error) ? b : Bytes{'?'};
}

// The lines of a text file, without their "\n" (Windows: "\r\n").
std::vector<std::string> lines_of(const stdfs::path &p)
{
    std::vector<std::string> lines;
    std::ifstream in(p, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> names_in(const stdfs::path &dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const stdfs::directory_entry &e : stdfs::directory_iterator(dir, ec))
        names.push_back(u8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Removes what is at name in dir, a folder with everything in it, through brimox's own calls: the
// system's own means stop at Windows' MAX_PATH.
void remove_tree_at(int dir, const char *name)
{
    FileInfo st;
    if (fs_stat_at(dir, name, false, &st) != 0)
        return;
    if (st.kind != FILE_FOLDER) {
        fs_unlink_at(dir, name);
        return;
    }
    Fd folder(fs_open_folder_at(dir, name, false));
    std::vector<std::string> names;
    if (folder >= 0)
        each_entry(folder, [&](const char *n) {
            if (strcmp(n, ".") != 0 && strcmp(n, "..") != 0)
                names.push_back(n);
        });
    for (const std::string &n : names)
        remove_tree_at(folder, n.c_str());
    folder.reset();   // Windows removes an open folder only once it is closed
    fs_rmdir_at(dir, name);
}

// A folder of the test's own in the system's temporary folder, removed with all in it (read-only
// files too) when the test ends.
class Scratch {
public:
    Scratch()
    {
        static int count = 0;
        const long long now = std::chrono::steady_clock::now().time_since_epoch().count();
        root_ = stdfs::temp_directory_path() / ("brimox-portable-" + std::to_string(fs_own_pid()) + "-" +
                                                std::to_string(now) + "-" + std::to_string(++count));
        stdfs::create_directories(root_);
    }
    ~Scratch()
    {
        std::error_code ec;
        for (auto i = stdfs::recursive_directory_iterator(root_, ec); i != stdfs::recursive_directory_iterator();
             i.increment(ec))
            stdfs::permissions(i->path(), stdfs::perms::owner_write, stdfs::perm_options::add, ec);
        remove_tree_at(FS_CWD, u8(root_).c_str());
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    const stdfs::path &root() const { return root_; }

private:
    stdfs::path root_;
};

// An image file in a scratch folder, loaded as start-up loads it.
class PortableImage : public ::testing::Test {
protected:
    Scratch scratch;
    stdfs::path file = scratch.root() / "megaman2.nes";
    FileIdentity id = {};
    Bytes original = image_of(1);

    void load(const stdfs::path &at)
    {
        file = at;
        id = {};
        write_bytes(file, original);
        Bytes dest(SIZE);
        ASSERT_EQ(read_image_bytes(u8(file).c_str(), dest.data(), SIZE, &id), READ_OK);
        ASSERT_EQ(dest, original);
    }
    void load() { load(file); }
    SaveResult save(const Bytes &b) { return save_image_bytes(u8(file).c_str(), b.data(), SIZE, &id); }
    stdfs::path beside(const char *suffix) const { return stdfs::u8path(u8(file) + suffix); }
    // The restore points in save order: YYYYMMDD-HHMMSS+HHMM.nes, then -2, -3 and on within a second.
    std::vector<std::string> points() const
    {
        std::vector<std::string> names = names_in(beside(".bak"));
        auto key = [](const std::string &n) {
            return std::make_pair(n.substr(0, 15), n.size() > 24 && n[20] == '-' ? atol(n.c_str() + 21) : 1L);
        };
        std::sort(names.begin(), names.end(), [&](const std::string &a, const std::string &b) { return key(a) < key(b); });
        return names;
    }
};

// ---- The file is still the one loaded -------------------------------------------------------

struct Change {
    const char *name;
    void (*make)(const stdfs::path &file);
    SaveStatus want;
};

const Change changes[] = {
    {"nothing: save after save", [](const stdfs::path &) {}, SAVE_DONE},
    {"replaced by another file",
     [](const stdfs::path &f) {
         const stdfs::path other = f.parent_path() / "other.nes";
         write_bytes(other, image_of(7));
         stdfs::rename(other, f);
     },
     SAVE_CHANGED_ON_DISK},
    {"written in place, same size", [](const stdfs::path &f) { write_bytes(f, image_of(7)); }, SAVE_CHANGED_ON_DISK},
    {"removed", [](const stdfs::path &f) { stdfs::remove(f); }, SAVE_CHANGED_ON_DISK},
};

TEST_F(PortableImage, AFileChangedBehindTheEditorsBackIsLeftAloneOnceAndItsEditsKeptBeside)
{
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        Scratch own;
        load(own.root() / "megaman2.nes");
        // The first save takes the identity of the file it wrote: the next one must know it again.
        ASSERT_EQ(save(image_of(2)).status, SAVE_DONE);
        c.make(file);
        const Bytes before = bytes_of(file);
        EXPECT_EQ(save(image_of(3)).status, c.want);
        if (c.want == SAVE_DONE) {
            EXPECT_EQ(bytes_of(file), image_of(3));
            EXPECT_FALSE(stdfs::exists(beside(".unsaved")));
            continue;
        }
        EXPECT_EQ(bytes_of(file), before) << "the changed file is not written";
        EXPECT_EQ(bytes_of(beside(".unsaved")), image_of(3));
        EXPECT_TRUE(unsaved_exists(u8(file).c_str()));
        // Said once: the next save overwrites.
        EXPECT_EQ(save(image_of(4)).status, SAVE_DONE);
        EXPECT_EQ(bytes_of(file), image_of(4));
        EXPECT_EQ(save(image_of(5)).status, SAVE_DONE) << "and knows its own file again";
    }
}

// ---- Restore points -------------------------------------------------------------------------

TEST_F(PortableImage, EachSaveKeepsTheFileItReplacedAndTheNewestTwentyStay)
{
    load();
    std::vector<Bytes> versions = {original};
    for (int i = 1; i <= RESTORE_POINTS_KEPT + 2; i++) {
        Bytes next = versions.back();
        next[100 + i] ^= 0xFF;
        ASSERT_EQ(save(next).status, SAVE_DONE) << "save " << i;
        versions.push_back(next);
    }
    // The same bytes again: the file replaced is new, a point; once more: the newest point holds it.
    for (int again = 0; again < 2; again++)
        ASSERT_EQ(save(versions.back()).status, SAVE_DONE) << "the same bytes again";
    const std::vector<std::string> kept = points();
    ASSERT_EQ(kept.size(), static_cast<size_t>(RESTORE_POINTS_KEPT));
    // Save k replaced version k - 1: the oldest three points went.
    for (size_t i = 0; i < kept.size(); i++) {
        EXPECT_EQ(bytes_of(beside(".bak") / stdfs::u8path(kept[i])), versions[i + 3]) << kept[i];
        EXPECT_TRUE(kept[i].size() >= 19 && kept[i][8] == '-' && kept[i].substr(kept[i].size() - 4) == ".nes")
            << kept[i];
    }

    const stdfs::path listing = scratch.root() / "listing.txt";
    FILE *out = fopen(u8(listing).c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(list_restore_points(u8(file).c_str(), out), 0);
    fclose(out);
    const std::vector<std::string> lines = lines_of(listing);
    ASSERT_EQ(lines.size(), static_cast<size_t>(RESTORE_POINTS_KEPT));
    // Newest first: it holds the file's bytes; the oldest lacks the nineteen edits after it.
    const std::string bak = u8(file) + ".bak" + FS_SEPARATOR;
    EXPECT_TRUE(ends_with(lines.front(), "  differs in      0 bytes  " + bak + kept.back())) << lines.front();
    EXPECT_TRUE(ends_with(lines.back(), "  differs in     19 bytes  " + bak + kept.front())) << lines.back();
}

// ---- FILE.unsaved ---------------------------------------------------------------------------

TEST_F(PortableImage, UnsavedEditsOfOtherBytesPushTheEarlierOnesIntoARestorePoint)
{
    load();
    const std::string path = u8(file);
    EXPECT_FALSE(unsaved_exists(path.c_str()));
    ASSERT_EQ(keep_unsaved(path.c_str(), image_of(2).data(), SIZE), 0);
    EXPECT_TRUE(unsaved_exists(path.c_str()));
    EXPECT_EQ(bytes_of(beside(".unsaved")), image_of(2));
    EXPECT_FALSE(stdfs::exists(beside(".bak")));
    ASSERT_EQ(keep_unsaved(path.c_str(), image_of(3).data(), SIZE), 0);
    ASSERT_EQ(keep_unsaved(path.c_str(), image_of(3).data(), SIZE), 0) << "the same bytes: nothing to keep";
    EXPECT_EQ(bytes_of(beside(".unsaved")), image_of(3));
    const std::vector<std::string> kept = points();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(bytes_of(beside(".bak") / stdfs::u8path(kept[0])), image_of(2));
    EXPECT_EQ(bytes_of(file), original) << "FILE itself is not touched";
    EXPECT_EQ(names_in(scratch.root()),
              (std::vector<std::string>{"megaman2.nes", "megaman2.nes.bak", "megaman2.nes.unsaved"}));

    stdfs::remove(beside(".unsaved"));
    stdfs::create_directory(beside(".unsaved"));
    EXPECT_EQ(keep_unsaved(path.c_str(), image_of(4).data(), SIZE), EISDIR);
    EXPECT_FALSE(unsaved_exists(path.c_str()));
}

// Sets an environment variable for the test's lifetime (putenv: the one call both systems have).
class Environment {
public:
    Environment(const char *name, const std::string &value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        old_ = old ? old : "";
        set(name_ + "=" + value);
    }
    ~Environment() { set(name_ + "=" + (had_ ? old_ : "")); }
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

private:
    void set(const std::string &text)
    {
        static char store[4][4096];
        static int next = 0;
        char *slot = store[next++ % 4];
        snprintf(slot, sizeof store[0], "%s", text.c_str());
        putenv(slot);
    }
    std::string name_, old_;
    bool had_;
};

TEST_F(PortableImage, EditsThatCannotStayBesideTheImageGoToTheStateFolder)
{
    const std::string state = u8(scratch.root() / "state");
    Environment linux_state("XDG_STATE_HOME", state), windows_state("LOCALAPPDATA", state);
    char written[4096] = "";
    const Bytes edits = image_of(2);
    ASSERT_EQ(keep_unsaved_elsewhere(u8(file).c_str(), edits.data(), SIZE, written, sizeof written), 0);
    const stdfs::path kept = stdfs::u8path(written);
    EXPECT_EQ(kept.parent_path(), stdfs::u8path(state) / "brimox");
    const std::string name = u8(kept.filename());
    EXPECT_EQ(name.rfind("megaman2.nes-", 0), 0u) << name;
    EXPECT_EQ(name.size(), strlen("megaman2.nes-YYYYMMDD-HHMMSS.nes")) << name;
    EXPECT_EQ(bytes_of(kept), edits);
}

// ---- Start-up --------------------------------------------------------------------------------

// The id of a process that has ended: tests/platform_child.cpp, started and waited for.
long ended_pid(const stdfs::path &scratch)
{
    std::string program = "./" BRIMOX_CHILD_PROGRAM, out = u8(scratch / "child.out");
    char *argv[] = {&program[0], &out[0], nullptr};
    ChildProcess child = {0, nullptr};
    if (start_program(argv, &child) != 0)
        return 0;
    const long id = child.id;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!program_exited(&child))
        if (std::chrono::steady_clock::now() > until)
            return 0;
    return id;
}

TEST_F(PortableImage, StartUpRemovesTheTemporaryFilesOfSavesWhoseProcessEnded)
{
    load();
    const long gone = ended_pid(scratch.root());
    ASSERT_GT(gone, 0);
    const std::string stale = ".megaman2.nes.brimox-" + std::to_string(gone) + "-Ab12Cd",
                      running = ".megaman2.nes.brimox-" + std::to_string(fs_own_pid()) + "-Ab12Cd";
    write_bytes(scratch.root() / stale, image_of(2));
    write_bytes(scratch.root() / running, image_of(2));
    stdfs::remove(scratch.root() / "child.out");
    const stdfs::path said = scratch.root() / "said.txt";
    FILE *out = fopen(u8(said).c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(remove_stale_temp_files(u8(file).c_str(), out), 1);
    fclose(out);
    EXPECT_EQ(lines_of(said), std::vector<std::string>{"Removed " + u8(scratch.root()) + FS_SEPARATOR + stale +
                                                       ", left by an interrupted save."});
    stdfs::remove(said);
    EXPECT_EQ(names_in(scratch.root()), (std::vector<std::string>{running, "megaman2.nes"}));
}

// ---- The one writer's policies --------------------------------------------------------------

enum Before { FREE, A_FILE, A_FOLDER };

struct PolicyCase {
    ReplacePolicy replace;
    Before before;
    int err;
    const char *after;   // what is at the name afterwards: "new", "old" bytes, or the "folder"
};

const PolicyCase policy_cases[] = {
    {REPLACE_TARGET, FREE, 0, "new"},         {REPLACE_TARGET, A_FILE, 0, "new"},
    {REPLACE_TARGET, A_FOLDER, EISDIR, "folder"}, {REPLACE_NAME, A_FILE, 0, "new"},
    {REPLACE_NAME, A_FOLDER, EISDIR, "folder"},   {REPLACE_NOTHING, FREE, 0, "new"},
    {REPLACE_NOTHING, A_FILE, EEXIST, "old"},     {REPLACE_NOTHING, A_FOLDER, EEXIST, "folder"},
};

TEST(WriteAtomicEverywhere, EachPolicyWithAFileAFolderOrNothingAtTheNameAndNoTemporaryFileStays)
{
    const Bytes old_bytes = image_of(1), new_bytes = image_of(2);
    for (const PolicyCase &c : policy_cases) {
        SCOPED_TRACE("policy " + std::to_string(c.replace) + ", before " + std::to_string(c.before));
        Scratch s;
        const stdfs::path name = s.root() / "out.bin";
        if (c.before == A_FILE)
            write_bytes(name, old_bytes);
        if (c.before == A_FOLDER)
            stdfs::create_directory(name);
        const WriteResult r = write_atomic_path(u8(name).c_str(), new_bytes.data(), SIZE, {c.replace, 0644, false});
        EXPECT_EQ(r.err, c.err) << strerror(r.err);
        const std::string after = c.after;
        if (after == "folder")
            EXPECT_TRUE(stdfs::is_directory(name));
        else
            EXPECT_EQ(bytes_of(name), after == "new" ? new_bytes : old_bytes);
        EXPECT_EQ(names_in(s.root()), std::vector<std::string>{"out.bin"});
    }
}

// ---- Refused, and written in place ----------------------------------------------------------

TEST_F(PortableImage, AReadOnlyFileIsRefusedAndNothingChanges)
{
    load();
    stdfs::permissions(file, stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write,
                       stdfs::perm_options::remove);
    const SaveResult r = save(image_of(2));
    EXPECT_EQ(r.status, SAVE_FAILED);
    EXPECT_EQ(r.err, EACCES);
    EXPECT_EQ(bytes_of(file), original);
    EXPECT_EQ(names_in(scratch.root()), std::vector<std::string>{"megaman2.nes"}) << "no point, no temporary file";
}

TEST_F(PortableImage, AHardLinkedFileIsWrittenInPlaceSoBothNamesHoldTheNewBytes)
{
    load();
    const stdfs::path other = scratch.root() / "second name.nes";
    stdfs::create_hard_link(file, other);
    const Bytes edited = image_of(2);
    ASSERT_EQ(save(edited).status, SAVE_DONE);
    EXPECT_EQ(bytes_of(file), edited);
    EXPECT_EQ(bytes_of(other), edited);
    FileInfo st;
    ASSERT_EQ(fs_stat_at(FS_CWD, u8(file).c_str(), false, &st), 0);
    EXPECT_EQ(st.nlink, 2u) << "the same file under both names still";
    ASSERT_EQ(points().size(), 1u);
    EXPECT_EQ(bytes_of(beside(".bak") / stdfs::u8path(points()[0])), original);
    EXPECT_EQ(names_in(scratch.root()),
              (std::vector<std::string>{"megaman2.nes", "megaman2.nes.bak", "second name.nes"}))
        << "no copy and no marker stay";
    EXPECT_EQ(save(image_of(3)).status, SAVE_DONE) << "the identity after a write in place";

    // The same through the one writer, without a restore point: behind a copy that goes afterwards.
    const Bytes shorter(100, 'x');
    const WriteResult w = write_atomic_path(u8(other).c_str(), shorter.data(), shorter.size(), {REPLACE_TARGET, 0666, true});
    EXPECT_EQ(w.err, 0);
    EXPECT_TRUE(w.in_place);
    EXPECT_EQ(bytes_of(file), shorter) << "the old tail cut off";
    EXPECT_EQ(names_in(scratch.root()),
              (std::vector<std::string>{"megaman2.nes", "megaman2.nes.bak", "second name.nes"}));
}

// ---- Long paths, names beyond ASCII ---------------------------------------------------------

TEST_F(PortableImage, PathsPastMaxPathWithNamesBeyondAsciiLoadSaveAndKeepPoints)
{
    // A folder whose name the system's ANSI calls could not spell, then folders until the path is
    // past Windows' 260 characters; every folder made by brimox's own make_folder.
    const std::string first = u8(scratch.root()) + FS_SEPARATOR + "ロックマン Größe";
    std::string folder = first;
    std::string error;
    ASSERT_TRUE(make_folder(folder.c_str(), error)) << error;
    while (folder.size() < 400) {
        folder += FS_SEPARATOR + std::string(60, 'd');
        ASSERT_TRUE(make_folder(folder.c_str(), error)) << error;
    }
    EXPECT_EQ(names_in(scratch.root()), std::vector<std::string>{"ロックマン Größe"}) << "the name as UTF-16 on Windows";

    const std::string path = folder + FS_SEPARATOR + "ステージ Ä.nes";
    ASSERT_TRUE(write_output_file(path.c_str(), original.data(), SIZE, error)) << error;
    Bytes dest(SIZE);
    ASSERT_EQ(read_image_bytes(path.c_str(), dest.data(), SIZE, &id), READ_OK);
    EXPECT_EQ(dest, original);
    const Bytes edited = image_of(2);
    ASSERT_EQ(save_image_bytes(path.c_str(), edited.data(), SIZE, &id).status, SAVE_DONE);
    EXPECT_EQ(read_back(path), edited);
    ASSERT_EQ(keep_unsaved(path.c_str(), image_of(3).data(), SIZE), 0);
    EXPECT_EQ(read_back(path + ".unsaved"), image_of(3));
    // The one restore point, named in the listing under the long path.
    const std::string listing = u8(scratch.root() / "listing.txt");
    FILE *out = fopen(listing.c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(list_restore_points(path.c_str(), out), 0);
    fclose(out);
    const std::vector<std::string> lines = lines_of(stdfs::u8path(listing));
    ASSERT_EQ(lines.size(), 1u);
    const size_t at = lines[0].find(path + ".bak" + FS_SEPARATOR);
    ASSERT_NE(at, std::string::npos) << lines[0];
    EXPECT_EQ(read_back(lines[0].substr(at)), original);
}

// ---- Between processes ----------------------------------------------------------------------

// platform_child with args, started; its id, or 0.
ChildProcess start_child(std::vector<std::string> args)
{
    args.insert(args.begin(), "./" BRIMOX_CHILD_PROGRAM);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    ChildProcess child = {0, nullptr};
    if (start_program(argv.data(), &child) != 0)
        child.id = 0;
    return child;
}

// Polls done() for up to 10 s, with pauses: Wine's server has other processes to answer.
template <typename Done>
bool within_10_s(Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(BetweenProcesses, AHeldFileNamesItsProcessAndTheLockOfAFolderWaitsForItsHolder)
{
    Scratch scratch;
    const std::string dir = u8(scratch.root());
    write_bytes(scratch.root() / "megaman2.nes", image_of(1));
    Fd folder(open_folder(FS_CWD, dir.c_str(), dir.size()));
    ASSERT_GE(folder, 0);
    EXPECT_EQ(fs_holder(folder, "megaman2.nes"), 0);
    ChildProcess holder = start_child({"--hold", dir, "megaman2.nes", "1500"});
    ASSERT_GT(holder.id, 0);
    EXPECT_TRUE(within_10_s([&] { return fs_holder(folder, "megaman2.nes") == holder.id; }))
        << "the hold of another process is not seen";
    EXPECT_EQ(fs_holder(folder, "other.nes"), 0);
    EXPECT_TRUE(within_10_s([&] { return program_exited(&holder) == 1; }));
    EXPECT_EQ(fs_holder(folder, "megaman2.nes"), 0) << "the hold outlived its process";

    ChildProcess locker = start_child({"--lock", dir, "1000"});
    ASSERT_GT(locker.id, 0);
    ASSERT_TRUE(within_10_s([&] { return stdfs::exists(scratch.root() / "locked"); }));
    errno = 0;
    EXPECT_EQ(fs_lock_folder(folder, 50), -1) << "the lock was taken while another process held it";
    EXPECT_EQ(errno, EAGAIN);
    const int lock = fs_lock_folder(folder, 10000);
    EXPECT_GE(lock, 0) << "the lock was not let go";
    fs_unlock_folder(lock);
    EXPECT_TRUE(within_10_s([&] { return program_exited(&locker) == 1; }));
}

} // namespace
