// The window title names the file, the level and the screen, and carries a star exactly while the
// image differs from the file: by bytes, so an edit set back by hand leaves none.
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
    update_window_title(session());
    EXPECT_STREQ(window_title(), "brimox - megaman2.nes - level 0 screen 0");
    EXPECT_EQ(title_after(KEY_F2), "brimox - megaman2.nes - level 1 screen 0");
    EXPECT_EQ(title_after(KEY_PGUP), "brimox - megaman2.nes - level 1 screen 1");

    // Insert changes the image.
    EXPECT_EQ(title_after(KEY_INSERT), "*brimox - megaman2.nes - level 1 screen 1");
    EXPECT_TRUE(doc().differs_from_file());
}

TEST_F(WindowTitle, AnEditSetBackByHandLeavesNoStar)
{
    // A placement of another metatile, then of the one that was there.
    const uint32_t cell = level_table[0].layout_offset;   // screen 0, cell 0
    const unsigned char was = doc().byte(cell);
    view().cur_metatile = static_cast<unsigned char>(was ^ 1);
    script_click(10, 10, 1);
    script_nothing();   // the loop's own pass after the click
    run_main_loop();
    ASSERT_NE(doc().byte(cell), was);
    EXPECT_EQ(std::string(window_title()).rfind("*brimox", 0), 0u) << window_title();
    view().cur_metatile = was;
    script_click(10, 10, 1);
    script_nothing();
    run_main_loop();
    ASSERT_EQ(doc().byte(cell), was);
    EXPECT_STREQ(window_title(), "brimox - megaman2.nes - level 0 screen 0");
}

TEST_F(WindowTitle, SwappedColoursOfLevel12AreNoDifference)
{
    reload_level(12);
    const std::vector<unsigned char> before = image_copy();
    press(KEY_PGUP);   // screen 1: the alternate colours are swapped into the working palette
    ASSERT_EQ(view().alt_colours_on, 1);
    expect_image(before);
    EXPECT_FALSE(doc().differs_from_file());
    EXPECT_STREQ(window_title(), "brimox - megaman2.nes - level 12 screen 1");
}

} // namespace
