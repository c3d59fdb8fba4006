// The loop's order and holds: the first key down wins, Escape always quits, a command holds the loop
// until its key is up, a press let go before the next pass still counts once, the level keys stop
// at the ends, and the mouse comes before the keys in a pass.
#include <allegro.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/palette_editor.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

class MainLoop : public FreshEditor {};

TEST_F(MainLoop, EscapeQuitsAtOnceEvenWithOtherKeysHeld)
{
    key_now(KEY_ESC, true);
    key_now(KEY_F2, true);
    EXPECT_EQ(main_loop_step(), 1);
    EXPECT_EQ(view().cur_level, 0);
}

TEST_F(MainLoop, FirstKeyDownInTheOrderWins)
{
    key_now(KEY_F2, true);     // order 3
    key_now(KEY_PGUP, true);   // order 4
    script_nothing();          // the pass that sees both held
    script_key_up(KEY_PGUP);
    script_key_up(KEY_F2);
    script_nothing();
    run_main_loop();
    EXPECT_EQ(view().cur_level, 1);
    EXPECT_EQ(view().cur_screen, 0);   // Page Up was held only while F2 held the loop
}

TEST_F(MainLoop, ACommandHoldsTheLoopUntilItsKeyIsUpAndActsOncePerPress)
{
    // F2 held over many passes, with Escape pressed and held meanwhile: one level step only, and
    // Escape is acted on only once F2 is up.
    script_key_down(KEY_F2);
    script_nothing(5);
    script_key_down(KEY_ESC);
    script_nothing(5);
    EXPECT_EQ(run_main_loop(), 0);
    EXPECT_EQ(view().cur_level, 1);
    EXPECT_TRUE(holding());
    script_key_up(KEY_F2);
    EXPECT_EQ(run_main_loop(), 1);
}

TEST_F(MainLoop, APressLetGoBetweenTwoPassesCountsOnce)
{
    // Seven taps of the right arrow, each pressed and let go before a pass sees it.
    for (int i = 0; i < 7; i++) {
        key_now(KEY_RIGHT, true);
        key_now(KEY_RIGHT, false);
    }
    script_nothing(20);
    run_main_loop();
    EXPECT_EQ(view().cursor_cell, 56);   // column 7 of row 0: seven columns right
    EXPECT_FALSE(holding());
}

TEST_F(MainLoop, APressMadeWhileAnotherKeyHoldsTheLoopActsAfterIt)
{
    script_key_down(KEY_PGUP);
    script_key(KEY_DOWN);   // tapped while Page Up still holds the loop
    script_key_up(KEY_PGUP);
    script_nothing(3);
    run_main_loop();
    EXPECT_EQ(view().cur_screen, 1);
    EXPECT_EQ(view().cursor_cell, 1);
}

TEST_F(MainLoop, TheKeyboardsOwnRepeatIsNoNewPress)
{
    script_key_down(KEY_PGUP);
    for (int i = 0; i < 5; i++)
        script_key_down(KEY_PGUP);   // the repeat of a held key reports it down again
    script_key_up(KEY_PGUP);
    script_nothing();
    run_main_loop();
    EXPECT_EQ(view().cur_screen, 1);
}

TEST_F(MainLoop, LevelKeysStopAtTheEndsButStillHold)
{
    script_key_down(KEY_F1);
    script_nothing(2);
    run_main_loop();
    EXPECT_EQ(view().cur_level, 0);
    EXPECT_TRUE(holding());
    script_key_up(KEY_F1);
    run_main_loop();

    press_times(KEY_F2, 13);
    EXPECT_EQ(view().cur_level, 13);
    script_key_down(KEY_F2);
    script_nothing(2);
    run_main_loop();
    EXPECT_EQ(view().cur_level, 13);
    EXPECT_TRUE(holding());
    script_key_up(KEY_F2);
    script_key(KEY_F1);
    run_main_loop();
    EXPECT_EQ(view().cur_level, 12);
}

TEST_F(MainLoop, MouseRunsBeforeTheKeyAndTheKeyAfterTheButtonIsUp)
{
    // A left click on the screen view places the metatile and holds the loop for the button; the
    // held Page Up then runs once the button is up.
    pointer_now(40, 8);
    buttons_now(BUTTON_LEFT);
    key_now(KEY_PGUP, true);
    const unsigned char placed = view().cur_metatile;
    script_nothing();
    script_buttons(0);
    script_nothing();
    script_key_up(KEY_PGUP);
    run_main_loop();
    EXPECT_EQ(doc().byte(level_table[0].layout_offset + 8), placed);
    EXPECT_EQ(view().cur_screen, 1);
}

TEST_F(MainLoop, AModeOnTopTakesTheKeysAndEnterClosesIt)
{
    press(KEY_F9);   // the palette editor
    ASSERT_EQ(session().mode_count, 2);
    EXPECT_EQ(top_mode(session()).mode, &palette_mode);
    press(KEY_PGUP);   // not a key of the palette editor
    EXPECT_EQ(view().cur_screen, 0);
    press(KEY_ENTER);
    EXPECT_EQ(session().mode_count, 1);
    press(KEY_PGUP);
    EXPECT_EQ(view().cur_screen, 1);
}

TEST_F(MainLoop, PressesMadeForAModeThatClosedAreForgotten)
{
    press(KEY_F9);
    key_now(KEY_PGUP, true);   // pressed and let go while the palette editor was open
    key_now(KEY_PGUP, false);
    press(KEY_ENTER);
    script_nothing(3);
    run_main_loop();
    EXPECT_EQ(view().cur_screen, 0);
}

// Escape held over several passes after it closed an editor or a message: back in the main
// display, which quits only on a new press.
TEST_F(MainLoop, AnEscapeThatClosedAModeQuitsOnlyOnANewPress)
{
    const int openers[] = {KEY_F9, KEY_F10, KEY_A, KEY_F12, KEY_T, KEY_M, KEY_F5};
    for (int opener : openers) {
        start_editor_for_test();
        press(opener);
        if (opener == KEY_F5)
            script_nothing(2);   // the save's message
        ASSERT_EQ(session().mode_count, 2) << "key " << opener;
        script_key_down(KEY_ESC);
        script_nothing(5);
        EXPECT_EQ(run_main_loop(), 0) << "key " << opener;
        EXPECT_EQ(session().mode_count, 1) << "key " << opener;
        script_key_up(KEY_ESC);
        script_nothing();
        EXPECT_EQ(run_main_loop(), 0) << "key " << opener;
        script_key(KEY_ESC);
        EXPECT_EQ(run_main_loop(), 1) << "key " << opener;
    }
}

} // namespace
