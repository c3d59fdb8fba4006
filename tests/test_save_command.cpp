// F5 as the user sees it: the message of each outcome, in one line or up to three, over the screen
// view until Enter, which puts back what was under it; the save of the image to FILE.unsaved when
// the file changed on disk; FILE.bps beside the file when a clean image is given, and the text form
// in the dump folder when one is given.
#include <allegro.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/save_message.h"
#include "files/image_file.h"
#include "formats/patch.h"
#include "rom/level.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"
#include "tests/temp_tree.h"
#include "text/text.h"

namespace {

struct MessageCase {
    SaveResult result;
    const char *path;
    std::vector<const char *> lines;
};

const char SAVED[] = "Changes saved, hit ENTER.";
const char CHANGED[] = "ERROR: file changed on disk;";
const char OVERWRITE[] = "F5 again overwrites; Enter goes on.";

const MessageCase message_cases[] = {
    {{SAVE_DONE, POINT_KEPT}, "megaman2.nes", {SAVED}},
    {{SAVE_DONE, POINT_NOT_NEEDED}, "megaman2.nes", {SAVED}},
    // A failure names the file and gives the system's reason.
    {{SAVE_FAILED, POINT_NOT_NEEDED, EACCES}, "megaman2.nes",
     {"ERROR: unable to save.", "megaman2.nes: Permission denied."}},
    {{SAVE_FAILED, POINT_NOT_NEEDED, ENOSPC}, "/home/someone/games/hacks/megaman2-v3.nes",
     {"ERROR: unable to save.", "...man2-v3.nes: No space left on device."}},
    {{SAVE_DONE_NO_RESTORE_POINT, POINT_DISK_FULL}, "megaman2.nes", {SAVED, "No restore point: disk full."}},
    {{SAVE_DONE_NO_RESTORE_POINT, POINT_SIZE_LIMIT}, "megaman2.nes", {SAVED, "No restore point: file size limit."}},
    {{SAVE_DONE_NO_RESTORE_POINT, POINT_NO_PERMISSION}, "megaman2.nes", {SAVED, "No restore point: no permission."}},
    {{SAVE_DONE_NO_RESTORE_POINT, POINT_READ_ONLY}, "megaman2.nes", {SAVED, "No restore point: read-only disk."}},
    {{SAVE_DONE_NO_RESTORE_POINT, POINT_LINK}, "megaman2.nes", {SAVED, "No restore point: .bak is a link."}},
    {{SAVE_DONE_NO_RESTORE_POINT, POINT_NOT_A_FOLDER}, "megaman2.nes",
     {SAVED, "No restore point: .bak is not a folder."}},
    {{SAVE_DONE_NO_RESTORE_POINT, POINT_WRITE_ERROR}, "megaman2.nes", {SAVED, "No restore point: write error."}},
    {{SAVE_DONE_FOLDER_NOT_SYNCED, POINT_KEPT}, "megaman2.nes",
     {"ERROR: saved, but the folder", "could not be synced."}},
    // The file changed on disk: where the edits went, and that a second F5 overwrites.
    {{SAVE_CHANGED_ON_DISK, POINT_NOT_NEEDED}, "megaman2.nes",
     {CHANGED, "edits kept in megaman2.nes.unsaved.", OVERWRITE}},
    {{SAVE_CHANGED_ON_DISK, POINT_NOT_NEEDED}, "roms/mm2.nes", {CHANGED, "edits kept in roms/mm2.nes.unsaved.", OVERWRITE}},
    // A path too long for the display keeps its end, the name of the file.
    {{SAVE_CHANGED_ON_DISK, POINT_NOT_NEEDED}, "/home/someone/games/hacks/megaman2-v3.nes",
     {CHANGED, "edits kept in ...egaman2-v3.nes.unsaved.", OVERWRITE}},
    {{SAVE_CHANGED_UNSAVED_FAILED, POINT_NOT_NEEDED, EISDIR}, "megaman2.nes",
     {CHANGED, "unable to write megaman2.nes.unsaved:", "Is a directory.", OVERWRITE}},
};

TEST(SaveMessage, EachOutcomeHasItsLinesAndNoneIsWiderThanTheDisplay)
{
    for (const MessageCase &c : message_cases) {
        SCOPED_TRACE(std::string(c.lines[0]) + " / " + c.path);
        char lines[SAVE_LINES][SAVE_LINE_CHARS + 1];
        const int n = save_message(c.result, c.path, lines);
        ASSERT_EQ(n, static_cast<int>(c.lines.size()));
        for (int i = 0; i < n; i++) {
            EXPECT_STREQ(lines[i], c.lines[i]);
            EXPECT_LE(strlen(lines[i]), 40u) << "wider than the 320-pixel display";
        }
    }
}

TEST(SaveMessage, APathTooLongIsShortenedToFortyCharactersKeepingItsEnd)
{
    const std::string path = std::string(300, 'a') + "/the-end.nes";
    char lines[SAVE_LINES][SAVE_LINE_CHARS + 1];
    ASSERT_EQ(save_message({SAVE_CHANGED_ON_DISK, POINT_NOT_NEEDED}, path.c_str(), lines), 3);
    EXPECT_EQ(strlen(lines[1]), 40u);
    EXPECT_EQ(strncmp(lines[1], "edits kept in ...", 17), 0) << lines[1];
    EXPECT_NE(strstr(lines[1], "/the-end.nes.unsaved."), nullptr) << lines[1];
}

// The editor on the demo image, in a folder of its own that holds megaman2.nes as start-up read it.
class SaveCommand : public FreshEditor {
protected:
    InTempFolder folder{"brimox-save"};
    void SetUp() override
    {
        FreshEditor::SetUp();
        put_image_file(ROM_FILE_NAME);
    }
    // The image written to path and read back from it as start-up reads it: the document's file.
    void put_image_file(const char *path)
    {
        FILE *f = fopen(path, "wb");
        ASSERT_NE(f, nullptr) << path;
        ASSERT_EQ(fwrite(doc().image(), 1, ROM_FILE_SIZE, f), static_cast<size_t>(ROM_FILE_SIZE));
        fclose(f);
        doc().path = path;
        std::vector<unsigned char> loaded(ROM_FILE_SIZE);
        ASSERT_EQ(read_image_bytes(path, loaded.data(), ROM_FILE_SIZE, &doc().identity), READ_OK);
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

// One edit, as a step of its own: a metatile of level 0's screen 0 for another of its strip: an edit that brimox check finds
// nothing in.
void edit_a_byte()
{
    Step step(doc(), edit_place(session()));
    step.write(0x500, static_cast<unsigned char>(doc().byte(0x500) ^ 0x01));
}

// The file at path was replaced by another program since it was read.
void replace_file(const char *path)
{
    unlink(path);
    FILE *f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    fputs("another program's file", f);
    fclose(f);
}

TEST_F(SaveCommand, AFileChangedOnDiskShowsTwoLinesKeepsTheEditsAndTheNextF5Saves)
{
    edit_a_byte();
    unlink(ROM_FILE_NAME);
    ASSERT_EQ(symlink("elsewhere.nes", ROM_FILE_NAME), 0);   // now a link that leads nowhere

    press(KEY_F5);
    // The second line is wider than the screen view: both are centred on the display.
    expect_message(160, {"ERROR: file changed on disk;", "edits kept in megaman2.nes.unsaved."});
    EXPECT_EQ(file_bytes("megaman2.nes.unsaved"), image_copy());
    char link[64] = {};
    EXPECT_GT(readlink(ROM_FILE_NAME, link, sizeof link - 1), 0) << "the link was replaced";
    EXPECT_TRUE(doc().differs_from_file()) << "the file does not hold the edits";
    press(KEY_ENTER);
    EXPECT_EQ(session().mode_count, 1);

    // The user has been told: with the link gone, the next F5 writes the file.
    unlink(ROM_FILE_NAME);
    press(KEY_F5);
    expect_message(128, {"Changes saved, hit ENTER."});
    EXPECT_TRUE(saved_file_equals_memory());
    EXPECT_FALSE(doc().differs_from_file());
    press(KEY_ENTER);
}

TEST_F(SaveCommand, AMessageWiderThanTheViewLeavesNothingBehindAfterEnter)
{
    // A path of 18 characters: the message's second line fills the display's width.
    const char *path = "megaman2-hack2.nes";
    ASSERT_GE(strlen(path), 18u);
    put_image_file(path);
    edit_a_byte();
    replace_file(path);
    press(KEY_PGUP);
    press(KEY_PGDN);   // the display as the user sees it, drawn by the loop
    const std::vector<unsigned char> right_before = [] {
        std::vector<unsigned char> a;
        for (int y = 0; y < DISPLAY_HEIGHT; y++)
            a.insert(a.end(), screen->line[y] + 256, screen->line[y] + DISPLAY_WIDTH);
        return a;
    }();
    auto right_column = [&](int x, int y) { return right_before[64 * y + x]; };

    press(KEY_F5);
    expect_message(160, {"ERROR: file changed on disk;", "edits kept in ...man2-hack2.nes.unsaved."});
    ASSERT_FALSE(area_matches(screen, 256, 0, 64, DISPLAY_HEIGHT, right_column)) << "the message missed the strip";
    press(KEY_ENTER);
    EXPECT_TRUE(area_matches(screen, 256, 0, 64, DISPLAY_HEIGHT, right_column)) << "after Enter";
    press(KEY_PGDN);   // a redraw of the view on screen 0
    EXPECT_TRUE(area_matches(screen, 256, 0, 64, DISPLAY_HEIGHT, right_column)) << "after Page Down";
}

TEST_F(SaveCommand, ASaveWithoutARestorePointSaysWhyOnASecondLine)
{
    ASSERT_EQ(mkdir("megaman2.nes.bak", 0555), 0);
    edit_a_byte();
    press(KEY_F5);
    expect_message(128, {"Changes saved, hit ENTER.", "No restore point: no permission."});
    EXPECT_TRUE(saved_file_equals_memory());
}

TEST_F(SaveCommand, AnOrdinarySaveShowsTheOneLineAsBefore)
{
    edit_a_byte();
    clear_to_color(screen, 13);
    press(KEY_F5);
    expect_message(128, {"Changes saved, hit ENTER."});
    // Nothing on the line below it.
    for (int x = 0; x < 256; x++)
        ASSERT_EQ(screen_pixel(x, 134), 13) << x;
    EXPECT_TRUE(saved_file_equals_memory());
    EXPECT_NE(top_mode(session()).mode, &main_mode) << "the message waits for Enter";
    press(KEY_ENTER);
    EXPECT_EQ(top_mode(session()).mode, &main_mode);
}

// With a clean image, every save also writes FILE.bps: the patch from the clean image to the file.
TEST_F(SaveCommand, WithACleanImageASaveAlsoWritesThePatch)
{
    session().clean_image = image_copy();
    edit_a_byte();
    press(KEY_F5);
    expect_message(128, {"Changes saved, hit ENTER."});
    ASSERT_TRUE(saved_file_equals_memory());
    const std::vector<unsigned char> patch = file_bytes("megaman2.nes.bps");
    std::vector<unsigned char> applied;
    std::string error;
    ASSERT_TRUE(patch_apply(patch.data(), patch.size(), session().clean_image.data(), session().clean_image.size(),
                            applied, error))
        << error;
    EXPECT_EQ(applied, image_copy());
}

TEST_F(SaveCommand, APatchThatCannotBeWrittenIsReportedWhileTheSaveSucceeds)
{
    session().clean_image = image_copy();
    ASSERT_EQ(mkdir("megaman2.nes.bps", 0755), 0);   // a folder in the way
    edit_a_byte();
    press(KEY_F5);
    // The line of the patch is the display's width: the lines are centred on the display.
    expect_message(160, {"Changes saved, hit ENTER.", "ERROR: unable to write megaman2.nes.bps:", "Is a directory."});
    EXPECT_TRUE(saved_file_equals_memory());
    EXPECT_FALSE(doc().differs_from_file());
}

// With a dump folder, every save also writes the text form of the image saved there.
TEST_F(SaveCommand, WithADumpFolderASaveAlsoWritesTheTextForm)
{
    session().dump_dir = "hack";
    edit_a_byte();
    press(KEY_F5);
    expect_message(128, {"Changes saved, hit ENTER."});
    std::vector<TextFile> files;
    std::string error;
    ASSERT_TRUE(read_dump("hack", files, error)) << error;
    std::vector<std::string> texts;
    dump_texts(doc(), texts);
    for (int f = 0; f < TEXT_FILE_COUNT; f++)
        EXPECT_EQ(files[f].text, texts[f]) << text_file_name(f);
}

TEST_F(SaveCommand, ADumpThatCannotBeWrittenIsReportedWhileTheSaveSucceeds)
{
    session().dump_dir = "hack";
    replace_file("hack");   // a file in the way of the folder
    edit_a_byte();
    press(KEY_F5);
    expect_message(128, {"Changes saved, hit ENTER.", "ERROR: unable to dump to hack."});
    EXPECT_TRUE(saved_file_equals_memory());
}

// A save that brings findings of brimox check that the image as loaded did not have says how many,
// and which command lists them; findings the image came with are not new, nor are those undone.
TEST_F(SaveCommand, ASaveThatBringsFindingsSaysHowManyAndWhereToSeeThem)
{
    // The image as loaded already holds a colour 0x0D: no new warning of it.
    rom_for_test()[level_table[0].palette_offset + 1] = BLACKER_THAN_BLACK;
    const uint32_t cells = level_table[0].layout_offset;
    {
        Step step(doc(), edit_place(session()));
        step.write(cells, 0xF0);       // past level 0's strip, 00-8F
        step.write(cells + 1, 0xF1);
    }
    {
        Step step(doc(), edit_place(session()));
        step.write(cells + 2, 0xF2);   // then undone
    }
    EditPlace place;
    EXPECT_EQ(undo_step(doc(), 0, &place), 1);
    press(KEY_F5);
    expect_message(160, {"Changes saved, hit ENTER.", "2 new warnings: brimox check ...man2.nes"});
    press(KEY_ENTER);

    // Once saved, the save's own findings stay new against the image as loaded.
    edit_a_byte();
    press(KEY_F5);
    expect_message(160, {"Changes saved, hit ENTER.", "2 new warnings: brimox check ...man2.nes"});
    press(KEY_ENTER);
    {
        Step step(doc(), edit_place(session()));
        step.write(cells, 0x01);
        step.write(cells + 1, 0x01);
    }
    press(KEY_F5);
    expect_message(128, {"Changes saved, hit ENTER."});
}

} // namespace
