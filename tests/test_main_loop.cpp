// The main loop's order and waits: the first held key wins, Escape always quits, a command waits for
// its key's release, and the level keys stop at the ends.
#include <allegro.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

class MainLoop : public FreshEditor {};

TEST_F(MainLoop, EscapeQuitsAtOnceEvenWithOtherKeysHeld)
{
    key[KEY_ESC] = 1;
    key[KEY_F2] = 1;
    EXPECT_EQ(main_loop_step(), 1);
    EXPECT_EQ(cur_level, 0);
    EXPECT_EQ(poll_count(), 0);   // no wait
}

TEST_F(MainLoop, NothingHeldReturnsZeroAfterOnePoll)
{
    script_nothing();
    EXPECT_EQ(main_loop_step(), 0);
    EXPECT_EQ(poll_count(), 1);
}

TEST_F(MainLoop, FirstHeldKeyInTheOrderWins)
{
    key[KEY_F2] = 1;     // order 3
    key[KEY_PGUP] = 1;   // order 4
    script_key_up(KEY_PGUP);
    script_key_up(KEY_F2);
    EXPECT_EQ(main_loop_step(), 0);
    EXPECT_EQ(cur_level, 1);
    EXPECT_EQ(cur_screen, 0);   // Page Up was not acted on
    EXPECT_EQ(script_left(), 0);
}

TEST_F(MainLoop, ACommandWaitsForItsKeyAndActsOncePerPress)
{
    // F2 held over many passes of the wait, with Escape pressed meanwhile: one level step only, and
    // Escape is seen only once F2 is up.
    key[KEY_F2] = 1;
    script_nothing(5);
    script_key_down(KEY_ESC);
    script_nothing(5);
    script_key_up(KEY_F2);
    EXPECT_EQ(main_loop_step(), 0);
    EXPECT_EQ(cur_level, 1);
    EXPECT_EQ(poll_count(), 12);
    EXPECT_EQ(main_loop_step(), 1);
}

TEST_F(MainLoop, LevelKeysStopAtTheEndsButStillWait)
{
    key[KEY_F1] = 1;
    script_nothing(2);
    script_key_up(KEY_F1);
    main_loop_step();
    EXPECT_EQ(cur_level, 0);
    EXPECT_EQ(poll_count(), 3);

    for (int i = 0; i < 13; i++) {
        script_key(KEY_F2);
        run_main_loop();
    }
    EXPECT_EQ(cur_level, 13);
    key[KEY_F2] = 1;
    script_nothing(2);
    script_key_up(KEY_F2);
    main_loop_step();
    EXPECT_EQ(cur_level, 13);
    EXPECT_EQ(script_left(), 0);

    script_key(KEY_F1);
    run_main_loop();
    EXPECT_EQ(cur_level, 12);
}

TEST_F(MainLoop, AWaitWithoutItsReleaseFailsLoudly)
{
    key[KEY_F2] = 1;
    EXPECT_THROW(main_loop_step(), ScriptExhausted);
}

TEST_F(MainLoop, MouseRunsBeforeTheKeyInTheSamePass)
{
    // A left click on the screen view places the metatile and waits for the button; the held
    // Page Up then still runs in the same pass.
    mouse_x = 40;
    mouse_y = 8;
    mouse_b = 1;
    key[KEY_PGUP] = 1;
    script_buttons(0);
    script_key_up(KEY_PGUP);
    const unsigned char placed = cur_metatile;
    main_loop_step();
    EXPECT_EQ(rom[level_table[0].layout_offset + 8], placed);
    EXPECT_EQ(cur_screen, 1);
    EXPECT_EQ(script_left(), 0);
}

} // namespace
