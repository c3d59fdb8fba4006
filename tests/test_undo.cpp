// Undo and redo: every command is one step that one Ctrl+Z takes back whole; undoing a whole random
// session, on levels 10 and 12 across their swaps too, gives back the image byte for byte and
// redoing it gives the end again; the journal holds exactly the bytes that changed; the display
// after an undo is that of a fresh load of the place; the editors undo their own steps only. And
// the journal's own rules: a step is scoped, a step that changes nothing is none, the difference
// from the file is known exactly, and level 12's colour copy goes with the colour edit.
#include <allegro.h>
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <stdexcept>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "editors/attribute_editor.h"
#include "editors/block_editor.h"
#include "editors/editors.h"
#include "editors/metatile_editor.h"
#include "editors/palette_editor.h"
#include "editors/picture_editor.h"
#include "objects/objects.h"
#include "render/render.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"
#include "tests/temp_tree.h"

namespace {

// Where two images differ, as "ROM 0xOFFSET: a, want b" for the first few.
::testing::AssertionResult same_image(const std::vector<unsigned char> &got,
                                          const std::vector<unsigned char> &want)
{
    int bad = 0;
    std::string first;
    for (int i = 0; i < ROM_FILE_SIZE; i++)
        if (got[i] != want[i] && bad++ < 5) {
            char text[64];
            snprintf(text, sizeof text, " ROM 0x%x: 0x%02x, want 0x%02x;", i - ROM_HEADER_SIZE, got[i], want[i]);
            first += text;
        }
    if (bad == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " bytes differ:" << first;
}

// ---- Input scripts --------------------------------------------------------------------------

// A key held with Ctrl (and Shift), pressed once.
void script_ctrl_key(int k, bool shift = false)
{
    script_ctrl(1);
    if (shift)
        script_shift(1);
    script_key(k);
    if (shift)
        script_shift(0);
    script_ctrl(0);
}

// Runs what is scripted through the main loop; the pass after the last event idles.
void run()
{
    script_nothing();
    run_main_loop();
}

void undo_key()
{
    script_ctrl_key(KEY_Z);
    run();
}

void redo_key(bool with_y = true)
{
    script_ctrl_key(with_y ? KEY_Y : KEY_Z, !with_y);
    run();
}

struct Rng {
    std::mt19937 gen;
    explicit Rng(unsigned seed) : gen(seed) {}
    int below(int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return below(100) < percent; }
};

// Page Ups from screen 0 that reach screen s.
int pageups_to(int level, int s)
{
    if (level == 12 && s >= 16)
        return s - 14;
    return s;
}

// Each command family, scripted from the editor's state at that moment. Every one ends back in
// the main display.
enum Command {
    PLACE, PICK_OR_MOVE, INSERT, DELETE, TYPE, COLOUR, CELL_QUARTER, PICTURE_QUARTER, PICTURE_COLOUR,
    SCREEN_STEP, LEVEL_STEP, UNDO, REDO, COMMAND_COUNT
};

void script_place(Rng &rng)
{
    if (rng.chance(60))
        script_click(286 + rng.below(32), 1 + rng.below(131), 2);   // a strip slot
    script_click(rng.below(256), rng.below(240), 1);
}

// A right click over an object of the current screen, when there is one: selects or deselects it.
bool script_select(Rng &rng)
{
    ObjectList *lists[] = {&view().list256, &view().list64};
    ObjectList *l = lists[rng.below(2)];
    if (l->on_screen == 0)
        l = lists[l == lists[0] ? 1 : 0];
    if (l->on_screen == 0)
        return false;
    const ObjectSlot &s = l->slots[rng.below(l->on_screen)];
    script_click(s.x, s.y < 240 ? s.y : 239, 2);
    return true;
}

// The palette editor: a few picks, LOCK, frame steps and assignments, sometimes an undo in it.
void script_palette_session(Rng &rng)
{
    for (int n = 1 + rng.below(3); n > 0; n--) {
        if (rng.chance(30))
            script_click(66 + rng.below(63), 180 + rng.below(17), 1 + rng.below(2));   // LOCK
        if (rng.chance(25))
            script_click(33 + rng.below(17), 180 + rng.below(17), 1);   // "+"
        if (rng.chance(10))
            script_click(1 + rng.below(17), 180 + rng.below(17), 1);    // "-"
        if (rng.chance(30))
            script_key(KEY_TAB);
        script_click(2 + rng.below(62), 16 + rng.below(64), 2);           // pick from the grid
        script_click(2 + rng.below(126), 97 + rng.below(63), 1);          // assign
        if (rng.chance(15))
            script_ctrl_key(KEY_Z);
    }
    script_key(KEY_ENTER);
}

void script_command(Command c, Rng &rng)
{
    switch (c) {
    case PLACE: script_place(rng); break;
    case PICK_OR_MOVE:
        if (view().obj_sel_active || !script_select(rng))
            script_click(rng.below(256), rng.below(240), 2);   // moves the selection, or picks
        break;
    case INSERT:
        script_shift(rng.below(2));
        script_key(KEY_INSERT);
        script_shift(0);
        break;
    case DELETE:
        if (!view().obj_sel_active)
            script_select(rng);
        script_key(KEY_DEL);
        break;
    case TYPE:
        if (!view().obj_sel_active)
            script_select(rng);
        script_key(rng.chance(50) ? KEY_HOME : KEY_END);
        break;
    case COLOUR:
        script_key(KEY_F9);
        script_palette_session(rng);
        break;
    case CELL_QUARTER: {
        const int x0 = 32 * ((view().cursor_cell >> 3) & 7), y0 = 32 * (view().cursor_cell & 7);
        script_key(KEY_A);
        for (int n = 1 + rng.below(3); n > 0; n--)
            script_click(x0 + rng.below(32), y0 + rng.below(32), 2);
        if (rng.chance(20))
            script_ctrl_key(KEY_Z);
        script_key(KEY_ENTER);
        break;
    }
    case PICTURE_QUARTER:
        script_key(rng.chance(80) ? KEY_F10 : KEY_F11);
        for (int n = 1 + rng.below(3); n > 0; n--) {
            const int area = rng.below(56);
            script_click(32 * (area & 7) + 5, 32 * (area >> 3) + 5, 2);   // select the area
            script_click(32 * (area & 7) + rng.below(32), 32 * (area >> 3) + rng.below(32), 1);
        }
        if (rng.chance(20))
            script_ctrl_key(KEY_Z, false);
        script_key(KEY_ENTER);
        break;
    case PICTURE_COLOUR:
        script_key(KEY_F10);
        script_key(KEY_F9);
        script_palette_session(rng);
        script_key(KEY_ENTER);   // leaves the picture editor
        break;
    case SCREEN_STEP:
        if ((view().cur_level == 10 || view().cur_level == 12) && rng.chance(60)) {
            // Onto a screen of the level's other section, or back.
            const int level10[] = {14, 15, 16, 17}, level12[] = {0, 1, 16, 17, 18};
            const int to = view().cur_level == 10 ? level10[rng.below(4)] : level12[rng.below(5)];
            const int presses = pageups_to(view().cur_level, to) - pageups_to(view().cur_level, view().cur_screen);
            for (int n = presses; n > 0; n--)
                script_key(KEY_PGUP);
            for (int n = presses; n < 0; n++)
                script_key(KEY_PGDN);
        } else {
            for (int n = 1 + rng.below(3); n > 0; n--)
                script_key(rng.chance(60) ? KEY_PGUP : KEY_PGDN);
        }
        break;
    case LEVEL_STEP: {
        // Levels 10 and 12 are visited most, as their swaps are the hard part.
        const int targets[] = {10, 12, 12, 10, 0, 8, 11, 13};
        const int to = rng.chance(70) ? targets[rng.below(8)] : rng.below(LEVEL_COUNT);
        for (int l = view().cur_level; l < to; l++)
            script_key(KEY_F2);
        for (int l = view().cur_level; l > to; l--)
            script_key(KEY_F1);
        break;
    }
    case UNDO: script_ctrl_key(KEY_Z); break;
    case REDO: script_ctrl_key(rng.chance(50) ? KEY_Y : KEY_Z, true); break;
    case COMMAND_COUNT: break;
    }
}

const int command_weights[COMMAND_COUNT] = {14, 8, 7, 6, 6, 8, 6, 4, 3, 14, 8, 5, 3};

Command random_command(Rng &rng)
{
    int total = 0;
    for (int w : command_weights)
        total += w;
    int r = rng.below(total);
    for (int c = 0; c < COMMAND_COUNT; c++) {
        if (r < command_weights[c])
            return static_cast<Command>(c);
        r -= command_weights[c];
    }
    return PLACE;
}

void run_random_session(Rng &rng, int commands)
{
    for (int i = 0; i < commands; i++) {
        script_command(random_command(rng), rng);
        run();
    }
}

// Where the steps were made, as the undos show them.
struct Places {
    int level10_second_section = 0;   // screens 15-17
    int level12_screen1 = 0;          // with the alternate colours swapped in
    int level12_past_the_jump = 0;    // screens 16-18
};

// Ctrl+Z through the main loop until nothing is left to undo; returns the presses.
int undo_all(Places *places = nullptr)
{
    int n = 0;
    while (undo_available(doc()) && n < 100000) {
        undo_key();
        n++;
        if (places) {
            places->level10_second_section += view().cur_level == 10 && view().cur_screen >= 15;
            places->level12_screen1 += view().cur_level == 12 && view().cur_screen == 1;
            places->level12_past_the_jump += view().cur_level == 12 && view().cur_screen >= 16;
        }
    }
    return n;
}

int redo_all()
{
    int n = 0;
    while (redo_available(doc()) && n < 100000) {
        redo_key(n % 2 == 0);
        n++;
    }
    return n;
}

class Undo : public FreshEditor {};

// Places strip slot 1's metatile at cell 8 of the current screen, a change on the demo images.
void place_at_cell_8()
{
    const uint32_t at = level_table[view().cur_level].layout_offset + 64 * view().cur_screen + 8;
    const unsigned char old_value = doc().byte(at);
    script_click(300, 34, 2);
    script_click(40, 8, 1);
    run();
    ASSERT_NE(doc().byte(at), old_value) << "the placement changed nothing";
}

// ---- The whole session back and forth -------------------------------------------------------

TEST_F(Undo, UndoingARandomSessionGivesTheStartBackAndRedoingItTheEnd)
{
    Places places;
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        start_editor_for_test(seed);
        const std::vector<unsigned char> start = image_copy();
        Rng rng(seed);
        run_random_session(rng, 250);
        ASSERT_EQ(script_left(), 0);
        const std::vector<unsigned char> end = image_copy();
        ASSERT_FALSE(same_image(end, start)) << "the session changed nothing";
        const size_t steps = journal_step_count(doc());

        const int undone = undo_all(&places);
        EXPECT_GT(undone, 20);
        EXPECT_TRUE(same_image(image_copy(), start));
        EXPECT_FALSE(doc().differs_from_file());
        // What shows is where the first step was made, freshly loaded, and the title has no star.
        EXPECT_EQ(window_title()[0], 'b');

        EXPECT_EQ(redo_all(), undone);
        EXPECT_EQ(journal_step_count(doc()), steps);
        EXPECT_TRUE(same_image(image_copy(), end));
        EXPECT_EQ(window_title()[0], '*');
    }
    // The sessions made steps across the stage swaps.
    EXPECT_GT(places.level10_second_section, 0);
    EXPECT_GT(places.level12_screen1, 0);
    EXPECT_GT(places.level12_past_the_jump, 0);
}

TEST_F(Undo, OnLevel12AStepUndoesRightWhetherOrNotTheAlternateColoursAreSwappedIn)
{
    // Colour edits of entries 9 and 10 on screen 0 (the level's own, and their copy with them)
    // and on screen 1 (the alternate set, shown in their place), each undone both on screen 1
    // and elsewhere.
    const struct {
        int edit_screen;     // 0 or 1 (Page Ups from screen 0)
        int undo_pageups;    // where the undo is pressed: 1 on screen 1, 2 on screen 16
    } cases[] = {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE("edit on screen " + std::to_string(c.edit_screen) + ", undo after " +
                     std::to_string(c.undo_pageups) + " Page Ups");
        SetUp();
        press_times(KEY_F2, 12);
        const std::vector<unsigned char> start = image_copy();
        press_times(KEY_PGUP, c.edit_screen);
        script_key(KEY_F9);
        script_click(20, 36, 2);    // pick colour 0x05
        script_click(20, 116, 1);   // entry 9
        script_click(35, 116, 1);   // entry 10
        script_key(KEY_ENTER);
        run();
        const std::vector<unsigned char> edited = image_copy();
        const uint32_t own = level_table[12].palette_offset + 9;
        const std::vector<int> written =
            c.edit_screen == 0 ? std::vector<int>{int(own), int(own + 1), int(LEVEL12_SYNC_COLOURS),
                                                  int(LEVEL12_SYNC_COLOURS + 1)}
                               : std::vector<int>{int(LEVEL12_ALT_COLOURS), int(LEVEL12_ALT_COLOURS + 1)};
        for (int at : written)
            ASSERT_NE(start[ROM_HEADER_SIZE + at], 0x05) << "the fixture holds the colour already at " << at;
        ASSERT_EQ(start[ROM_HEADER_SIZE + LEVEL12_SYNC_COLOURS + 2], start[ROM_HEADER_SIZE + own + 2]);
        expect_image(start, written, 0x05);
        press_times(KEY_PGDN, 3);
        press_times(KEY_PGUP, c.undo_pageups);
        undo_key();
        undo_key();
        EXPECT_TRUE(same_image(image_copy(), start));
        EXPECT_EQ(view().cur_screen, c.edit_screen);
        EXPECT_EQ(view().alt_colours_on, c.edit_screen == 1);
        press_times(KEY_PGUP, c.undo_pageups);
        redo_key();
        redo_key();
        EXPECT_TRUE(same_image(image_copy(), edited));
    }
}

// ---- One command, one step ------------------------------------------------------------------

TEST_F(Undo, EveryCommandIsOneStepThatOneUndoTakesBackWhole)
{
    Rng rng(11);
    int changed_steps[COMMAND_COUNT] = {};
    for (int i = 0; i < 600; i++) {
        const Command c = random_command(rng);
        if (c == UNDO || c == REDO)
            continue;
        const std::vector<unsigned char> before = image_copy();
        const size_t steps = journal_step_count(doc());
        ASSERT_FALSE(redo_available(doc()));
        // One action per editor run: a colour editor session of exactly one assignment.
        if (c == COLOUR || c == PICTURE_COLOUR) {
            if (c == PICTURE_COLOUR)
                script_key(KEY_F10);
            script_key(KEY_F9);
            if (rng.chance(40))
                script_click(100, 185, 1);   // LOCK
            script_click(2 + rng.below(62), 16 + rng.below(64), 2);
            script_click(2 + rng.below(126), 97 + rng.below(63), 1);
            script_key(KEY_ENTER);
            if (c == PICTURE_COLOUR)
                script_key(KEY_ENTER);
        } else if (c == CELL_QUARTER) {
            script_key(KEY_A);
            const int cell = view().cursor_cell;
            script_click(32 * ((cell >> 3) & 7) + rng.below(32), 32 * (cell & 7) + rng.below(32), 2);
            script_key(KEY_ENTER);
        } else if (c == PICTURE_QUARTER) {
            script_key(KEY_F10);
            script_click(rng.below(32), rng.below(32), 1);
            script_key(KEY_ENTER);
        } else {
            script_command(c, rng);
        }
        run();
        const std::vector<unsigned char> after = image_copy();
        if (c == SCREEN_STEP || c == LEVEL_STEP) {
            // Navigation writes nothing, the stage swaps of levels 10 and 12 included.
            EXPECT_EQ(journal_step_count(doc()), steps) << "navigation made a step";
            EXPECT_TRUE(same_image(after, before)) << "navigation wrote the image";
            continue;
        }
        if (same_image(after, before)) {
            EXPECT_EQ(journal_step_count(doc()), steps) << "command " << c << " made a step that changed nothing";
            continue;
        }
        changed_steps[c]++;
        ASSERT_EQ(journal_step_count(doc()), steps + 1) << "command " << c;
        undo_key();
        ASSERT_TRUE(same_image(image_copy(), before)) << "command " << c;
        redo_key();
        ASSERT_TRUE(same_image(image_copy(), after)) << "command " << c;
    }
    for (int c = 0; c < COMMAND_COUNT; c++) {
        if (c != UNDO && c != REDO && c != LEVEL_STEP && c != SCREEN_STEP) {
            EXPECT_GT(changed_steps[c], 0) << "command " << c << " never changed the image";
        }
    }
}

TEST_F(Undo, TheStageSwapsOfLevels10And12AreNoSteps)
{
    const std::vector<unsigned char> start = image_copy();
    press_times(KEY_F2, 10);
    press_times(KEY_PGUP, 17);   // into the second section and on to its end
    press_times(KEY_PGDN, 17);
    press_times(KEY_F2, 2);
    press_times(KEY_PGUP, 4);    // screens 1 (colours swapped in), 16, 17, 18
    press_times(KEY_PGDN, 4);
    press_times(KEY_PGUP, 1);
    EXPECT_EQ(journal_step_count(doc()), 0u);
    EXPECT_FALSE(undo_available(doc()));
    EXPECT_TRUE(same_image(image_copy(), start));
    EXPECT_EQ(window_title()[0], 'b');
}

TEST_F(Undo, ALockAssignmentIntoEveryFrameIsOneStep)
{
    const unsigned char *block = doc().rom() + level_table[0].palette_offset;
    const std::vector<unsigned char> before = copy_of(block, 32 + 16 * 3);
    script_key(KEY_F9);
    script_click(100, 185, 1);   // LOCK on
    script_click(2, 16, 2);      // pick colour 0x00
    script_click(90, 100, 1);    // position 5
    script_key(KEY_ENTER);
    run();
    for (int at : {5, 37, 53, 69})
        ASSERT_EQ(block[at], 0x00) << "byte " << at;
    EXPECT_EQ(journal_step_count(doc()), 1u);
    undo_key();
    EXPECT_EQ(copy_of(block, 32 + 16 * 3), before);
}

// ---- The journal's own rules ----------------------------------------------------------------

// Layout bytes of level 0, with a gap between them, for the steps written here directly.
constexpr uint32_t BYTE_B = 0x500, BYTE_C = 0x503;

unsigned char plus(unsigned char v, int n)
{
    return static_cast<unsigned char>(v + n);
}

TEST_F(Undo, AByteWrittenTwiceInAStepUndoesToItsFirstValue)
{
    const unsigned char b0 = doc().byte(BYTE_B), c0 = doc().byte(BYTE_C);
    {
        Step step(doc(), edit_place(session()));
        step.write(BYTE_B, plus(b0, 1));
        step.write(BYTE_C, plus(c0, 1));
        step.write(BYTE_B, plus(b0, 2));
    }
    EXPECT_EQ(journal_step_count(doc()), 1u);
    EditPlace at;
    ASSERT_TRUE(undo_step(doc(), 0, &at));
    EXPECT_EQ(doc().byte(BYTE_B), b0);
    EXPECT_EQ(doc().byte(BYTE_C), c0);
    ASSERT_TRUE(redo_step(doc(), 0, &at));
    EXPECT_EQ(doc().byte(BYTE_B), plus(b0, 2));
    EXPECT_EQ(doc().byte(BYTE_C), plus(c0, 1));
}

// A command left in the middle, here by an exception, closes its step with its scope: the bytes
// it wrote are one step that undo takes back, where it was made, and the next step opens as usual.
TEST_F(Undo, AStepLeftEarlyIsClosedAndUndoable)
{
    const std::vector<unsigned char> start = image_copy();
    const unsigned char b0 = doc().byte(BYTE_B), c0 = doc().byte(BYTE_C);
    try {
        Step step(doc(), EditPlace{3, 5});
        step.write(BYTE_B, plus(b0, 1));
        step.write(BYTE_C, plus(c0, 1));
        throw std::runtime_error("left early");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(doc().journal.open);
    EXPECT_EQ(journal_step_count(doc()), 1u);
    EXPECT_TRUE(doc().differs_from_file());
    {
        Step step(doc(), EditPlace{4, 6});
        step.write(BYTE_B, plus(b0, 2));
    }
    EXPECT_EQ(journal_step_count(doc()), 2u);

    EditPlace at = {0, 0};
    ASSERT_TRUE(undo_step(doc(), 0, &at));
    EXPECT_EQ(at.level, 4);
    EXPECT_EQ(at.screen, 6);
    EXPECT_EQ(doc().byte(BYTE_B), plus(b0, 1));
    ASSERT_TRUE(undo_step(doc(), 0, &at));
    EXPECT_EQ(at.level, 3);
    EXPECT_EQ(at.screen, 5);
    EXPECT_TRUE(same_image(image_copy(), start));
    EXPECT_FALSE(doc().differs_from_file());
    EXPECT_FALSE(undo_step(doc(), 0, &at));
}

TEST_F(Undo, AStepThatEndsAsItBeganIsNoStepAndKeepsTheRedo)
{
    const unsigned char b0 = doc().byte(BYTE_B);
    {
        Step step(doc(), edit_place(session()));
        step.write(BYTE_B, plus(b0, 1));
    }
    EditPlace at;
    ASSERT_TRUE(undo_step(doc(), 0, &at));
    {
        Step step(doc(), edit_place(session()));   // written and set back
        step.write(BYTE_B, plus(b0, 5));
        step.write(BYTE_B, b0);
    }
    {
        Step step(doc(), edit_place(session()));   // nothing written
    }
    {
        Step step(doc(), edit_place(session()));   // the value the byte holds
        step.write(BYTE_B, b0);
    }
    EXPECT_EQ(journal_step_count(doc()), 1u);
    EXPECT_FALSE(undo_available(doc()));
    EXPECT_FALSE(doc().differs_from_file());
    ASSERT_TRUE(redo_step(doc(), 0, &at));
    EXPECT_EQ(doc().byte(BYTE_B), plus(b0, 1));
}

// differs_from_file against the image compared with the file, after every one of a few thousand
// steps, undos, redos and saves on a handful of bytes, with values that often are the file's, so
// that edits set back by hand, within a step and across steps, come up all the time.
TEST_F(Undo, TheDifferenceFromTheFileIsExactThroughEditsUndosRedosAndSaves)
{
    const uint32_t offsets[] = {BYTE_B, BYTE_B + 1, BYTE_C, 0x600, LEVEL12_SYNC_COLOURS};
    std::vector<unsigned char> file(std::size(offsets));
    auto saved = [&] {
        for (size_t i = 0; i < file.size(); i++)
            file[i] = doc().byte(offsets[i]);
    };
    saved();
    Rng rng(21);
    int back_to_the_file = 0;   // passes that ended on the file's bytes with steps to undo
    for (int i = 0; i < 4000; i++) {
        const int r = rng.below(100);
        EditPlace at;
        if (r < 50) {
            Step step(doc(), edit_place(session()));
            for (int n = 1 + rng.below(3); n > 0; n--) {
                const int k = rng.below(static_cast<int>(file.size()));
                step.write(offsets[k], rng.chance(40) ? file[k] : static_cast<unsigned char>(rng.below(3)));
            }
        } else if (r < 72) {
            undo_step(doc(), 0, &at);
        } else if (r < 94) {
            redo_step(doc(), 0, &at);
        } else {
            doc().mark_saved();
            saved();
        }
        bool differs = false;
        for (size_t k = 0; k < file.size(); k++)
            differs = differs || doc().byte(offsets[k]) != file[k];
        ASSERT_EQ(doc().differs_from_file(), differs) << "after operation " << i << " (" << r << ")";
        back_to_the_file += !differs && undo_available(doc());
    }
    EXPECT_GT(back_to_the_file, 50);
}

// Level 12 keeps a copy of its own colours 9-11. The copy is the game's data like any other: a
// load or navigation never writes it, so a stale copy stays so; an edit of those colours writes it
// in the same step, whole, and one undo takes both back.
TEST_F(Undo, Level12sColourCopyGoesWithTheColourEditInOneStep)
{
    const uint32_t own = level_table[12].palette_offset + 9;
    rom_for_test()[LEVEL12_SYNC_COLOURS + 1] ^= 0x21;   // a stale copy of colour 10
    reload_level(12);
    doc().mark_saved();
    const std::vector<unsigned char> start = image_copy();
    press_times(KEY_PGUP, 4);   // screens 1, 16, 17, 18
    press_times(KEY_PGDN, 4);
    press(KEY_F1);
    press(KEY_F2);
    ASSERT_EQ(view().cur_level, 12);
    ASSERT_EQ(view().cur_screen, 0);
    expect_image(start);
    EXPECT_EQ(journal_step_count(doc()), 0u);

    ASSERT_NE(start[ROM_HEADER_SIZE + own], 0x05);
    press(KEY_F9);
    script_click(20, 36, 2);    // pick colour 0x05
    script_click(20, 116, 1);   // entry 9
    script_key(KEY_ENTER);
    run();
    std::vector<unsigned char> want = start;
    want[ROM_HEADER_SIZE + own] = 0x05;
    want[ROM_HEADER_SIZE + LEVEL12_SYNC_COLOURS] = 0x05;
    want[ROM_HEADER_SIZE + LEVEL12_SYNC_COLOURS + 1] = start[ROM_HEADER_SIZE + own + 1];
    want[ROM_HEADER_SIZE + LEVEL12_SYNC_COLOURS + 2] = start[ROM_HEADER_SIZE + own + 2];
    EXPECT_TRUE(same_image(image_copy(), want));
    EXPECT_EQ(journal_step_count(doc()), 1u);

    undo_key();
    EXPECT_TRUE(same_image(image_copy(), start));
    EXPECT_FALSE(doc().differs_from_file());
    redo_key();
    EXPECT_TRUE(same_image(image_copy(), want));
}

// ---- The journal holds what changed ---------------------------------------------------------

struct NetChange {
    unsigned char first_old;
    unsigned char last_new;
};

void collect(uint32_t offset, unsigned char old_value, unsigned char new_value, void *context)
{
    auto &net = *static_cast<std::map<uint32_t, NetChange> *>(context);
    auto it = net.find(offset);
    if (it == net.end())
        net[offset] = {old_value, new_value};
    else
        it->second.last_new = new_value;
}

TEST_F(Undo, TheJournalRecordsExactlyTheBytesThatChanged)
{
    for (unsigned seed : {5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        start_editor_for_test(seed);
        const std::vector<unsigned char> before = image_copy();
        Rng rng(seed);
        run_random_session(rng, 200);
        const std::vector<unsigned char> after = image_copy();

        std::map<uint32_t, NetChange> net;
        journal_each_change(doc(), collect, &net);
        int wrong = 0, changed = 0;
        for (uint32_t i = 0; i < static_cast<uint32_t>(ROM_SIZE); i++) {
            const unsigned char b = before[ROM_HEADER_SIZE + i], a = after[ROM_HEADER_SIZE + i];
            auto it = net.find(i);
            if (a != b)
                changed++;
            const bool right = it == net.end() ? a == b
                                               : it->second.first_old == b && it->second.last_new == a;
            if (!right && wrong++ < 5)
                ADD_FAILURE() << "ROM 0x" << std::hex << i << ": file 0x" << int(b) << " -> 0x" << int(a)
                              << (it == net.end() ? ", not in the journal" : ", the journal differs");
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(changed, 30);
    }
}

// ---- The display after an undo --------------------------------------------------------------

struct Shown {
    std::vector<unsigned char> screen_bitmap;
    std::vector<unsigned char> display;
    int level, screen, cursor;
};

Shown what_shows()
{
    Shown s;
    for (int y = 0; y < 256; y++)
        s.screen_bitmap.insert(s.screen_bitmap.end(), view().screen_bmp->line[y], view().screen_bmp->line[y] + 256);
    for (int y = 0; y < 240; y++)
        s.display.insert(s.display.end(), screen->line[y], screen->line[y] + 320);
    s.level = view().cur_level;
    s.screen = view().cur_screen;
    s.cursor = view().cursor_cell;
    return s;
}

// The display areas that redraw_display and the level load draw: the screen view with the
// markers, the numbers, the strip and the preview, leaving out the cursor frame, whose colour
// steps with every redraw.
::testing::AssertionResult same_display(const Shown &got, const Shown &want)
{
    const int cx = (want.cursor & 0x38) * 4, cy = (want.cursor & 7) * 32;
    int bad = 0;
    std::string first;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            const bool view = x < 256;
            const bool numbers = x >= 258 && x < 282 && ((y >= 8 && y < 16) || (y >= 18 && y < 26));
            const bool strip = x >= 286 && x < 318 && ((y >= 1 && y < 132) || (y >= 140 && y < 172));
            const bool frame = x >= cx && x < cx + 32 && y >= cy && y < cy + 32 &&
                               (x == cx || x == cx + 31 || y == cy || y == cy + 31);
            if (!(view || numbers || strip) || frame)
                continue;
            if (got.display[320 * y + x] != want.display[320 * y + x] && bad++ < 5)
                first += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    if (got.screen_bitmap != want.screen_bitmap)
        return ::testing::AssertionFailure() << "the screen bitmaps differ";
    if (bad)
        return ::testing::AssertionFailure() << bad << " display pixels differ:" << first;
    return ::testing::AssertionSuccess();
}

TEST_F(Undo, TheDisplayAfterAnUndoOrRedoIsThatOfAFreshLoadOfThePlace)
{
    for (unsigned seed : {7u, 8u, 9u})
        for (int undos = 1; undos <= 3; undos++) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(undos) + " undos");
            Rng rng(seed);
            start_editor_for_test(seed);
            run_random_session(rng, 60);
            for (int n = 0; n < undos; n++) {
                // Away from the step's place first, so that the undo must go there.
                script_command(SCREEN_STEP, rng);
                script_command(LEVEL_STEP, rng);
                run();
                ASSERT_TRUE(undo_available(doc()));
                undo_key();
            }
            if (undos == 3) {
                script_command(LEVEL_STEP, rng);
                run();
                redo_key();
            }
            const Shown shown = what_shows();
            EXPECT_EQ(view().obj_sel_active, 0);

            // A second editor on the same bytes, led to that place by the keys.
            const std::vector<unsigned char> image = image_copy();
            start_editor_for_test(seed, false);
            memcpy(image_for_test(), image.data(), ROM_FILE_SIZE);
            view().cursor_cell = static_cast<unsigned char>(shown.cursor);
            open_main_display(session());
            press_times(KEY_F2, shown.level);
            press_times(KEY_PGUP, pageups_to(shown.level, shown.screen));
            ASSERT_EQ(view().cur_screen, shown.screen);
            EXPECT_TRUE(same_display(what_shows(), shown));
        }
}

// ---- Redo, and nothing to undo --------------------------------------------------------------

TEST_F(Undo, ANewStepAfterAnUndoDropsTheRedoSteps)
{
    const uint32_t cell = level_table[0].layout_offset + 8;
    const unsigned char old_cell = doc().byte(cell);
    for (int slot : {1, 2}) {
        script_click(300, 1 + 33 * slot, 2);
        script_click(40, 8, 1);
        run();
    }
    const unsigned char second = doc().byte(cell);
    undo_key();
    ASSERT_TRUE(redo_available(doc()));
    script_click(300, 100, 2);   // slot 3
    script_click(40, 8, 1);
    run();
    EXPECT_FALSE(redo_available(doc()));
    EXPECT_EQ(journal_step_count(doc()), 2u);
    redo_key();
    EXPECT_NE(doc().byte(cell), second);
    undo_key();
    undo_key();
    EXPECT_EQ(doc().byte(cell), old_cell);
}

TEST_F(Undo, AnUndoOnTheLevelShownKeepsTheStripPageAndThePickedMetatile)
{
    const uint32_t cell = level_table[0].layout_offset + 8;
    const unsigned char old_cell = doc().byte(cell);
    press(KEY_TAB);                        // the strip's second page: metatiles 4-7
    script_click(300, 1 + 33 * 2, 2);      // pick its third, metatile 6
    script_click(40, 8, 1);
    run();
    press(KEY_PGUP);
    ASSERT_EQ(view().cur_metatile, 6);
    ASSERT_NE(old_cell, 6);
    const uint16_t page = view().strip_pos;
    undo_key();
    EXPECT_EQ(doc().byte(cell), old_cell);
    EXPECT_EQ(view().cur_screen, 0);
    EXPECT_EQ(view().strip_pos, page);
    EXPECT_EQ(view().cur_metatile, 6);
    // The strip shows that page and the preview box the picked metatile, drawn from the level.
    const unsigned char *defs = doc().rom() + level_table[0].metatile_offset;
    const unsigned char *attrs = doc().rom() + level_table[0].attr_offset;
    EXPECT_TRUE(area_matches(screen, 286, 1, 32, 32, [&](int x, int y) {
        return metatile_pixel(defs, attrs, view().chr_tiles, view().level_palette, 4, x, y);
    }));
    EXPECT_TRUE(area_matches(screen, 286, 140, 32, 32, [&](int x, int y) {
        return metatile_pixel(defs, attrs, view().chr_tiles, view().level_palette, 6, x, y);
    }));
    // A left click places the picked metatile again.
    script_click(40, 40, 1);
    run();
    EXPECT_EQ(doc().byte(level_table[0].layout_offset + 9), 6);
}

TEST_F(Undo, UndoWithNothingToUndoChangesNothing)
{
    press_times(KEY_PGUP, 2);
    const std::vector<unsigned char> before = image_copy();
    const Shown shown = what_shows();
    undo_key();
    redo_key();
    redo_key(false);
    expect_image(before);
    EXPECT_EQ(view().cur_screen, 2);
    EXPECT_TRUE(same_display(what_shows(), shown));
    EXPECT_FALSE(holding()) << "a key's hold outlived its release";
}

TEST_F(Undo, ZAndYWithoutCtrlAreNoCommand)
{
    place_at_cell_8();
    const std::vector<unsigned char> placed = image_copy();
    script_key_down(KEY_Z);
    script_key_down(KEY_Y);
    script_nothing(3);
    EXPECT_EQ(run_main_loop(), 0);
    EXPECT_FALSE(holding()) << "with Z and Y held and no Ctrl a command ran";
    expect_image(placed);
    EXPECT_TRUE(undo_available(doc()));
}

TEST_F(Undo, UndoOfAStepOnAnotherLevelShowsThatLevelAndScreen)
{
    press_times(KEY_F2, 3);
    press_times(KEY_PGUP, 5);
    place_at_cell_8();
    press_times(KEY_F2, 7);   // level 10
    press_times(KEY_PGUP, 16);
    undo_key();
    EXPECT_EQ(view().cur_level, 3);
    EXPECT_EQ(view().cur_screen, 5);
    EXPECT_EQ(current_layout(view()), level_table[3].layout_offset + 64 * 5);
    // Navigation from there goes on as from that screen.
    press(KEY_PGUP);
    EXPECT_EQ(view().cur_screen, 6);
}

TEST_F(Undo, TheTitleStarFollowsUndoAndRedo)
{
    place_at_cell_8();
    EXPECT_EQ(window_title()[0], '*');
    undo_key();
    EXPECT_EQ(window_title()[0], 'b');
    redo_key();
    EXPECT_EQ(window_title()[0], '*');
}

// The editor in a folder of its own, where F5 writes megaman2.nes.
class UndoAndSave : public Undo {
protected:
    InTempFolder folder{"brimox-undo"};
};

TEST_F(UndoAndSave, UndoingBackToTheSavedImageClearsTheStarAndPastItSetsItAgain)
{
    place_at_cell_8();
    script_key(KEY_F5);
    script_key(KEY_ENTER);   // ends the save's message
    run();
    ASSERT_TRUE(saved_file_equals_memory());
    EXPECT_EQ(window_title()[0], 'b');
    script_click(300, 70, 2);   // another metatile, at another cell
    script_click(100, 50, 1);
    run();
    EXPECT_EQ(window_title()[0], '*');
    undo_key();
    EXPECT_EQ(window_title()[0], 'b') << "back to the image as saved";
    undo_key();
    EXPECT_EQ(window_title()[0], '*') << "before the save the image differs from the file";
    redo_key();
    EXPECT_EQ(window_title()[0], 'b');
}

// ---- Undo inside the editors ----------------------------------------------------------------

TEST_F(Undo, ThePaletteEditorUndoesAndRedoesItsOwnStepsOnly)
{
    const std::vector<unsigned char> start = image_copy();
    const uint32_t cell = level_table[0].layout_offset + 8, block = level_table[0].palette_offset;
    place_at_cell_8();   // a step before the editor
    const std::vector<unsigned char> placed = image_copy();
    ASSERT_NE(placed, start);

    script_key(KEY_F9);
    script_click(20, 36, 2);    // pick 0x05
    script_click(20, 116, 1);   // entry 9
    script_click(2, 16, 2);     // pick 0x00
    script_click(35, 116, 1);   // entry 10
    script_ctrl_key(KEY_Z);
    script_ctrl_key(KEY_Z);
    script_ctrl_key(KEY_Z);     // the placement was made before the editor: it stays
    script_ctrl_key(KEY_Y);
    script_key(KEY_ENTER);
    run();
    expect_image(placed, static_cast<int>(block + 9), 0x05);

    // From the main display every step is in reach.
    undo_key();
    expect_image(placed);
    undo_key();
    expect_image(start);
    EXPECT_EQ(doc().byte(cell), start[ROM_HEADER_SIZE + cell]);
}

std::vector<unsigned char> picture_pixels()
{
    std::vector<unsigned char> p;
    for (int y = 0; y < 240; y++)
        p.insert(p.end(), view().picture_bmp->line[y], view().picture_bmp->line[y] + 256);
    return p;
}

// What each editor shows right after a Ctrl+Z in it: the script ends while the editor is still
// open, so the test looks at the editor's own view.
TEST_F(Undo, EachEditorShowsTheUndoneStepAtOnce)
{
    // Palette editor: the panel swatch of entry 9 and the screen are back to the old colours.
    {
        const std::vector<unsigned char> screen_before = what_shows().screen_bitmap;
        const unsigned char old_colour = view().level_palette[9];
        script_key(KEY_F9);
        script_click(20, 36, 2);
        script_click(20, 116, 1);   // entry 9
        script_ctrl_key(KEY_Z);
        run_main_loop();
        ASSERT_EQ(top_mode(session()).mode, &palette_mode);
        ASSERT_NE(old_colour, 0x05);
        EXPECT_EQ(screen_pixel(24, 120), old_colour);
        EXPECT_EQ(what_shows().screen_bitmap, screen_before);
        EXPECT_FALSE(undo_available(doc()));
    }
    // Metatile attribute editor: the cursor's cell is composed and rendered again.
    {
        SetUp();
        const std::vector<unsigned char> screen_before = what_shows().screen_bitmap;
        script_key(KEY_A);
        script_click(20, 4, 2);
        script_ctrl_key(KEY_Z);
        run_main_loop();
        ASSERT_EQ(top_mode(session()).mode, &attribute_mode);
        EXPECT_FALSE(undo_available(doc()));
        EXPECT_TRUE(redo_available(doc()));
        EXPECT_EQ(what_shows().screen_bitmap, screen_before);
    }
    // Picture editor, with a step made in the palette editor that it opened.
    {
        SetUp();
        render_picture(doc(), view());
        const std::vector<unsigned char> picture_before = picture_pixels();
        script_key(KEY_F10);
        script_click(4, 4, 1);      // a quarter of area 0
        script_key(KEY_F9);
        script_click(20, 36, 2);
        script_click(20, 116, 1);   // picture palette entry 9
        script_key(KEY_ENTER);
        script_ctrl_key(KEY_Z);
        script_ctrl_key(KEY_Z);
        run_main_loop();
        ASSERT_EQ(top_mode(session()).mode, &picture_mode);
        EXPECT_FALSE(undo_available(doc()));
        EXPECT_EQ(picture_pixels(), picture_before);
        EXPECT_EQ(screen_pixel(0, 0), 48);   // the selection frame of area 0 is drawn again
    }
}

// ---- Names of the steps -----------------------------------------------------------------------

// The cell's metatile on the current screen.
int cell_metatile(int cell) { return doc().byte(current_layout(view()) + cell); }

std::string hex2(int v)
{
    char text[8];
    snprintf(text, sizeof text, "$%02X", v & 0xFF);
    return text;
}

// Each kind of edit names its step; an undo says "undid: NAME" in the title's notice and a redo
// "redid: NAME", until the next command.
TEST_F(Undo, EachStepIsNamedAndUndoAndRedoSayIt)
{
    struct Case {
        const char *what;
        std::string (*make)();   // scripts the edit, returns the name its step must have
    };
    const Case cases[] = {
        {"a placement", [] {
             const int m = view().strip_start + 1 == cell_metatile(8) ? 2 : 1;
             script_click(300, m == 1 ? 34 : 67, 2);
             script_click(40, 8, 1);
             return "place " + hex2(view().strip_start + m) + " at 1,0";
         }},
        {"a stroke over three cells", [] {
             script_move(10, 10);
             script_buttons(1);
             script_move(40, 10);
             script_move(70, 10);
             script_buttons(0);
             return std::string("paint 3 cells");
         }},
        {"a paste", [] {
             script_ctrl_key(KEY_A);
             script_ctrl_key(KEY_C);
             script_key(KEY_PGUP);
             script_ctrl_key(KEY_V);
             return std::string("paste 64 cells");
         }},
        {"an insert", [] {
             script_key(KEY_INSERT);
             return std::string("insert object");
         }},
        {"a colour", [] {
             script_key(KEY_F9);
             script_click(20, 36, 2);    // colour 0x05
             script_click(20, 116, 1);   // entry 9
             script_key(KEY_ENTER);
             return std::string("colour 9 = $05");
         }},
        {"a picture colour", [] {
             script_key(KEY_F10);
             script_key(KEY_F9);
             script_click(20, 36, 2);
             script_click(20, 116, 1);
             script_key(KEY_ENTER);
             script_key(KEY_ENTER);
             return std::string("picture colour");
         }},
        {"an attribute step", [] {
             script_key(KEY_A);
             script_click(5, 5, 2);
             script_key(KEY_ENTER);
             return "attributes of " + hex2(cell_metatile(0));
         }},
        {"a picture attribute", [] {
             script_key(KEY_F10);
             script_click(5, 5, 1);
             script_key(KEY_ENTER);
             return std::string("picture attribute");
         }},
        {"a metatile quarter", [] {
             const int m = cell_metatile(0);
             const int block = (doc().byte(level_table[view().cur_level].metatile_offset + 4 * m) + 1) & 63;
             script_key(KEY_M);
             script_click(168 + 16 * (block % 8) + 1, 24 + 16 * (block / 8) + 1, 2);
             script_click(10, 30, 1);
             script_key(KEY_ENTER);
             return "quarter of " + hex2(m) + " = block " + hex2(block);
         }},
        {"a block stroke", [] {
             const int block = doc().byte(level_table[view().cur_level].metatile_offset + 4 * cell_metatile(0)) & 63;
             const int colour = (block_pixel(view(), block, 0, 0) + 1) & 3;
             script_key(KEY_T);
             script_key(KEY_1 + colour);
             script_click(161, 25, 1);
             script_key(KEY_ENTER);
             return "stroke on block " + hex2(block);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start_editor_for_test();
        const std::string name = c.make();
        run();
        ASSERT_EQ(journal_step_count(doc()), 1u);
        EXPECT_EQ(doc().journal.names.back(), name);
        undo_key();
        EXPECT_STREQ(session().notice, ("undid: " + name).c_str());
        EXPECT_NE(strstr(window_title(), ("undid: " + name).c_str()), nullptr) << window_title();
        redo_key();
        EXPECT_STREQ(session().notice, ("redid: " + name).c_str());
        script_key(KEY_DOWN);
        run();
        EXPECT_STREQ(session().notice, "") << "the next command takes the words away";
    }
}

TEST_F(Undo, EveryStepOfARandomSessionHasAName)
{
    Rng rng(5);
    run_random_session(rng, 400);
    ASSERT_GT(doc().journal.names.size(), 20u);
    for (const std::string &name : doc().journal.names)
        EXPECT_FALSE(name.empty());
}

} // namespace
