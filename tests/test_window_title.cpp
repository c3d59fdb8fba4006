// The window title names the file, the level and the screen, and carries a star exactly while the
// image in memory differs from the file: by bytes, so an edit set back by hand leaves none.
#include <allegro.h>
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "editors/editors.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

class WindowTitle : public FreshEditor {};

std::string title_after(int k)
{
    press(k);
    return window_title();
}

TEST_F(WindowTitle, FollowsLevelScreenAndEdits)
{
    update_window_title();
    EXPECT_STREQ(window_title(), "brimox - megaman2.nes - level 0 screen 0");
    EXPECT_EQ(title_after(KEY_F2), "brimox - megaman2.nes - level 1 screen 0");
    EXPECT_EQ(title_after(KEY_PGUP), "brimox - megaman2.nes - level 1 screen 1");

    // Insert changes the image; Delete of the new entry puts every byte back.
    EXPECT_EQ(title_after(KEY_INSERT), "*brimox - megaman2.nes - level 1 screen 1");
    EXPECT_TRUE(image_differs_from_file());
}

TEST_F(WindowTitle, AnEditSetBackByHandLeavesNoStar)
{
    // A placement of another metatile, then of the one that was there.
    const unsigned char *cell = rom + level_table[0].layout_offset;   // screen 0, cell 0
    const unsigned char was = cell[0];
    cur_metatile = static_cast<unsigned char>(was ^ 1);
    script_click(10, 10, 1);
    script_nothing();   // the main loop's own pass after the click
    run_main_loop();
    ASSERT_NE(cell[0], was);
    EXPECT_EQ(std::string(window_title()).rfind("*brimox", 0), 0u) << window_title();
    cur_metatile = was;
    script_click(10, 10, 1);
    script_nothing();   // the main loop's own pass after the click
    run_main_loop();
    ASSERT_EQ(cell[0], was);
    EXPECT_STREQ(window_title(), "brimox - megaman2.nes - level 0 screen 0");
}

TEST_F(WindowTitle, SwappedColoursOfLevel12AreNoDifference)
{
    reload_level(12);
    press(KEY_PGUP);   // screen 1: the alternate colours are swapped into the image
    ASSERT_EQ(alt_colours_on, 1);
    EXPECT_FALSE(image_differs_from_file());
    EXPECT_STREQ(window_title(), "brimox - megaman2.nes - level 12 screen 1");
}

} // namespace
