// make_demo's command line, run in-process in a fresh folder: an existing file is refused and left
// alone unless --force is given, --help and bad arguments write nothing, "--" lets a PATH start
// with '-', SEED is parsed strictly, and nothing but PATH is ever left in the folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "rom/rom.h"
#include "tests/checks.h"
#include "tools/demo_image.h"
#include "tools/make_demo_command.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Names = std::set<std::string>;

const char own_content[] = "someone's own image\n";

Bytes image_of(unsigned seed)
{
    Bytes b(ROM_FILE_SIZE);
    make_demo_image(b.data(), seed);
    return b;
}

// Every name in the folder, hidden ones included: a left-over temporary file shows here.
Names folder_names(const char *folder)
{
    Names names;
    DIR *d = opendir(folder);
    if (!d)
        return names;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.insert(e->d_name);
    closedir(d);
    return names;
}

// A fresh, empty current folder for each test, with umask 022; removed afterwards.
class MakeDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *base = getenv("TMPDIR");
        snprintf(folder_, sizeof folder_, "%s/brimox_make_demo_XXXXXX", base && base[0] ? base : "/tmp");
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_NE(mkdtemp(folder_), nullptr);
        ASSERT_EQ(chdir(folder_), 0);
        old_mask_ = umask(022);
    }
    void TearDown() override
    {
        umask(old_mask_);
        for (const std::string &n : folder_names("."))
            if (unlink(n.c_str()) != 0)
                rmdir(n.c_str());
        EXPECT_EQ(chdir(old_), 0);
        rmdir(folder_);
    }

    // Runs make_demo with args; its stdout and stderr end up in out and err.
    int run(const std::vector<const char *> &args)
    {
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>("make_demo"));
        for (const char *a : args)
            argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);
        char *out_text = nullptr, *err_text = nullptr;
        size_t out_size = 0, err_size = 0;
        FILE *o = open_memstream(&out_text, &out_size);
        FILE *e = open_memstream(&err_text, &err_size);
        const int status = make_demo_command((int)argv.size() - 1, argv.data(), o, e);
        fclose(o);
        fclose(e);
        out.assign(out_text, out_size);
        err.assign(err_text, err_size);
        free(out_text);
        free(err_text);
        return status;
    }

    void write_own(const char *path)
    {
        FILE *f = fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        fputs(own_content, f);
        ASSERT_EQ(fclose(f), 0);
    }

    std::string out, err;

private:
    char folder_[512];
    char old_[4096];
    mode_t old_mask_ = 0;
};

// What is in the folder before the run.
enum Before { EMPTY, OWN_FILE, FOLDER };
// What PATH holds after it: nothing, the untouched own file or folder, or the image of a seed.
constexpr long NOTHING = -1, OWN = -2;

struct Case {
    const char *name;
    Before before;
    std::vector<const char *> args;
    int status;
    const char *path;   // the name checked afterwards
    long holds;         // NOTHING, OWN or a seed
    const char *err;    // what stderr must contain ("" for empty stderr)
};

const Case cases[] = {
    {"new_file", EMPTY, {"out.nes"}, 0, "out.nes", DEMO_SEED, ""},
    {"seed", EMPTY, {"out.nes", "7"}, 0, "out.nes", 7, ""},
    {"hex_seed", EMPTY, {"out.nes", "0x1F"}, 0, "out.nes", 31, ""},
    {"leading_zero_is_decimal", EMPTY, {"out.nes", "010"}, 0, "out.nes", 10, ""},
    {"largest_seed", EMPTY, {"out.nes", "4294967295"}, 0, "out.nes", 4294967295l, ""},
    {"exists_refused", OWN_FILE, {"out.nes"}, 1, "out.nes", OWN,
     "make_demo: 'out.nes' exists; use --force to replace it\n"},
    {"exists_with_seed_refused", OWN_FILE, {"out.nes", "3"}, 1, "out.nes", OWN, "exists"},
    {"force_replaces", OWN_FILE, {"--force", "out.nes", "7"}, 0, "out.nes", 7, ""},
    {"short_force_after_path", OWN_FILE, {"out.nes", "-f"}, 0, "out.nes", DEMO_SEED, ""},
    {"folder_not_replaced", FOLDER, {"--force", "out.nes"}, 1, "out.nes", OWN, "cannot write 'out.nes'"},
    {"trailing_slash", FOLDER, {"--force", "out.nes/"}, 1, "out.nes", OWN, "cannot write 'out.nes/'"},
    {"missing_folder", EMPTY, {"no/out.nes"}, 1, "no", NOTHING, "cannot write 'no/out.nes'"},
    {"help", EMPTY, {"--help"}, 0, "--help", NOTHING, ""},
    {"short_help_with_path", EMPTY, {"-h", "out.nes"}, 0, "out.nes", NOTHING, ""},
    {"unknown_option", EMPTY, {"--forse", "out.nes"}, 2, "out.nes", NOTHING, "unknown option '--forse'"},
    {"abbreviated_option", OWN_FILE, {"--forc", "out.nes"}, 2, "out.nes", OWN, "unknown option '--forc'"},
    {"unknown_in_a_cluster", EMPTY, {"-xh", "out.nes"}, 2, "out.nes", NOTHING, "unknown option '-xh'"},
    {"force_twice", OWN_FILE, {"-f", "out.nes", "-f"}, 0, "out.nes", DEMO_SEED, ""},
    {"unknown_short_option", EMPTY, {"out.nes", "-x"}, 2, "out.nes", NOTHING, "unknown option '-x'"},
    {"dashes_end_options", EMPTY, {"--", "-odd.nes"}, 0, "-odd.nes", DEMO_SEED, ""},
    {"option_name_after_dashes", EMPTY, {"--", "--help", "2"}, 0, "--help", 2, ""},
    {"no_path", EMPTY, {}, 2, "out.nes", NOTHING, "no PATH"},
    {"only_force", EMPTY, {"--force"}, 2, "--force", NOTHING, "no PATH"},
    {"empty_path", EMPTY, {""}, 2, "out.nes", NOTHING, "empty PATH"},
    {"too_many", EMPTY, {"out.nes", "1", "2"}, 2, "out.nes", NOTHING, "too many: '2'"},
    {"negative_seed", EMPTY, {"out.nes", "-1"}, 2, "out.nes", NOTHING, "unknown option '-1'"},
    {"plus_seed", EMPTY, {"out.nes", "+1"}, 2, "out.nes", NOTHING, "invalid seed '+1'"},
    {"space_seed", EMPTY, {"out.nes", " 1"}, 2, "out.nes", NOTHING, "invalid seed ' 1'"},
    {"trailing_junk_seed", EMPTY, {"out.nes", "12abc"}, 2, "out.nes", NOTHING, "invalid seed"},
    {"empty_seed", EMPTY, {"out.nes", ""}, 2, "out.nes", NOTHING, "invalid seed ''"},
    {"bare_hex_prefix", EMPTY, {"out.nes", "0x"}, 2, "out.nes", NOTHING, "invalid seed"},
    {"seed_too_large", EMPTY, {"out.nes", "4294967296"}, 2, "out.nes", NOTHING, "invalid seed"},
    {"hex_seed_too_large", EMPTY, {"out.nes", "0x100000000"}, 2, "out.nes", NOTHING, "invalid seed"},
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class MakeDemoCases : public MakeDemo, public ::testing::WithParamInterface<Case> {};

TEST_P(MakeDemoCases, Run)
{
    const Case &c = GetParam();
    struct stat before = {};
    if (c.before == OWN_FILE)
        write_own("out.nes");
    if (c.before == FOLDER) {
        ASSERT_EQ(mkdir("out.nes", 0755), 0);
    }
    if (c.before != EMPTY) {
        ASSERT_EQ(lstat("out.nes", &before), 0);
    }

    EXPECT_EQ(run(c.args), c.status) << err;
    if (c.err[0]) {
        EXPECT_NE(err.find(c.err), std::string::npos) << "stderr: " << err;
    } else {
        EXPECT_EQ(err, "");
    }
    if (c.status == 0 && c.holds == NOTHING) {   // help
        EXPECT_EQ(out.rfind("usage: make_demo ", 0), 0u) << out;
    } else {
        EXPECT_EQ(out, "");
    }

    // Nothing else was left behind: no temporary file, no file named after an option.
    Names want;
    if (c.before != EMPTY)
        want.insert("out.nes");
    if (c.holds >= 0)
        want.insert(c.path);
    EXPECT_EQ(folder_names("."), want);

    struct stat after = {};
    if (c.holds == NOTHING) {
        EXPECT_NE(lstat(c.path, &after), 0);
    } else if (c.holds == OWN) {
        ASSERT_EQ(lstat(c.path, &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (c.before == OWN_FILE)
            EXPECT_EQ(file_bytes(c.path), Bytes(own_content, own_content + strlen(own_content)));
        else
            EXPECT_TRUE(S_ISDIR(after.st_mode));
    } else {
        ASSERT_EQ(lstat(c.path, &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(after.st_mode & 07777, 0644u) << "the mode a plain create gives under umask 022";
        EXPECT_TRUE(file_bytes(c.path) == image_of((unsigned)c.holds)) << "not the image of seed " << c.holds;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MakeDemoCases, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A dangling symbolic link is a name in use too: it is neither followed nor replaced.
TEST_F(MakeDemo, DanglingLinkRefused)
{
    ASSERT_EQ(symlink("nowhere.nes", "out.nes"), 0);
    EXPECT_EQ(run({"out.nes"}), 1);
    EXPECT_EQ(folder_names("."), Names{"out.nes"});
    char target[64] = {};
    ASSERT_GT(readlink("out.nes", target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "nowhere.nes");
}

// --force replaces a symbolic link at PATH by the image; the file it pointed to stays as it was.
TEST_F(MakeDemo, ForceReplacesTheLinkNotItsTarget)
{
    write_own("target.nes");
    ASSERT_EQ(symlink("target.nes", "out.nes"), 0);
    EXPECT_EQ(run({"--force", "out.nes"}), 0) << err;
    struct stat st;
    ASSERT_EQ(lstat("out.nes", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(file_bytes("out.nes") == image_of(DEMO_SEED));
    EXPECT_EQ(file_bytes("target.nes"), Bytes(own_content, own_content + strlen(own_content)));
    EXPECT_EQ(folder_names("."), (Names{"out.nes", "target.nes"}));
}

// The installed name shows in messages and the usage line.
TEST_F(MakeDemo, NamedAfterItsProgram)
{
    char prog[] = "/usr/local/bin/brimox-make-demo", help[] = "--help", bad[] = "-q";
    char *with_help[] = {prog, help, nullptr}, *with_bad[] = {prog, bad, nullptr};
    char *out_text = nullptr, *err_text = nullptr;
    size_t out_size = 0, err_size = 0;
    FILE *o = open_memstream(&out_text, &out_size), *e = open_memstream(&err_text, &err_size);
    EXPECT_EQ(make_demo_command(2, with_help, o, e), 0);
    EXPECT_EQ(make_demo_command(2, with_bad, o, e), 2);
    fclose(o);
    fclose(e);
    EXPECT_EQ(std::string(out_text).rfind("usage: brimox-make-demo [OPTIONS] PATH [SEED]\n", 0), 0u);
    EXPECT_EQ(std::string(err_text).rfind("brimox-make-demo: unknown option '-q'", 0), 0u);
    free(out_text);
    free(err_text);
}

} // namespace
