// What the file selector lists (folders and images only, named as the user gave the folder), its
// steps between folders, what an open finds wrong in an image's header, and Ctrl+O, which writes
// nothing until another image is really opened.
#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/image_list.h"
#include "editors/editors.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"
#include "tests/temp_tree.h"

namespace {

using Names = std::vector<std::string>;

// The default fill leaves no iNES mark at the start, so files made here can be listed only on
// their size and name. A failed ASSERT leaves just this helper; the calling test runs on.
void put(const std::string &path, size_t size, unsigned char fill = 0x4E)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    const std::vector<unsigned char> bytes(size, fill);
    ASSERT_EQ(fwrite(bytes.data(), 1, size, f), size);
    fclose(f);
}

TEST(ImageList, FoldersThenImagesAndNothingElse)
{
    InTempFolder folder("brimox-list");
    put("b.nes", ROM_FILE_SIZE);
    put("a.nes", ROM_FILE_SIZE);
    put("odd name.rom", ROM_FILE_SIZE);          // any name: the size tells an image
    put("small.nes", 100);
    put("notes.txt", 10);
    put("b.nes.unsaved", ROM_FILE_SIZE);         // kept edits
    put(".b.nes.brimox-123-abcdef", ROM_FILE_SIZE);   // a save's temporary file
    ASSERT_EQ(mkdir("b.nes.bak", 0755), 0);      // restore points
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(mkdir("sub/deep", 0755), 0);
    put("sub/c.nes", ROM_FILE_SIZE);
    // Made in the order b then a, listed sorted, with folders before images whatever their names.
    EXPECT_EQ(image_list(""), (Names{"../", "sub/", "a.nes", "b.nes", "odd name.rom"}));
    EXPECT_EQ(image_list("sub/"), (Names{"../", "deep/", "c.nes"}));
    // A folder that does not exist gives an empty list, without even the way up.
    EXPECT_EQ(image_list("nowhere/"), Names{});
    EXPECT_EQ(image_list("/").front(), "bin/") << "a root has no ../";
}

TEST(ImageList, FoldersStepAsTheUserGaveThem)
{
    // The empty string stands for the current folder, so sub/ steps up to it and it steps up to
    // ../. A path that ends in ../ cannot be shortened, since that would step down again, so
    // another ../ is added.
    const struct {
        const char *from, *up;
    } cases[] = {
        {"", "../"}, {"sub/", ""}, {"sub/deep/", "sub/"}, {"../", "../../"}, {"sub/../", "sub/../../"},
        {"./", "../"}, {"/", "/"}, {"/home/", "/"}, {"/home/user/", "/home/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parent_folder(c.from), c.up) << c.from;
    EXPECT_EQ(folder_of("sub/deep/x.nes"), "sub/deep/");
    EXPECT_EQ(folder_of("x.nes"), "");
}

TEST(HeaderLook, NamesWhatDiffersFromTheGamesHeader)
{
    const unsigned char game[16] = {'N', 'E', 'S', 0x1A, 16, 0, 0x10, 0};
    struct Case {
        int at;
        unsigned char value;
        std::vector<std::string> faults;
    };
    // The mapper number is the high nibble of byte 7 above the high nibble of byte 6: 0x10 in both
    // gives 0x11, which is 17, and 0x40 in byte 6 alone gives 4. An index of -1 leaves the header
    // as it is.
    const Case cases[] = {
        {-1, 0, {}},
        {0, 'n', {"no iNES mark (\"NES\" and $1A)"}},
        {3, 0x00, {"no iNES mark (\"NES\" and $1A)"}},
        {4, 8, {"8 program banks, not 16"}},
        {5, 16, {"16 character banks, not 0"}},
        {6, 0x40, {"mapper 4, not 1"}},
        {7, 0x10, {"mapper 17, not 1"}},
        {6, 0x13, {}},   // the low nibble (mirroring, battery) is the game's own business
    };
    for (const Case &c : cases) {
        unsigned char h[16];
        memcpy(h, game, sizeof h);
        if (c.at >= 0)
            h[c.at] = c.value;
        EXPECT_EQ(header_faults(h), c.faults) << "byte " << c.at;
    }
    // With the mark present, 0 program banks and mapper 0 would count as two more faults.
    const unsigned char zeros[16] = {};
    EXPECT_EQ(header_faults(zeros).size(), 1u) << "no mark: the rest is not read";
}

class OpenOther : public FreshEditor {
protected:
    InTempFolder folder{"brimox-open"};
    void SetUp() override
    {
        FreshEditor::SetUp();
        FILE *f = fopen("megaman2.nes", "wb");
        ASSERT_EQ(fwrite(doc().image(), 1, ROM_FILE_SIZE, f), static_cast<size_t>(ROM_FILE_SIZE));
        fclose(f);
        // This key changes the document, so the tests start with edits that are not in the file.
        script_key(KEY_INSERT);
        run_main_loop();
    }
    static void ctrl_o(const char *chosen)
    {
        // The answer is set before the script runs, because the selector asks for it inside
        // run_main_loop; null stands for a cancel.
        choose_file_next(chosen);
        script_key_down(KEY_LCONTROL);
        script_key(KEY_O);
        script_key_up(KEY_LCONTROL);
        script_nothing(2);
        run_main_loop();
    }
};

TEST_F(OpenOther, ACancelledOrFailedOpenWritesNothingAndKeepsTheEdits)
{
    ctrl_o(nullptr);
    EXPECT_NE(access("megaman2.nes.unsaved", F_OK), 0);
    EXPECT_TRUE(doc().differs_from_file());
    put("small.nes", 100);
    ctrl_o("small.nes");
    EXPECT_NE(access("megaman2.nes.unsaved", F_OK), 0);
    EXPECT_EQ(doc().path, "megaman2.nes");
    EXPECT_TRUE(doc().differs_from_file());
}

TEST_F(OpenOther, AnImageOfAnotherMapperOpensWithAMessageAndItsEditsAreKeptFirst)
{
    std::vector<unsigned char> other(doc().image(), doc().image() + ROM_FILE_SIZE);
    // The mapper becomes 4 while the size and the mark stay good, so the file is opened and the
    // message has one fault to name.
    other[6] = 0x40;
    FILE *f = fopen("other.nes", "wb");
    ASSERT_EQ(fwrite(other.data(), 1, other.size(), f), other.size());
    fclose(f);
    ctrl_o("other.nes");
    EXPECT_EQ(access("megaman2.nes.unsaved", F_OK), 0) << "the edits of the image left";
    EXPECT_EQ(doc().path, "other.nes");
    // The main display and two messages: Enter closes the upper one and uncovers the header's.
    EXPECT_EQ(session().mode_count, 3) << "the message of the edits kept over the header's";
    script_key(KEY_ENTER);
    script_nothing(2);
    run_main_loop();
    ASSERT_EQ(session().mode_count, 2);
    EXPECT_STREQ(top_mode(session()).mode->name, "message");
    // Fifteen characters of 8 pixels are 120 wide, so the text starts at 160 - 60 = 100.
    expect_text("mapper 4, not 1", 160 - 4 * 15, 60, 15, 48);   // centred at 160: its first line is wider than the view
    EXPECT_EQ(doc().image()[6], 0x40) << "the header is never written";
}

} // namespace
