// How a pass takes its input: rows answer only to exactly their modifiers (the game's own keys and
// the buttons to any, unless a row has those held), a press counts with the modifiers held when it
// was made, a press that no row takes is dropped, the repeat keeps its pace and stops when Shift or
// Ctrl changes, and the key help says what the rows say.
#include <allegro.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "editors/attribute_editor.h"
#include "editors/block_editor.h"
#include "editors/editors.h"
#include "editors/layout_map.h"
#include "editors/metatile_editor.h"
#include "editors/overview.h"
#include "editors/palette_editor.h"
#include "editors/picture_editor.h"
#include "render/render.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

class Input : public FreshEditor {};

const char *top_name() { return top_mode(session()).mode->name; }

// The modifier keys of `mods` go down, the key is tapped, the modifiers go up; a pass for each.
void tap_with(unsigned mods, int key)
{
    if (mods & MOD_CTRL)
        script_key_down(KEY_LCONTROL);
    if (mods & MOD_SHIFT)
        script_key_down(KEY_RSHIFT);
    script_key(key);
    if (mods & MOD_SHIFT)
        script_key_up(KEY_RSHIFT);
    if (mods & MOD_CTRL)
        script_key_up(KEY_LCONTROL);
    script_nothing(2);
}

const unsigned NONE = 0, SHIFT = MOD_SHIFT, CTRL = MOD_CTRL, BOTH = MOD_SHIFT | MOD_CTRL;

TEST_F(Input, LetterKeysAnswerOnlyToExactlyTheirModifiers)
{
    struct Case {
        unsigned mods;
        int key;
        const char *mode;   // the mode on top afterwards
        bool grid;
    };
    const Case cases[] = {
        {NONE, KEY_G, "main display", true},       {CTRL, KEY_G, "main display", false},
        {SHIFT, KEY_G, "main display", false},     {NONE, KEY_T, "block editor", false},
        {CTRL, KEY_T, "main display", false},      {NONE, KEY_M, "metatile editor", false},
        {CTRL, KEY_M, "main display", false},      {NONE, KEY_A, "metatile attributes", false},
        {BOTH, KEY_A, "main display", false},      {NONE, KEY_H, "key help", false},
        {CTRL, KEY_H, "main display", false},      {SHIFT, KEY_H, "main display", false},
        {SHIFT, KEY_SLASH, "key help", false},     {NONE, KEY_SLASH, "main display", false},
        {CTRL, KEY_O, "main display", false},      {CTRL | SHIFT, KEY_S, "main display", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("mods ") + std::to_string(c.mods) + " key " + std::to_string(c.key));
        start_editor_for_test();
        tap_with(c.mods, c.key);
        EXPECT_EQ(run_main_loop(), 0);
        EXPECT_STREQ(top_name(), c.mode);
        EXPECT_EQ(view().grid, c.grid);
        EXPECT_FALSE(doc().differs_from_file());
    }
}

TEST_F(Input, TheGamesOwnKeysAnswerWhateverIsHeld)
{
    for (const unsigned mods : {NONE, SHIFT, CTRL, BOTH}) {
        SCOPED_TRACE("mods " + std::to_string(mods));
        start_editor_for_test();
        tap_with(mods, KEY_F2);
        tap_with(mods, KEY_PGUP);
        tap_with(mods, KEY_DOWN);
        run_main_loop();
        EXPECT_EQ(view().cur_level, 1);
        EXPECT_EQ(view().cur_screen, 1);
        EXPECT_EQ(view().cursor_cell, 1);
        tap_with(mods, KEY_ESC);
        EXPECT_EQ(run_main_loop(), 1) << "Escape quits with any modifier held";
    }
}

TEST_F(Input, InsertTakesTheListOfTheShiftHeldAtItsPress)
{
    struct Case {
        unsigned mods;
        int added256, added64;
    };
    const Case cases[] = {{NONE, 1, 0}, {CTRL, 1, 0}, {SHIFT, 0, 1}, {BOTH, 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE("mods " + std::to_string(c.mods));
        start_editor_for_test();
        const int used256 = view().list256.used, used64 = view().list64.used;
        tap_with(c.mods, KEY_INSERT);
        run_main_loop();
        EXPECT_EQ(view().list256.used - used256, c.added256);
        EXPECT_EQ(view().list64.used - used64, c.added64);
    }
}

TEST_F(Input, ThePlainLeftButtonPlacesWithCtrlAndShiftSelects)
{
    struct Case {
        unsigned mods;
        bool places, selects;
    };
    const Case cases[] = {{NONE, true, false}, {CTRL, true, false}, {BOTH, true, false}, {SHIFT, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("mods " + std::to_string(c.mods));
        start_editor_for_test();
        const uint32_t at = current_layout(view()) + 9;   // cell 1,1
        const unsigned char m = doc().byte(at) == 2 ? 3 : 2;
        view().cur_metatile = m;
        if (c.mods & CTRL)
            key_now(KEY_LCONTROL, true);
        if (c.mods & SHIFT)
            key_now(KEY_LSHIFT, true);
        script_click(40, 40, BUTTON_LEFT);
        script_nothing();
        run_main_loop();
        EXPECT_EQ(doc().byte(at) == m, c.places);
        EXPECT_EQ(view().selection, c.selects);
    }
}

// Shift, Insert and their releases all come while G still holds the loop: the press counts, after
// the hold, with the Shift that was held when it was made.
TEST_F(Input, APressCountsWithTheModifiersHeldWhenItWasMade)
{
    const int used64 = view().list64.used, used256 = view().list256.used;
    script_key_down(KEY_G);
    script_key_down(KEY_LSHIFT);
    script_key(KEY_INSERT);
    script_key_up(KEY_LSHIFT);
    script_key_up(KEY_G);
    script_nothing(3);
    run_main_loop();
    EXPECT_EQ(view().list64.used, used64 + 1);
    EXPECT_EQ(view().list256.used, used256);
}

// Ctrl let go before G, as xdotool's ctrl+g and quick hands do: G was pressed with Ctrl, and stays
// Ctrl+G while it is held.
TEST_F(Input, AKeyKeepsTheModifiersOfItsPressWhileHeld)
{
    script_key_down(KEY_LCONTROL);
    script_key_down(KEY_G);
    script_nothing(2);
    script_key_up(KEY_LCONTROL);
    script_nothing(2);
    script_key_up(KEY_G);
    script_nothing();
    run_main_loop();
    EXPECT_FALSE(view().grid);
}

// ? as people type it: Shift first, then the slash key, then both let go.
TEST_F(Input, QuestionMarkTypedWithShiftFirstOpensTheKeyHelp)
{
    script_key_down(KEY_LSHIFT);
    script_nothing();
    script_key_down(KEY_SLASH);
    script_key_up(KEY_SLASH);
    script_key_up(KEY_LSHIFT);
    script_nothing(2);
    run_main_loop();
    EXPECT_STREQ(top_name(), "key help");
}

// The clock moves 10 ms (or 7 ms) a pass with the down arrow held: one step at the press, the
// second at the first pass from 500 ms, then one at the first pass from each 50 ms after that (not
// 50 ms after the late pass): 31 steps by 1,990 ms.
TEST_F(Input, ARepeatKeepsItsPaceOnTheLoopsClock)
{
    for (const int pass_ms : {10, 7}) {
        SCOPED_TRACE(std::to_string(pass_ms) + " ms a pass");
        start_editor_for_test();
        std::vector<long> steps, expected = {0};   // when the cursor moved, and when it should have
        script_key_down(KEY_DOWN);
        const int passes = 1990 / pass_ms;
        for (int i = 0; i < passes; i++)
            script_wait(pass_ms);
        for (long due = REPEAT_DELAY_MS; due <= passes * pass_ms; due += REPEAT_EVERY_MS)
            expected.push_back((due + pass_ms - 1) / pass_ms * pass_ms);
        if (expected.back() > passes * pass_ms)
            expected.pop_back();
        int cell = view().cursor_cell;
        while (script_left() > 0) {
            main_loop_step();
            if (view().cursor_cell != cell) {
                steps.push_back(session().input.now_ms);
                cell = view().cursor_cell;
            }
        }
        EXPECT_EQ(steps, expected);
        if (pass_ms == 10) {
            EXPECT_EQ(steps.size(), 31u);
        }
    }
}

TEST_F(Input, ARepeatStopsWhenTheModifiersChange)
{
    script_key_down(KEY_DOWN);
    for (int i = 0; i < 60; i++)
        script_wait(10);
    run_main_loop();
    const int repeated = view().cursor_cell;
    ASSERT_GT(repeated, 2);
    script_key_down(KEY_LSHIFT);
    for (int i = 0; i < 60; i++)
        script_wait(10);
    script_key_up(KEY_LSHIFT);
    for (int i = 0; i < 60; i++)
        script_wait(10);
    run_main_loop();
    EXPECT_EQ(view().cursor_cell, repeated) << "no step once Shift came, nor after it went";
    EXPECT_TRUE(holding()) << "the arrow still holds the loop until it is up";
}

// A left click where no row answers (beside the view, below the preview, on the strip) is dropped:
// the right click that follows on a cell picks, it does not place.
TEST_F(Input, ALeftClickThatNoRowTakesIsDropped)
{
    const struct {
        int x, y;
    } places[] = {{270, 60}, {300, 200}, {300, 50}};
    for (const auto &p : places) {
        SCOPED_TRACE("left click at " + std::to_string(p.x) + "," + std::to_string(p.y));
        start_editor_for_test();
        script_click(300, 110, BUTTON_RIGHT);   // the fourth metatile of the strip
        script_nothing();
        script_click(p.x, p.y, BUTTON_LEFT);
        script_nothing();
        script_key(KEY_RIGHT);
        script_nothing();
        script_click(70, 230, BUTTON_RIGHT);
        script_nothing(2);
        run_main_loop();
        EXPECT_FALSE(doc().differs_from_file());
        EXPECT_EQ(view().cur_metatile, doc().byte(current_layout(view()) + 8 * 2 + 7)) << "the cell was picked";
    }
}

TEST_F(Input, TheKeyHelpSaysWhatTheRowsSay)
{
    const std::vector<std::string> main = key_help_text(main_mode);
    auto has_line = [](const std::vector<std::string> &lines, const std::string &start) {
        for (const std::string &l : lines)
            if (l.compare(0, start.size(), start) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(has_line(main, "Ctrl+A/C/X/V "));
    EXPECT_TRUE(has_line(main, "Shift+Left-click drag: select"));
    EXPECT_TRUE(has_line(main, "N/Shift+N "));
    EXPECT_TRUE(has_line(main, "Ins/Shift+Ins "));
    EXPECT_TRUE(has_line(main, "?/H "));
    for (const Mode *m : {&main_mode, &palette_mode, &attribute_mode, &picture_mode, &block_mode, &metatile_mode,
                          &layout_map_mode, &overview_mode}) {
        SCOPED_TRACE(m->name);
        const std::vector<std::string> lines = key_help_text(*m);
        for (const std::string &l : lines) {
            EXPECT_EQ(l.find('\t'), std::string::npos) << l;
            EXPECT_LE(text_width(l.c_str()), DISPLAY_WIDTH - 4) << "drawn from x 4, it leaves the display: " << l;
        }
        EXPECT_LE(8 * static_cast<int>(lines.size()) + 6, DISPLAY_HEIGHT) << "the key help is taller than the display";
        // The buttons by name, never as the letters of the keys L and R.
        for (const Click &c : m->clicks)
            if (c.help && (c.buttons & (BUTTON_LEFT | BUTTON_RIGHT)) && c.buttons != (BUTTON_LEFT | BUTTON_RIGHT)) {
                EXPECT_TRUE(strstr(c.help, "Left-click") || strstr(c.help, "Right-click")) << c.help;
            }
        if (m != &main_mode) {
            EXPECT_TRUE(has_line(lines, "Enter/Esc ")) << "every editor goes back with Enter and Escape";
        }
        EXPECT_TRUE(has_line(lines, "?/H "));
    }
}

} // namespace
