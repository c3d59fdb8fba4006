// Test-play: which emulator F6 chooses, the splitting of its command, and the start of a small
// script as the emulator: the file it gets is the image, what a save writes, private, in $TMPDIR, and gone
// once the script has exited; without an emulator the message over the screen view.
#include <allegro.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/test_play.h"
#include "editors/editors.h"
#include "render/render.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/test_files_helpers.h"

namespace {

std::vector<std::string> words_of(const EmulatorCommand &cmd)
{
    std::vector<std::string> words;
    for (int i = 0; i < cmd.words; i++)
        words.push_back(cmd.argv[i]);
    EXPECT_EQ(cmd.argv[cmd.words], nullptr);
    return words;
}

std::string read_file(const std::string &path)
{
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    return bytes;
}

void write_file(const std::string &path, const std::string &text, mode_t mode)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Reaps until every started emulator has exited (10 s at the most).
bool wait_all_reaped()
{
    for (int i = 0; i < 2000 && test_plays_running() > 0; i++) {
        reap_test_plays();
        if (test_plays_running() == 0)
            break;
        const struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return test_plays_running() == 0;
}

// A temporary folder as $TMPDIR, with an "emulator" script that copies its last argument (the
// image) to the file named by its first and notes the image's path and mode beside the copy.
class TestPlay : public FreshEditor {
protected:
    char dir_[64] = "/tmp/brimox-play-test-XXXXXX";
    std::string script_, copy_;
    std::string old_tmpdir_;
    bool had_tmpdir_ = false;

    void SetUp() override
    {
        FreshEditor::SetUp();
        ASSERT_NE(mkdtemp(dir_), nullptr);
        script_ = std::string(dir_) + "/emulator";
        copy_ = std::string(dir_) + "/copy.nes";
        write_file(script_,
                   "#!/bin/sh\n"
                   "cp \"$2\" \"$1\" && printf %s \"$2\" > \"$1.path\" && stat -c %a \"$2\" > \"$1.mode\"\n"
                   "readlink /proc/self/fd/0 > \"$1.stdin\"\n",
                   0755);
        if (const char *t = getenv("TMPDIR")) {
            had_tmpdir_ = true;
            old_tmpdir_ = t;
        }
        setenv("TMPDIR", dir_, 1);
    }
    void TearDown() override
    {
        session().emulator = nullptr;
        wait_all_reaped();
        if (had_tmpdir_)
            setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        const std::string command = std::string("rm -rf '") + dir_ + "'";
        if (system(command.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir_;
    }
    std::string emulator_command() const { return "'" + script_ + "' '" + copy_ + "'"; }
};

TEST(EmulatorCommand, SplitsOnBlanksWithOptionalQuotes)
{
    struct Case {
        const char *text;
        int ok;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"fceux", 1, {"fceux"}},
        {"  fceux   --fullscreen 0 ", 1, {"fceux", "--fullscreen", "0"}},
        {"\"/opt/my emu/run\" -x", 1, {"/opt/my emu/run", "-x"}},
        {"'a b'c \"d'e\"", 1, {"a bc", "d'e"}},
        {"emu ''", 1, {"emu", ""}},
        {"", 0, {}},
        {"   ", 0, {}},
        {"emu 'unclosed", 0, {}},
    };
    for (const Case &c : cases) {
        EmulatorCommand cmd;
        EXPECT_EQ(split_command(c.text, &cmd), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(words_of(cmd), c.words) << c.text;
        }
    }
    std::string many;
    for (int i = 0; i < EMULATOR_MAX_WORDS; i++)
        many += "w ";
    EmulatorCommand cmd;
    EXPECT_EQ(split_command(many.c_str(), &cmd), 1);
    EXPECT_EQ(cmd.words, EMULATOR_MAX_WORDS);
    EXPECT_EQ(split_command((many + "w").c_str(), &cmd), 0) << "one word too many";
    EXPECT_EQ(split_command(std::string(2000, 'x').c_str(), &cmd), 0) << "too long";
}

TEST(EmulatorChoice, OptionThenVariableThenPathThenGamesFolder)
{
    char dir[] = "/tmp/brimox-choice-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string bin = std::string(dir) + "/bin", games = std::string(dir) + "/games",
                      plain = std::string(dir) + "/plain", empty = std::string(dir) + "/empty";
    for (const std::string &d : {bin, games, plain, empty})
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    write_file(bin + "/fceux", "#!/bin/sh\n", 0755);
    write_file(games + "/fceux", "#!/bin/sh\n", 0755);
    write_file(plain + "/fceux", "not a program\n", 0644);   // not executable: passed over
    ASSERT_EQ(mkdir((empty + "/fceux").c_str(), 0755), 0);   // a folder: passed over
    const std::string path_with = empty + ":" + plain + ":" + bin;

    struct Case {
        const char *option, *env;
        std::string path, games;
        int found;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"emu -a", "other", path_with, games, 1, {"emu", "-a"}},
        {nullptr, "other --b", path_with, games, 1, {"other", "--b"}},
        {"  ", "other", path_with, games, 1, {"other"}},   // a blank option is not given
        {nullptr, "", path_with, games, 1, {bin + "/fceux"}},
        {nullptr, nullptr, path_with, games, 1, {bin + "/fceux"}},
        {nullptr, nullptr, empty + ":" + plain, games, 1, {games + "/fceux"}},
        {nullptr, nullptr, "", games, 1, {games + "/fceux"}},
        {nullptr, nullptr, empty, empty, 0, {}},
        {"emu 'unclosed", "other", path_with, games, 0, {}},   // a broken option is not passed over
    };
    for (const Case &c : cases) {
        EmulatorCommand cmd;
        const std::string what = std::string(c.option ? c.option : "(none)") + " / " + (c.env ? c.env : "(none)") +
                                 " / " + c.path;
        EXPECT_EQ(choose_emulator(c.option, c.env, c.path.c_str(), c.games.c_str(), &cmd), c.found) << what;
        if (c.found) {
            EXPECT_EQ(words_of(cmd), c.words) << what;
        }
    }
    EmulatorCommand cmd;
    EXPECT_EQ(choose_emulator(nullptr, nullptr, nullptr, nullptr, &cmd), 0);
    const std::string command = std::string("rm -rf '") + dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
}

TEST_F(TestPlay, ScriptGetsAPrivateCopyThatIsRemovedWhenItExits)
{
    std::vector<unsigned char> bytes(ROM_FILE_SIZE);
    for (int i = 0; i < ROM_FILE_SIZE; i++)
        bytes[i] = static_cast<unsigned char>(i * 7 + (i >> 9));
    EmulatorCommand cmd;
    ASSERT_TRUE(split_command(emulator_command().c_str(), &cmd));
    int why = -1;
    const int pid = start_test_play(&cmd, bytes.data(), &why);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(why, 0);
    EXPECT_EQ(cmd.argv[cmd.words], nullptr) << "the command is left as it was split";
    ASSERT_EQ(test_plays_running(), 1);
    const std::string file = test_play_file(0);
    EXPECT_EQ(file.rfind(std::string(dir_) + "/brimox-play-", 0), 0u) << file;
    EXPECT_EQ(file.size(), strlen(dir_) + strlen("/brimox-play-XXXXXX.nes")) << file;
    EXPECT_EQ(file.substr(file.size() - 4), ".nes");

    ASSERT_TRUE(wait_all_reaped());
    EXPECT_TRUE(read_file(copy_) == std::string(bytes.begin(), bytes.end())) << "the copy differs";
    EXPECT_EQ(read_file(copy_ + ".path"), file) << "the image path is the last argument";
    EXPECT_EQ(read_file(copy_ + ".mode"), "600\n");
    EXPECT_EQ(read_file(copy_ + ".stdin"), "/dev/null\n") << "the emulator reads the editor's terminal";
    EXPECT_FALSE(exists(file)) << "the temporary file outlived its emulator";
}

TEST_F(TestPlay, UnstartableEmulatorLeavesNoFile)
{
    EmulatorCommand cmd;
    ASSERT_TRUE(split_command((std::string(dir_) + "/no-such-emulator").c_str(), &cmd));
    std::vector<unsigned char> bytes(ROM_FILE_SIZE, 0x5A);
    int why = 0;
    EXPECT_EQ(start_test_play(&cmd, bytes.data(), &why), -1);
    EXPECT_EQ(why, 2);
    EXPECT_EQ(test_plays_running(), 0);
    const std::string listing = std::string("ls -A '") + dir_ + "' | grep -c brimox-play > /dev/null";
    EXPECT_NE(system(listing.c_str()), 0) << "a temporary file was left";

    setenv("TMPDIR", (std::string(dir_) + "/missing").c_str(), 1);
    ASSERT_TRUE(split_command(emulator_command().c_str(), &cmd));
    EXPECT_EQ(start_test_play(&cmd, bytes.data(), &why), -1);
    EXPECT_EQ(why, 1) << "the file cannot be written";
    EXPECT_FALSE(exists(copy_)) << "the emulator was started without its file";
}

// F6 on level 12's screen 1, where the working palette holds the alternate colours and the palette
// editor's entry 9 edits the alternate set: the emulator gets the image, what F5 would write, with
// the level's own colours in their place. One press starts one emulator however long F6 is held,
// and editing goes on meanwhile.
TEST_F(TestPlay, F6StartsTheEmulatorOnWhatASaveWrites)
{
    reload_level(12);
    const uint32_t own = level_table[12].palette_offset + 9;
    const std::vector<unsigned char> own_before = copy_of(doc().rom() + own, 3);
    press(KEY_PGUP);
    ASSERT_EQ(view().cur_screen, 1);
    ASSERT_EQ(view().alt_colours_on, 1);
    press(KEY_F9);
    script_click(20, 36, 2);    // pick colour 0x05
    script_click(20, 116, 1);   // entry 9
    script_key(KEY_ENTER);
    run_main_loop();
    ASSERT_EQ(doc().byte(LEVEL12_ALT_COLOURS), 0x05);
    const std::vector<unsigned char> expected = image_copy();
    ASSERT_EQ(copy_of(expected.data() + ROM_HEADER_SIZE + own, 3), own_before);

    const std::string command = emulator_command();
    session().emulator = command.c_str();
    script_key_down(KEY_F6);
    script_nothing(5);
    script_key_up(KEY_F6);
    run_main_loop();
    EXPECT_EQ(test_plays_running(), 1);
    press(KEY_DOWN);
    EXPECT_EQ(view().cursor_cell, 1) << "the editor goes on after F6";
    ASSERT_TRUE(wait_all_reaped());
    EXPECT_TRUE(read_file(copy_) == std::string(expected.begin(), expected.end()))
        << "the emulator got other bytes than a save writes (" << read_file(copy_).size() << " bytes)";
}

// The PATH and games folder of a test's own, put back at its end: the machine's fceux is never
// found.
struct SearchIn {
    SearchIn(const std::string &p, const std::string &g) : path("PATH", p.c_str()), games("BRIMOX_GAMES_DIR", g.c_str())
    {
    }
    EnvVar path, games;
};

// A "fceux" of the test's own in folder, which copies the image it is given to copy.
void write_fceux(const std::string &folder, const std::string &copy)
{
    write_file(folder + "/fceux", "#!/bin/sh\n/bin/cp \"$1\" '" + copy + "'\n", 0755);
}

TEST_F(TestPlay, F6WithoutAnEmulatorSaysHowToGetOne)
{
    SearchIn search(dir_, dir_);   // no fceux there
    test_play(session(), {0});
    EXPECT_EQ(test_plays_running(), 0);
    const char *lines[] = {"No emulator: apt install fceux,", "or --emulator CMD"};
    for (int i = 0; i < 2; i++)
        expect_text(lines[i], 128 - 4 * static_cast<int>(strlen(lines[i])), 120 + 8 * i, 15, 48);
    press(KEY_RIGHT);   // the next redraw takes the message away
    EXPECT_NE(screen_pixel(128, 124), 48);
    EXPECT_EQ(view().cursor_cell, 8);
}

// The emulator asked for does not start: the message names it, and fceux on the PATH plays instead.
TEST_F(TestPlay, F6NamesTheCommandThatFailedAndFallsBackOnFceux)
{
    const std::string command = std::string(dir_) + "/no-such-emulator --fullscreen";
    session().emulator = command.c_str();
    SearchIn search(dir_, dir_);
    test_play(session(), {0});   // no fceux anywhere yet
    EXPECT_EQ(test_plays_running(), 0);
    const char *first = "Cannot start 'no-such-emulator'";
    expect_text(first, 128 - 4 * static_cast<int>(strlen(first)), 120, 15, 48);
    const char *failed = "apt install fceux, or --emulator";
    expect_text(failed, 128 - 4 * static_cast<int>(strlen(failed)), 128, 15, 48);
    write_fceux(dir_, copy_);
    test_play(session(), {0});
    EXPECT_EQ(test_plays_running(), 1);
    ASSERT_TRUE(wait_all_reaped());
    EXPECT_TRUE(read_file(copy_) == std::string(doc().image(), doc().image() + ROM_FILE_SIZE));
    const char *second = "so fceux plays it";
    expect_text(second, 128 - 4 * static_cast<int>(strlen(second)), 128, 15, 48);
}

// With neither --emulator nor BRIMOX_EMULATOR, F6 plays the fceux of $BRIMOX_GAMES_DIR, the
// folder searched after the PATH in place of the system's.
TEST_F(TestPlay, F6FindsFceuxInTheGamesFolderNamed)
{
    const std::string games = std::string(dir_) + "/games", bin = std::string(dir_) + "/bin";
    ASSERT_EQ(mkdir(games.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    write_fceux(games, copy_);
    SearchIn search(bin, games);
    test_play(session(), {0});
    ASSERT_EQ(test_plays_running(), 1);
    ASSERT_TRUE(wait_all_reaped());
    EXPECT_TRUE(read_file(copy_) == std::string(doc().image(), doc().image() + ROM_FILE_SIZE));
}

} // namespace
