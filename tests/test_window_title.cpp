// The window title names the file, the level and the screen, and carries a star exactly while the
// image differs from the file (by bytes, so an edit set back by hand leaves none); it names the mode
// open with how to leave it, always shows the picked metatile and the strip's page, in the main
// display the counts of objects and the cursor's cell, and over the screen view the cell under the pointer, its metatile
// and the object there, over the strip the metatile there and its uses.
#include <allegro.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "app/app.h"
#include "editors/editors.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"
#include "tests/temp_tree.h"

namespace {

class WindowTitle : public FreshEditor {
protected:
    void SetUp() override
    {
        FreshEditor::SetUp();
        pointer_now(300, 200);   // off the screen view: no pointer part
    }
};

std::string title_after(int k)
{
    press(k);
    return window_title();
}

// The title's first part, the one that a pointer off the screen view leaves alone.
std::string where(bool star, int level, int screen)
{
    char text[128];
    snprintf(text, sizeof text, "%sbrimox - megaman2.nes - level %d screen %d", star ? "*" : "", level, screen);
    return text;
}

// The picked metatile and the strip's page (page / pages), as the title shows them last.
std::string pick(int metatile, int page, int pages)
{
    char text[64];
    snprintf(text, sizeof text, " - metatile $%02x, strip page %d/%d", metatile, page, pages);
    return text;
}

// The main display's counts of objects, from the image's own lists: the screen's entries in both,
// then the entries used in each (the demo packs them, so every type but 0xFF is one); then the
// cursor's cell and its metatile.
std::string main_parts(int level, int screen, int cursor = 0)
{
    const int offset = level >= 8 ? static_cast<int>(level_table[level - 8].screen_count) : 0;
    const unsigned char *lists = doc().rom() + level_table[bank_row(level)].tiles_offset;
    int here = 0, used[2] = {0, 0};
    const struct {
        int at, capacity;
    } list[2] = {{0x1600, 256}, {0x1A00, 64}};
    for (int l = 0; l < 2; l++)
        for (int i = 0; i < list[l].capacity; i++) {
            here += lists[list[l].at + i] == screen + offset;
            used[l] += lists[list[l].at + 3 * list[l].capacity + i] != 0xFF;
        }
    char text[96];
    snprintf(text, sizeof text, " - objects %d here, %d/256, %d/64 - cursor %d,%d $%02x", here, used[0], used[1],
             cursor >> 3, cursor & 7, doc().byte(level_table[level].layout_offset + 64 * screen + cursor));
    return text;
}

TEST_F(WindowTitle, FollowsLevelScreenAndEdits)
{
    update_window_title(session());
    EXPECT_EQ(window_title(), where(false, 0, 0) + pick(0, 1, 36) + main_parts(0, 0));
    EXPECT_EQ(title_after(KEY_F2), where(false, 1, 0) + pick(0, 1, 36) + main_parts(1, 0));
    EXPECT_EQ(title_after(KEY_PGUP), where(false, 1, 1) + pick(0, 1, 36) + main_parts(1, 1));

    // Insert changes the image, and the counts.
    const std::string before = main_parts(1, 1);
    const std::string title = title_after(KEY_INSERT);
    EXPECT_EQ(title, where(true, 1, 1) + pick(0, 1, 36) + main_parts(1, 1));
    EXPECT_NE(main_parts(1, 1), before);
    EXPECT_TRUE(doc().differs_from_file());
}

TEST_F(WindowTitle, AnEditSetBackByHandLeavesNoStar)
{
    // A placement of another metatile, then of the one that was there.
    const uint32_t cell = level_table[0].layout_offset;   // screen 0, cell 0
    const unsigned char was = doc().byte(cell);
    view().cur_metatile = static_cast<unsigned char>(was ^ 1);
    script_click(10, 10, 1);
    script_move(300, 200);
    run_main_loop();
    ASSERT_NE(doc().byte(cell), was);
    EXPECT_EQ(std::string(window_title()).rfind("*brimox", 0), 0u) << window_title();
    view().cur_metatile = was;
    script_click(10, 10, 1);
    script_move(300, 200);
    run_main_loop();
    ASSERT_EQ(doc().byte(cell), was);
    EXPECT_EQ(window_title(), where(false, 0, 0) + pick(was, 1, 36) + main_parts(0, 0));
}

TEST_F(WindowTitle, SwappedColoursOfLevel12AreNoDifference)
{
    reload_level(12);
    const std::vector<unsigned char> before = image_copy();
    press(KEY_PGUP);   // screen 1: the alternate colours are swapped into the working palette
    ASSERT_EQ(view().alt_colours_on, 1);
    expect_image(before);
    EXPECT_FALSE(doc().differs_from_file());
    EXPECT_EQ(window_title(), where(false, 12, 1) + pick(0xC0, 1, 16) + main_parts(12, 1));
}

TEST_F(WindowTitle, NamesTheModeAndHowToLeaveIt)
{
    const struct {
        int key;
        const char *mode;
    } modes[] = {
        {KEY_F9, "palette editor (Enter: back)"},
        {KEY_A, "metatile attributes (Enter: back)"},
        {KEY_F10, "picture attributes (Enter: back)"},
        {KEY_F11, "picture attributes (Enter: back)"},
        {KEY_F12, "layout map (Enter: back)"},
        {KEY_H, "key help (any key: back)"},
        {KEY_F5, "message (Enter: go on)"},
    };
    InTempFolder folder("title");   // F5 writes the image
    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        EXPECT_EQ(title_after(m.key), where(false, 0, 0) + " - " + m.mode + pick(0, 1, 36));
        press(KEY_ENTER);
        EXPECT_EQ(session().mode_count, 1);
        EXPECT_EQ(window_title(), where(false, 0, 0) + pick(0, 1, 36) + main_parts(0, 0));
    }
}

TEST_F(WindowTitle, ShowsThePickAndThePageAsTheyChange)
{
    script_click(300, 1 + 33 * 2 + 5, BUTTON_RIGHT);   // strip slot 2
    script_move(300, 200);
    run_main_loop();
    const std::string c = main_parts(0, 0);
    EXPECT_EQ(window_title(), where(false, 0, 0) + pick(2, 1, 36) + c);
    EXPECT_EQ(title_after(KEY_TAB), where(false, 0, 0) + pick(2, 2, 36) + c);
    EXPECT_EQ(title_after(KEY_TAB), where(false, 0, 0) + pick(2, 3, 36) + c);
    EXPECT_EQ(title_after(KEY_TILDE), where(false, 0, 0) + pick(2, 2, 36) + c);
}

// Cells of the level's screens holding metatile m, counted from the image.
int cells_of_level(int level, int m)
{
    int cells = 0;
    for (uint32_t i = 0; i < 64 * level_table[level].screen_count; i++)
        cells += doc().byte(level_table[level].layout_offset + i) == m;
    return cells;
}

TEST_F(WindowTitle, OverTheStripNamesTheMetatileAndItsUses)
{
    press(KEY_TAB);   // the second page: metatiles 4-7
    for (int slot = 0; slot < 4; slot++) {
        SCOPED_TRACE(slot);
        script_move(300, 1 + 33 * slot + 10);
        run_main_loop();
        const int m = 4 + slot, cells = cells_of_level(0, m);
        char text[64];
        snprintf(text, sizeof text, " - strip $%02x, used in %d cell%s of the level", m, cells, cells == 1 ? "" : "s");
        EXPECT_EQ(window_title(), where(false, 0, 0) + pick(0, 2, 36) + main_parts(0, 0) + text);
    }
}

TEST_F(WindowTitle, OverTheScreenViewNamesTheCellItsMetatileAndTheObjectThere)
{
    const uint32_t layout = level_table[0].layout_offset;
    const int cell = 8 * 3 + 4;   // column 3, row 4
    char text[64];
    script_move(3 * 32 + 9, 4 * 32 + 20);
    run_main_loop();
    snprintf(text, sizeof text, " - cell 3,4 $%02x", doc().byte(layout + cell));
    EXPECT_EQ(window_title(), where(false, 0, 0) + pick(0, 1, 36) + main_parts(0, 0) + text);

    // Over an object's square: its type too, as a right click there would find it.
    ASSERT_GT(view().list256.on_screen, 0);
    const ObjectSlot &o = view().list256.slots[0];
    script_move(o.x, o.y);
    run_main_loop();
    const int c = 8 * (o.x >> 5) + (o.y >> 5);
    snprintf(text, sizeof text, " - cell %d,%d $%02x, object $%02x", c >> 3, c & 7, doc().byte(layout + c), o.type);
    EXPECT_EQ(window_title(), where(false, 0, 0) + pick(0, 1, 36) + main_parts(0, 0) + text);

    // Off the screen view the pointer's part goes.
    script_move(270, 100);
    run_main_loop();
    EXPECT_EQ(window_title(), where(false, 0, 0) + pick(0, 1, 36) + main_parts(0, 0));
}

// The cursor's cell, where Ctrl+V pastes, with its metatile: moved by the arrows and by a right
// click, named beside the cell under the pointer.
TEST_F(WindowTitle, NamesTheCursorsCellBesideTheOneUnderThePointer)
{
    press(KEY_DOWN);
    press(KEY_RIGHT);
    EXPECT_EQ(window_title(), where(false, 0, 0) + pick(0, 1, 36) + main_parts(0, 0, 9));
    script_click(3 * 32 + 5, 4 * 32 + 5, BUTTON_RIGHT);   // a pick moves the cursor to cell 3,4
    script_move(200, 20);
    script_nothing();
    run_main_loop();
    const int picked = doc().byte(level_table[0].layout_offset + 8 * 3 + 4);
    const int under = doc().byte(level_table[0].layout_offset + 8 * 6 + 0);
    char pointer[32];
    snprintf(pointer, sizeof pointer, " - cell 6,0 $%02x", under);
    const std::string title = window_title();
    EXPECT_EQ(title.substr(0, title.find(" - cell")), where(false, 0, 0) + pick(picked, 1, 36) + main_parts(0, 0, 28));
    EXPECT_EQ(title.substr(title.find(" - cell"), strlen(pointer)), pointer);
}

} // namespace
