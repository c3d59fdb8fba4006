// F5 as the user sees it: the message of each outcome, in one line or two, over the screen view, and
// the save of the editor's image to FILE.unsaved when the file changed on disk.
#include <allegro.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "app/app.h"
#include "app/command_line.h"
#include "files/image_file.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"
#include "tests/temp_tree.h"

namespace {

struct MessageCase {
    SaveResult result;
    const char *path;
    const char *line1, *line2;   // line2 null: one line
};

const MessageCase message_cases[] = {
    {{SAVE_DONE, POINT_KEPT}, "megaman2.nes", "Changes saved, hit ENTER.", nullptr},
    {{SAVE_DONE, POINT_NOT_NEEDED}, "megaman2.nes", "Changes saved, hit ENTER.", nullptr},
    {{SAVE_FAILED, POINT_NOT_NEEDED}, "megaman2.nes", "ERROR: unable to save.", nullptr},
    {{SAVE_DONE_NO_RESTORE_POINT, POINT_DISK_FULL}, "megaman2.nes", "Changes saved, hit ENTER.",
     "No restore point: disk full."},
    {{SAVE_DONE_NO_RESTORE_POINT, POINT_SIZE_LIMIT}, "megaman2.nes", "Changes saved, hit ENTER.",
     "No restore point: file size limit."},
    {{SAVE_DONE_NO_RESTORE_POINT, POINT_NO_PERMISSION}, "megaman2.nes", "Changes saved, hit ENTER.",
     "No restore point: no permission."},
    {{SAVE_DONE_NO_RESTORE_POINT, POINT_READ_ONLY}, "megaman2.nes", "Changes saved, hit ENTER.",
     "No restore point: read-only disk."},
    {{SAVE_DONE_NO_RESTORE_POINT, POINT_LINK}, "megaman2.nes", "Changes saved, hit ENTER.",
     "No restore point: .bak is a link."},
    {{SAVE_DONE_NO_RESTORE_POINT, POINT_NOT_A_FOLDER}, "megaman2.nes", "Changes saved, hit ENTER.",
     "No restore point: .bak is not a folder."},
    {{SAVE_DONE_NO_RESTORE_POINT, POINT_WRITE_ERROR}, "megaman2.nes", "Changes saved, hit ENTER.",
     "No restore point: write error."},
    {{SAVE_DONE_FOLDER_NOT_SYNCED, POINT_KEPT}, "megaman2.nes", "ERROR: saved, but the folder",
     "could not be synced."},
    {{SAVE_CHANGED_ON_DISK, POINT_NOT_NEEDED}, "megaman2.nes", "ERROR: file changed on disk;",
     "edits kept in megaman2.nes.unsaved."},
    {{SAVE_CHANGED_ON_DISK, POINT_NOT_NEEDED}, "roms/mm2.nes", "ERROR: file changed on disk;",
     "edits kept in roms/mm2.nes.unsaved."},
    // A path too long for the display keeps its end, the name of the file.
    {{SAVE_CHANGED_ON_DISK, POINT_NOT_NEEDED}, "/home/someone/games/hacks/megaman2-v3.nes",
     "ERROR: file changed on disk;", "edits kept in ...egaman2-v3.nes.unsaved."},
    {{SAVE_CHANGED_UNSAVED_FAILED, POINT_NOT_NEEDED}, "megaman2.nes", "ERROR: file changed on disk;",
     "unable to write megaman2.nes.unsaved."},
};

TEST(SaveMessage, EachOutcomeHasItsLinesAndNoneIsWiderThanTheDisplay)
{
    for (const MessageCase &c : message_cases) {
        SCOPED_TRACE(std::string(c.line1) + " / " + c.path);
        char lines[2][SAVE_LINE_CHARS + 1];
        const int n = save_message(c.result, c.path, lines);
        ASSERT_EQ(n, c.line2 ? 2 : 1);
        EXPECT_STREQ(lines[0], c.line1);
        if (c.line2) {
            EXPECT_STREQ(lines[1], c.line2);
        }
        for (int i = 0; i < n; i++)
            EXPECT_LE(strlen(lines[i]), 40u) << "wider than the 320-pixel display";
    }
}

TEST(SaveMessage, APathTooLongIsShortenedToFortyCharactersKeepingItsEnd)
{
    const std::string path = std::string(300, 'a') + "/the-end.nes";
    char lines[2][SAVE_LINE_CHARS + 1];
    ASSERT_EQ(save_message({SAVE_CHANGED_ON_DISK, POINT_NOT_NEEDED}, path.c_str(), lines), 2);
    EXPECT_EQ(strlen(lines[1]), 40u);
    EXPECT_EQ(strncmp(lines[1], "edits kept in ...", 17), 0) << lines[1];
    EXPECT_NE(strstr(lines[1], "/the-end.nes.unsaved."), nullptr) << lines[1];
}

// The editor on the demo image, in a folder of its own that holds megaman2.nes as start-up read it.
class SaveCommand : public FreshEditor {
protected:
    TempTree tree{"brimox-save"};
    char old_dir[4096] = {};
    void SetUp() override
    {
        FreshEditor::SetUp();
        ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
        ASSERT_EQ(chdir(tree.root().c_str()), 0);
        FILE *f = fopen(ROM_FILE_NAME, "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(rom_image, 1, ROM_FILE_SIZE, f), static_cast<size_t>(ROM_FILE_SIZE));
        fclose(f);
        std::vector<unsigned char> loaded(ROM_FILE_SIZE);
        ASSERT_EQ(read_image_file(image_path(), loaded.data(), &image_identity), READ_OK);
    }
    void TearDown() override
    {
        image_identity = FileIdentity{};
        EXPECT_EQ(chdir(old_dir), 0);
    }
    // F5's message at the centre x, line by line from y 120.
    void expect_message(int x, std::initializer_list<const char *> lines)
    {
        int y = 120;
        for (const char *line : lines) {
            expect_text(line, x - 4 * static_cast<int>(strlen(line)), y, 15, 48);
            y += 10;
        }
    }
};

TEST_F(SaveCommand, AFileChangedOnDiskShowsTwoLinesKeepsTheEditsAndTheNextF5Saves)
{
    rom[0x500] ^= 0xFF;   // an edit
    unlink(ROM_FILE_NAME);
    ASSERT_EQ(symlink("elsewhere.nes", ROM_FILE_NAME), 0);   // now a link that leads nowhere

    script_key(KEY_ENTER);
    save_rom_image();
    // The second line is wider than the screen view: both are centred on the display.
    expect_message(160, {"ERROR: file changed on disk;", "edits kept in megaman2.nes.unsaved."});
    FILE *f = fopen("megaman2.nes.unsaved", "rb");
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> kept(ROM_FILE_SIZE + 1);
    EXPECT_EQ(fread(kept.data(), 1, kept.size(), f), static_cast<size_t>(ROM_FILE_SIZE));
    fclose(f);
    EXPECT_EQ(memcmp(kept.data(), rom_image, ROM_FILE_SIZE), 0);
    char link[64] = {};
    EXPECT_GT(readlink(ROM_FILE_NAME, link, sizeof link - 1), 0) << "the link was replaced";

    // The user has been told: with the link gone, the next F5 writes the file.
    unlink(ROM_FILE_NAME);
    clear_to_color(screen, 13);
    script_key(KEY_ENTER);
    save_rom_image();
    expect_message(128, {"Changes saved, hit ENTER."});
    EXPECT_TRUE(saved_file_equals_memory());
}

TEST_F(SaveCommand, ASaveWithoutARestorePointSaysWhyOnASecondLine)
{
    ASSERT_EQ(mkdir("megaman2.nes.bak", 0555), 0);
    rom[0x500] ^= 0xFF;
    script_key(KEY_ENTER);
    save_rom_image();
    expect_message(128, {"Changes saved, hit ENTER.", "No restore point: no permission."});
    EXPECT_TRUE(saved_file_equals_memory());
}

TEST_F(SaveCommand, AnOrdinarySaveShowsTheOneLineAsBefore)
{
    rom[0x500] ^= 0xFF;
    clear_to_color(screen, 13);
    script_key(KEY_ENTER);
    save_rom_image();
    expect_message(128, {"Changes saved, hit ENTER."});
    // Nothing on the line below it.
    for (int x = 0; x < 256; x++)
        ASSERT_EQ(screen_pixel(x, 134), 13) << x;
    EXPECT_TRUE(saved_file_equals_memory());
}

} // namespace
