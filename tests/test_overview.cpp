// The level as a whole: the path edits on run bytes (each with its exact bytes, and each refusal),
// the editor screens against navigation, the overview (thumbnails equal to the sampling of each
// screen rendered alone, where they stand, the frames, a click that goes to a screen as navigation
// does, Ctrl+C and Ctrl+V of whole screens, the path keys as one step each), and where a metatile
// is used (U's frames, N and Shift+N in order with their wrap, Ctrl+R and Ctrl+Shift+R, Shift+Tab in
// the metatile editor).
#include <allegro.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/metatile_editor.h"
#include "editors/metatile_uses.h"
#include "editors/overview.h"
#include "render/render.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ---- The path's run bytes -------------------------------------------------------------------

struct PathCase {
    const char *what;
    // One byte a run: the low nibble is its count of screens less one, 0x40 turns down and 0x80 up
    // after its last screen, and 0x20 is the h-roll. {0x02, 0x41, 0x03} is screens 0-2, 3-4 and
    // 5-8, with the boss after them as screen 9.
    Bytes runs;
    int screen;
    PathEdit edit;
    Bytes after;           // the bytes made, or empty when refused
    const char *refusal;   // words the refusal holds
};

// Moving an end later adds one to a run's low nibble and takes one from the next: 0x02, 0x41
// becomes 0x03, 0x40. In the off-grid case 16 + 15 + 1 screens fill columns 0 to 31; the turn down
// keeps the boss in column 31, and running on right would put it in column 32. A run byte of 0 is
// refused because 0 ends the map: 0x40 without its turn would be 0.
const PathCase path_cases[] = {
    // Turns where a run ends: the other direction's bit goes, bits 4 and 5 stay.
    {"down at a run end", {0x02, 0x41, 0x03}, 2, PATH_DOWN, {0x42, 0x41, 0x03}, nullptr},
    {"up keeps bits 4 and 5", {0x72, 0x41, 0x03}, 2, PATH_UP, {0xB2, 0x41, 0x03}, nullptr},
    {"down clears up", {0x02, 0x81, 0x03}, 4, PATH_DOWN, {0x02, 0x41, 0x03}, nullptr},
    {"right clears the turn and the h-roll", {0x02, 0xF1, 0x03}, 4, PATH_RIGHT, {0x02, 0x11, 0x03}, nullptr},
    {"h-roll on", {0x02, 0x41, 0x03}, 2, PATH_HROLL, {0x22, 0x41, 0x03}, nullptr},
    {"h-roll off", {0x32, 0x41, 0x03}, 2, PATH_HROLL, {0x12, 0x41, 0x03}, nullptr},
    {"the last run may turn", {0x02, 0x01}, 4, PATH_DOWN, {0x02, 0x41}, nullptr},
    // A run's end moved: the next run gives or takes the screen.
    {"end later", {0x02, 0x41, 0x03}, 2, PATH_END_LATER, {0x03, 0x40, 0x03}, nullptr},
    {"end earlier", {0x02, 0x41, 0x03}, 2, PATH_END_EARLIER, {0x01, 0x42, 0x03}, nullptr},
    {"end later to 16", {0x1E, 0x41}, 14, PATH_END_LATER, {0x1F, 0x40}, nullptr},
    // Refusals.
    {"inside a run", {0x02, 0x41, 0x03}, 1, PATH_DOWN, {}, "only where a run ends"},
    {"h-roll inside a run", {0x02, 0x41, 0x03}, 0, PATH_HROLL, {}, "only where a run ends"},
    {"the boss", {0x02, 0x41, 0x03}, 9, PATH_UP, {}, "boss"},
    {"the boss's run end", {0x02, 0x41, 0x03}, 9, PATH_END_LATER, {}, "boss"},
    {"h-roll on a turn", {0x42, 0x41, 0x03}, 2, PATH_HROLL, {}, "without a turn"},
    {"a run byte of 0 by R", {0x40, 0x01}, 0, PATH_RIGHT, {}, "run byte of 0"},
    {"a run byte of 0 by L", {0x20, 0x01}, 0, PATH_HROLL, {}, "run byte of 0"},
    {"a run byte of 0 by a shorter run", {0x01, 0x02}, 1, PATH_END_EARLIER, {}, "run byte of 0"},
    {"two screens on a cell", {0x40, 0x40, 0x01}, 1, PATH_UP, {}, "two screens"},
    {"off the grid", {0x0F, 0x0E, 0x50}, 31, PATH_RIGHT, {}, "32 x 32 grid"},
    {"end moved inside a run", {0x02, 0x41, 0x03}, 1, PATH_END_LATER, {}, "ends no run"},
    {"end moved on the last run", {0x02, 0x41, 0x03}, 8, PATH_END_EARLIER, {}, "last run"},
    {"a run below 1 screen", {0x40, 0x01}, 0, PATH_END_EARLIER, {}, "at least 1"},
    {"the next run below 1 screen", {0x01, 0x40, 0x01}, 1, PATH_END_LATER, {}, "at least 1"},
    {"a run above 16 screens", {0x0F, 0x41}, 15, PATH_END_LATER, {}, "at most 16"},
    {"the next run above 16 screens", {0x41, 0x0F}, 1, PATH_END_EARLIER, {}, "at most 16"},
};

TEST(PathEdits, MakeExactlyTheseBytesOrRefuse)
{
    for (const PathCase &c : path_cases) {
        SCOPED_TRACE(c.what);
        // A case that began faulty could be refused for its own runs and not for the edit.
        ASSERT_EQ(path_fault(c.runs.data(), static_cast<int>(c.runs.size())), nullptr) << "the case starts sound";
        Bytes after;
        const char *fault = edit_path(c.runs, c.screen, c.edit, after);
        if (c.refusal) {
            ASSERT_NE(fault, nullptr);
            EXPECT_NE(strstr(fault, c.refusal), nullptr) << fault;
            // after began empty, so a refused edit must still fill it with a copy of the runs.
            EXPECT_EQ(after, c.runs) << "a refused edit leaves the bytes";
        } else {
            EXPECT_EQ(fault, nullptr) << fault;
            EXPECT_EQ(after, c.after);
        }
    }
}

// No edit changes the count of bytes or of screens: decoded again, the same number of screens.
TEST(PathEdits, KeepTheScreensAndTheBytes)
{
    for (const PathCase &c : path_cases) {
        if (c.refusal)
            continue;
        SCOPED_TRACE(c.what);
        LevelPath before, after;
        decode_path_bytes(c.runs.data(), static_cast<int>(c.runs.size()), before);
        decode_path_bytes(c.after.data(), static_cast<int>(c.after.size()), after);
        // A moved end takes from one run what it gives to the other: 3 + 2 screens become 4 + 1,
        // still 5.
        EXPECT_EQ(after.screens.size(), before.screens.size());
        EXPECT_EQ(path_change_fault(c.runs, c.after), nullptr);
    }
}

TEST(PathEdits, AChangedSetOfRunsMustKeepItsCountsAndBeSound)
{
    const Bytes runs = {0x02, 0x41, 0x03};
    EXPECT_EQ(path_change_fault(runs, {0x03, 0x40, 0x03}), nullptr);
    EXPECT_NE(strstr(path_change_fault(runs, {0x02, 0x41}), "number of runs"), nullptr);
    EXPECT_NE(strstr(path_change_fault(runs, {0x02, 0x41, 0x04}), "number of screens"), nullptr);
    // The counts are kept here, 1 + 4 + 4 screens against 3 + 2 + 4, so only the zero byte is left
    // to refuse.
    EXPECT_NE(strstr(path_change_fault(runs, {0x00, 0x43, 0x03}), "run byte of 0"), nullptr);
}

// ---- Editor screens -------------------------------------------------------------------------

class Level : public FreshEditor {};

// The screens Page Up reaches from screen 0, in order.
std::vector<int> page_up_walk(int level)
{
    reload_level(level);
    std::vector<int> walk = {view().cur_screen};
    for (;;) {
        press(KEY_PGUP);
        // A press that leaves the screen unchanged marks the end, so the walk counts on Page Up
        // stopping at the last screen and not wrapping to the first.
        if (view().cur_screen == walk.back())
            return walk;
        walk.push_back(view().cur_screen);
    }
}

TEST_F(Level, TheEditorScreensAreThoseNavigationReaches)
{
    for (int level = 0; level < LEVEL_COUNT; level++) {
        SCOPED_TRACE(level);
        EXPECT_EQ(editor_screens(doc(), level), page_up_walk(level));
    }
    // Navigation jumps from 1 to 16 in this level, which leaves out 2 to 15, among them 9.
    EXPECT_EQ(editor_screens(doc(), 12), (std::vector<int>{0, 1, 16, 17, 18}));
    EXPECT_FALSE(is_editor_screen(doc(), 12, 9));
    EXPECT_FALSE(is_editor_screen(doc(), 0, 24));
}

// ---- Thumbnails -----------------------------------------------------------------------------

// The sampling of screen_bmp as the editor rendered the screen it shows.
Bytes sampled_screen()
{
    Bytes out(THUMBNAIL_PIXELS);
    // One pixel is taken from each 8 by 8 block, at 4, 4 within it: i = 31 reads column 252 of the
    // 256. Rows of 32 follow one another in out.
    for (int j = 0; j < 32; j++)
        for (int i = 0; i < 32; i++)
            out[32 * j + i] = static_cast<unsigned char>(bitmap_pixel(view().screen_bmp, 8 * i + 4, 8 * j + 4));
    return out;
}

Bytes thumbnail(int level, int screen)
{
    Bytes out(THUMBNAIL_PIXELS);
    EXPECT_TRUE(render_thumbnail(doc(), level, screen, out.data()));
    return out;
}

TEST_F(Level, AThumbnailIsTheSamplingOfTheScreenRenderedAlone)
{
    // Screens reached by Page Up: level 10's second section, level 12's screen 1 in its alternate
    // colours and the screens behind its jump.
    for (int level : {0, 10, 12}) {
        reload_level(level);
        // editor_screens gives the order Page Up takes, so the press at the end of each pass
        // brings up the screen the next pass compares. sampled_screen reads whatever is shown, so
        // the two must stay in step.
        for (int screen : editor_screens(doc(), level)) {
            SCOPED_TRACE(std::to_string(level) + ":" + std::to_string(screen));
            EXPECT_EQ(thumbnail(level, screen), sampled_screen());
            press(KEY_PGUP);
        }
    }
    EXPECT_NE(thumbnail(10, 16), thumbnail(10, 14)) << "the second section's tiles";
    // Level 12's screens that navigation never reaches: in the level's own tiles and colours.
    reload_level(12);
    for (int screen = 2; screen < 16; screen++) {
        SCOPED_TRACE(screen);
        // Page Up does not lead to these screens, so the number is set by hand and the steps are
        // run in order: compose_screen fills the view from the document, then render_screen draws
        // it into the bitmap that sampled_screen reads.
        view().cur_screen = static_cast<unsigned char>(screen);
        compose_screen(doc(), view());
        render_screen(view());
        EXPECT_EQ(thumbnail(12, screen), sampled_screen());
    }
}

// ---- The overview ---------------------------------------------------------------------------

const PathScreen &path_screen(int k) { return overview(session()).path.screens[k]; }

// The display pixel in the middle of path screen k's cell, with the view where it is.
struct Point {
    int x, y;
};
// The cells start at y = 16 and are 32 pixels square: a cell 3 columns right of c0 and 1 row below
// r0 has its centre at 112, 64. The point lies off the display when the view does not hold the
// cell, which bring_into_view relies on.
Point cell_centre(int k)
{
    const Overview &o = overview(session());
    return {32 * (path_screen(k).column - o.c0) + 16, 16 + 32 * (path_screen(k).row - o.r0) + 16};
}

// The page-ups move the editor before the overview opens, which decides where its view starts and
// which cell is current. A failed ASSERT leaves only this function, not the test.
void open_overview_on(int level, int pageups)
{
    reload_level(level);
    press_times(KEY_PGUP, pageups);
    press(KEY_O);
    ASSERT_EQ(top_mode(session()).mode, &overview_mode);
}

// The arrows scroll the view until path screen k's cell is in it.
void bring_into_view(int k)
{
    // The view starts at column 22 and row 25 at the furthest, so 47 single steps are enough to
    // reach a cell and 64 leave room. The centre is worked out again in each pass, as a press
    // moves the view.
    for (int i = 0; i < 64; i++) {
        const Point p = cell_centre(k);
        if (p.x < 0)
            press(KEY_LEFT);
        else if (p.x >= 320)
            press(KEY_RIGHT);
        else if (p.y < 16)
            press(KEY_UP);
        else if (p.y >= 240)
            press(KEY_DOWN);
        else
            return;
    }
    ADD_FAILURE() << "path screen " << k << " cannot be scrolled into view";
}

// The scrolling has to come first: it uses plain arrows, while with Shift held Left and Right move
// the end of a run, and it changes where the cell stands. The modifiers go down before the key and
// come up after it, so none is left held for the next script.
void press_over(int k, int key, bool shift = false, bool ctrl = false)
{
    bring_into_view(k);
    const Point p = cell_centre(k);
    script_move(p.x, p.y);
    if (shift)
        script_shift(1);
    if (ctrl)
        script_ctrl(1);
    script_key(key);
    if (shift)
        script_shift(0);
    if (ctrl)
        script_ctrl(0);
    script_nothing();
    run_main_loop();
}

void click_over(int k)
{
    bring_into_view(k);
    const Point p = cell_centre(k);
    script_click(p.x, p.y, BUTTON_LEFT);
    script_nothing();
    run_main_loop();
}

TEST_F(Level, TheOverviewDrawsEachThumbnailWhereThePathPutsIt)
{
    open_overview_on(0, 5);
    const Overview &o = overview(session());
    // Decoded here from the image, so the expected places do not come from the overview's own copy
    // of the path.
    LevelPath path;
    decode_path(doc(), view().layout_map_offset, path);
    const PathScreen &current = path.screens[5];
    // The view is 10 cells wide and 7 high, so in the 32 by 32 grid it can start no further than
    // 22 and 25. The current screen stands 4 columns and 3 rows in, where those limits allow:
    // column 9 gives c0 = 5, column 2 gives 0.
    EXPECT_EQ(o.c0, std::max(0, std::min(22, current.column - 4)));
    EXPECT_EQ(o.r0, std::max(0, std::min(25, current.row - 3)));
    const int count = static_cast<int>(level_table[0].screen_count);
    int drawn = 0;
    for (int k = 0; k < static_cast<int>(path.screens.size()); k++) {
        const PathScreen &p = path.screens[k];
        const int x = 32 * (p.column - o.c0), y = 16 + 32 * (p.row - o.r0);
        // Cells outside the view are passed over: 288 and 208 are the last places where 32 pixels
        // fit in 320 by 240.
        if (x < 0 || x > 288 || y < 16 || y > 208)
            continue;
        SCOPED_TRACE(k);
        drawn++;
        const Bytes t = k < count ? thumbnail(0, k) : Bytes(THUMBNAIL_PIXELS, 13);
        // The current screen has a frame 2 pixels wide in 0x30; one in no run or past the level's
        // screens has 1 pixel of 0x16, and the others have none.
        const int ring = k == 5 ? 2 : (p.run < 0 || k >= count) ? 1 : 0;
        const int colour = k == 5 ? 0x30 : 0x16;
        EXPECT_TRUE(area_matches(screen, x, y, 32, 32, [&](int i, int j) {
            // The distance to the nearest edge is 0 on the outermost pixels and 1 just inside
            // them, so a ring of 2 takes both and a ring of 0 takes none.
            const bool on_frame = std::min(std::min(i, j), std::min(31 - i, 31 - j)) < ring;
            return on_frame ? colour : t[32 * j + i];
        }));
    }
    // Without this the loop could pass by skipping each cell.
    EXPECT_GE(drawn, 5);
    // The band and a cell with no screen are colour 13.
    EXPECT_TRUE(area_matches(screen, 0, 12, 320, 4, [](int, int) { return 13; }));
}

TEST_F(Level, TheArrowsAndTheWheelScrollWithinTheGrid)
{
    open_overview_on(0, 0);
    Overview &o = overview(session());
    EXPECT_EQ(o.c0, 0);
    EXPECT_EQ(o.r0, 0);
    press(KEY_LEFT);
    press(KEY_UP);
    EXPECT_EQ(o.c0, 0);
    EXPECT_EQ(o.r0, 0);
    // There are 22 and 25 steps to take, so the surplus presses test the limit.
    press_times(KEY_RIGHT, 30);
    press_times(KEY_DOWN, 30);
    EXPECT_EQ(o.c0, 22);
    EXPECT_EQ(o.r0, 25);
    script_move(100, 100);
    script_wheel(1);
    script_nothing();
    run_main_loop();
    EXPECT_EQ(o.r0, 24);
    script_wheel(-1);
    script_nothing();
    run_main_loop();
    EXPECT_EQ(o.r0, 25);
}

TEST_F(Level, AClickGoesToTheScreenAsNavigationWould)
{
    const struct {
        int level, screen;
    } cases[] = {{0, 9}, {10, 16}, {12, 17}, {12, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + ":" + std::to_string(c.screen));
        // The same screen reached by Page Up, for comparison.
        reload_level(c.level);
        // This ends only when paging reaches the screen, so the cases must be editor screens.
        while (view().cur_screen != c.screen)
            press(KEY_PGUP);
        const Bytes by_paging = sampled_screen();
        const LevelState paged = view();
        // The level starts afresh, so the section, colours and palette that paging set must now
        // come from the click itself.
        open_overview_on(c.level, 0);
        click_over(c.screen);
        EXPECT_EQ(session().mode_count, 1) << "back on the main display";
        EXPECT_EQ(view().cur_level, c.level);
        EXPECT_EQ(view().cur_screen, c.screen);
        EXPECT_EQ(view().section_flag, paged.section_flag);
        EXPECT_EQ(view().alt_colours_on, paged.alt_colours_on);
        EXPECT_EQ(memcmp(view().level_palette, paged.level_palette, 32), 0);
        EXPECT_EQ(sampled_screen(), by_paging);
    }
}

TEST_F(Level, AClickOnAScreenTheEditorNeverShowsIsRefused)
{
    open_overview_on(12, 0);
    click_over(9);
    EXPECT_EQ(top_mode(session()).mode, &overview_mode);
    EXPECT_EQ(view().cur_screen, 0);
    EXPECT_NE(strstr(session().notice, "never shows screen 9"), nullptr) << session().notice;
    // Enter goes back without moving.
    press(KEY_ENTER);
    EXPECT_EQ(session().mode_count, 1);
    EXPECT_EQ(view().cur_screen, 0);
}

TEST_F(Level, CtrlCAndCtrlVCopyAndPasteWholeScreens)
{
    open_overview_on(0, 0);
    const uint32_t layout = level_table[0].layout_offset;
    // Each screen is 64 bytes of layout, so screen 3 begins 192 bytes in. The copy is made before
    // the paste, so that the check does not depend on what was written.
    const Bytes from = copy_of(doc().rom() + layout + 64 * 3, 64);
    const std::vector<unsigned char> before = image_copy();
    press_over(3, KEY_C, false, true);
    EXPECT_EQ(session().clipboard.w, 8);
    EXPECT_EQ(session().clipboard.h, 8);
    press_over(7, KEY_V, false, true);
    // These are the offsets where screens 3 and 7 differ before the paste; with none, pasting
    // would prove nothing. The image copy includes the file header, which layout offsets do not
    // count, hence ROM_HEADER_SIZE.
    std::vector<int> changed;
    for (int i = 0; i < 64; i++)
        if (before[ROM_HEADER_SIZE + layout + 64 * 7 + i] != from[i])
            changed.push_back(static_cast<int>(layout + 64 * 7 + i));
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(copy_of(doc().rom() + layout + 64 * 7, 64), from);
    EXPECT_EQ(journal_step_count(doc()), 1u);
    EXPECT_EQ(thumbnail(0, 7), thumbnail(0, 3)) << "the thumbnail drawn again";
    const Point p = cell_centre(7);
    // The centre less 16 is the cell's corner. A point 9 pixels in from it is clear of the widest
    // frame, and index 32 * 9 + 9 is the same pixel of the thumbnail.
    EXPECT_EQ(getpixel(screen, p.x - 16 + 9, p.y - 16 + 9), thumbnail(0, 3)[32 * 9 + 9]);
    press_ctrl(KEY_Z);
    expect_image(before);
}

// The run byte offset and value of the run that path screen k belongs to.
uint32_t run_offset(int k) { return overview(session()).path.offset + path_screen(k).run; }

// The first path screen, counted from `from`, that ends a run with a next one.
int run_end_with_next(int from = 0)
{
    const Overview &o = overview(session());
    // The last run is passed over, since it has no next run to trade a screen with.
    for (int k = from; k < static_cast<int>(o.path.screens.size()); k++)
        if (o.path.screens[k].run_end && o.path.screens[k].run + 1 < o.path.run_count)
            return k;
    return -1;
}

TEST_F(Level, ThePathKeysWriteTheMapAsOneStepEach)
{
    open_overview_on(0, 0);
    const std::vector<unsigned char> before = image_copy();
    const int k = run_end_with_next();
    ASSERT_GE(k, 0);
    const uint32_t at = run_offset(k);
    // The wanted bytes all start from this first value, though the edits build on each other: down
    // and up set one turn bit and clear the other, and right clears both with the h-roll. 0x02
    // goes to 0x42, 0x82 and 0x02.
    const unsigned char b = doc().byte(at);
    const struct {
        int key;
        bool shift;
        int want;
        const char *name;
    } edits[] = {
        {KEY_D, false, (b | 0x40) & ~0x80, "turn down at screen"},
        {KEY_U, false, (b | 0x80) & ~0x40, "turn up at screen"},
        {KEY_R, false, b & ~0xE0, "run on right at screen"},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(e.name);
        const std::vector<unsigned char> was = image_copy();
        press_over(k, e.key, e.shift);
        if (path_fault(path_runs(doc(), overview(session()).path.offset).data(), overview(session()).path.run_count)) {
            ADD_FAILURE() << "an edit left a faulty path";
        }
        // A notice without the edit's own name is taken as a refusal, which the path in this image
        // may call for; an empty notice goes on to the byte check.
        if (session().notice[0] && strstr(session().notice, e.name) == nullptr) {
            // Refused on this image: it changed nothing.
            expect_image(was);
            continue;
        }
        expect_image(was, static_cast<int>(at), e.want);
    }
    // Shift+Right then Shift+Left: the run ends one screen later, then back.
    const unsigned char next = doc().byte(at + 1);
    const std::vector<unsigned char> was = image_copy();
    press_over(k, KEY_RIGHT, true);
    if (strstr(session().notice, "run end later")) {
        // One screen moves from the next run to this one, and the high nibble, with its turn,
        // stays.
        EXPECT_EQ(doc().byte(at) & 0x0F, (was[ROM_HEADER_SIZE + at] & 0x0F) + 1);
        EXPECT_EQ(doc().byte(at + 1) & 0x0F, (next & 0x0F) - 1);
        EXPECT_EQ(doc().byte(at) & 0xF0, was[ROM_HEADER_SIZE + at] & 0xF0);
        press_ctrl(KEY_Z);
        expect_image(was);
        EXPECT_NE(strstr(session().notice, "undid: run end later at screen"), nullptr) << session().notice;
    }
    // Every step taken back leaves the image as it was.
    for (int i = 0; i < 8; i++)
        press_ctrl(KEY_Z);
    expect_image(before);
    EXPECT_EQ(overview(session()).path.screens.size(), static_cast<size_t>(level_table[0].screen_count));
}

TEST_F(Level, PathEditsThatTheRulesRefuseChangeNothing)
{
    // A map of level 0 made for the case: 23 screens in runs, then the boss, its 24 screens.
    reload_level(0);
    // The runs are screens 0, 1, 2-3, 4-19 and 20-22, with the boss at 23; the 0 ends the map. The
    // cases below pick their screens from these: 19 ends a run that is already 16 long, 22 ends
    // the last one, and 5 is inside a run.
    const Bytes mine = {0x40, 0x40, 0x01, 0x0F, 0x02, 0x00};   // 1 + 1 + 2 + 16 + 3
    for (size_t i = 0; i < mine.size(); i++)
        rom_for_test()[view().layout_map_offset + i] = mine[i];
    // The bytes were written without a journal step, so marking them saved makes them the starting
    // point. The overview has to open after they are written, to decode the new map.
    doc().mark_saved();
    open_overview_on(0, 0);
    const std::vector<unsigned char> before = image_copy();
    const struct {
        int screen, key;
        bool shift;
        const char *refusal;
    } refused[] = {
        {1, KEY_U, false, "two screens"},      // back up onto screen 0
        {0, KEY_R, false, "run byte of 0"},    // 0x40 without its turn
        {4, KEY_D, false, "only where a run ends"},
        {4, KEY_L, false, "only where a run ends"},
        {19, KEY_RIGHT, true, "at most 16"},
        {22, KEY_LEFT, true, "last run"},
        {23, KEY_D, false, "boss"},
        {0, KEY_LEFT, true, "at least 1"},
        {5, KEY_RIGHT, true, "ends no run"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.refusal);
        press_over(r.screen, r.key, r.shift);
        EXPECT_NE(strstr(session().notice, r.refusal), nullptr) << session().notice;
        expect_image(before);
    }
    EXPECT_EQ(journal_step_count(doc()), 0u);
}

TEST_F(Level, TheTitleNamesTheScreenUnderThePointer)
{
    open_overview_on(0, 0);
    const Point p = cell_centre(2);
    script_move(p.x, p.y);
    run_main_loop();
    // A copy, so that counting the objects of screen 2 leaves the displayed state alone.
    ObjectState objects = view();
    build_object_views(objects, 2);
    char want[96];
    snprintf(want, sizeof want, "screen 2, run %d of %d", path_screen(2).run + 1, overview(session()).path.run_count);
    EXPECT_NE(strstr(window_title(), want), nullptr) << window_title();
    snprintf(want, sizeof want, "objects %d/256, %d/64", objects.list256.on_screen, objects.list64.on_screen);
    EXPECT_NE(strstr(window_title(), want), nullptr) << window_title();
}

// ---- Where a metatile is used ---------------------------------------------------------------

int layout_byte(int level, int screen, int cell)
{
    // A screen is 64 bytes stored column by column: cell 9 is column 1, row 1.
    return doc().byte(level_table[level].layout_offset + 64 * screen + cell);
}

TEST_F(Level, UFramesExactlyTheCellsHoldingThePickedMetatile)
{
    // An object drawn over a cell would hide the frame pixels read below.
    move_objects_off_screen_0();
    view().cur_metatile = static_cast<unsigned char>(layout_byte(0, 0, 9));
    // The cursor is parked on the last cell, which the loops leave out.
    view().cursor_cell = 63;
    press(KEY_U);
    int framed = 0;
    for (int cell = 0; cell < 63; cell++) {
        // Bits 3 to 5 are the column and bits 0 to 2 the row, 32 pixels each: cell 9 has 9 & 0x38
        // = 8, so x = 32, and 9 & 7 = 1, so y = 32.
        const int x = 4 * (cell & 0x38), y = 32 * (cell & 7);
        const bool uses = layout_byte(0, 0, cell) == view().cur_metatile;
        framed += uses;
        SCOPED_TRACE(cell);
        // One point on the top edge and one on the left, compared both ways: a cell without the
        // metatile must show some other colour there.
        EXPECT_EQ(getpixel(screen, x + 5, y) == 0x28, uses);
        EXPECT_EQ(getpixel(screen, x, y + 5) == 0x28, uses);
    }
    EXPECT_GE(framed, 1);
    // A pick from the strip moves the frames to its cells.
    script_click(300, 10, BUTTON_RIGHT);
    run_main_loop();
    for (int cell = 0; cell < 63; cell++) {
        SCOPED_TRACE(cell);
        EXPECT_EQ(getpixel(screen, 4 * (cell & 0x38) + 5, 32 * (cell & 7)) == 0x28,
                  layout_byte(0, 0, cell) == view().cur_metatile);
    }
    press(KEY_U);
    // 224 is seven cells, so the last column and row, with the cursor in cell 63, are left out.
    EXPECT_TRUE(screen_view_shown(0, 0, 224, 224)) << "U again: no frames";
}

TEST_F(Level, TheTitleCountsTheUsesOfThePickedMetatile)
{
    reload_level(8);   // it shares its definitions with level 0
    const unsigned char m = static_cast<unsigned char>(layout_byte(8, 0, 0));
    view().cur_metatile = m;
    press(KEY_U);
    int here = 0, level = 0, shared = 0;
    // One pass over both levels fills three counts: shared takes each match, level those in level
    // 8, and here those in its first 64 bytes, which are screen 0.
    for (int l : {0, 8})
        for (uint32_t i = 0; i < 64 * level_table[l].screen_count; i++) {
            const bool uses = doc().byte(level_table[l].layout_offset + i) == m;
            shared += uses;
            level += uses && l == 8;
            here += uses && l == 8 && i < 64;
        }
    char want[96];
    snprintf(want, sizeof want, " - $%02x used %d here, %d in the level, %d in levels 0, 8", m, here, level, shared);
    EXPECT_NE(strstr(window_title(), want), nullptr) << window_title();
}

// The editor screens of the level that hold m, in order.
std::vector<int> screens_using(int level, int m)
{
    std::vector<int> found;
    for (int screen : editor_screens(doc(), level))
        for (int cell = 0; cell < 64; cell++)
            if (layout_byte(level, screen, cell) == m) {
                found.push_back(screen);
                break;
            }
    return found;
}

int lowest_cell(int level, int screen, int m)
{
    for (int cell = 0; cell < 64; cell++)
        if (layout_byte(level, screen, cell) == m)
            return cell;
    return -1;
}

TEST_F(Level, NVisitsEveryScreenUsingItInOrderAndWraps)
{
    for (int level : {0, 12}) {
        SCOPED_TRACE(level);
        reload_level(level);
        // The metatile that most editor screens use, of those that screen 0 does not.
        int m = 0, best = 0;
        for (int c = 0; c < 256; c++) {
            const std::vector<int> using_it = screens_using(level, c);
            const int n = static_cast<int>(using_it.size());
            // using_it[0] is read only when n is above best, which is at least 0, so the list is
            // not empty. Leaving out screen 0, where the level opens, makes the first N land on
            // the first screen of the list.
            if (n > best && using_it[0] != 0) {
                best = n;
                m = c;
            }
        }
        // With a single screen a wrap would lead back to the same place, and the Shift+N check
        // needs a different one.
        ASSERT_GE(best, 2);
        view().cur_metatile = static_cast<unsigned char>(m);
        const std::vector<int> want = screens_using(level, m);
        std::vector<int> visited;
        for (size_t i = 0; i < want.size(); i++) {
            press(KEY_N);
            visited.push_back(view().cur_screen);
            EXPECT_EQ(view().cursor_cell, lowest_cell(level, view().cur_screen, m));
        }
        EXPECT_EQ(visited, want);
        EXPECT_EQ(session().notice[0], '\0') << "no wrap yet: " << session().notice;
        press(KEY_N);
        EXPECT_EQ(view().cur_screen, want[0]);
        EXPECT_NE(strstr(session().notice, "wrapped to the first"), nullptr) << session().notice;
        // Shift+N goes back the other way.
        const int at = view().cur_screen;
        script_shift(1);
        script_key(KEY_N);
        script_shift(0);
        run_main_loop();
        EXPECT_NE(view().cur_screen, at);
        EXPECT_NE(strstr(session().notice, "wrapped to the last"), nullptr) << session().notice;
        EXPECT_EQ(view().cur_screen, want.back());
    }
}

TEST_F(Level, NSaysSoWhenNoOtherScreenUsesIt)
{
    // A metatile placed on screen 0 alone.
    const uint32_t layout = level_table[0].layout_offset;
    int m = 0;
    while (!screens_using(0, m).empty())
        m++;
    rom_for_test()[layout + 10] = static_cast<unsigned char>(m);
    doc().mark_saved();
    reload_level(0);
    view().cur_metatile = static_cast<unsigned char>(m);
    press(KEY_N);
    EXPECT_EQ(view().cur_screen, 0);
    EXPECT_NE(strstr(session().notice, "no other screen"), nullptr) << session().notice;
}

TEST_F(Level, CtrlRReplacesOnTheScreenOrTheSelectionAsOneStep)
{
    const uint32_t layout = level_table[0].layout_offset;
    // The exclusive or makes sure the new metatile differs from the old. The cell under the cursor
    // gives the metatile to replace, and the picked one takes its place.
    const unsigned char from = static_cast<unsigned char>(layout_byte(0, 0, 0)), to = static_cast<unsigned char>(from ^ 0x11);
    view().cur_metatile = to;
    view().cursor_cell = 0;
    std::vector<unsigned char> before = image_copy();
    // ROM offsets gathered before the key, so expect_image can tell that these bytes changed and
    // no others did.
    std::vector<int> cells;
    for (int cell = 0; cell < 64; cell++)
        if (layout_byte(0, 0, cell) == from)
            cells.push_back(static_cast<int>(layout + cell));
    press_ctrl(KEY_R);
    expect_image(before, cells, to);
    EXPECT_EQ(journal_step_count(doc()), 1u);
    char want[64];
    snprintf(want, sizeof want, "%d cell%s: $%02X \xe2\x86\x92 $%02X", static_cast<int>(cells.size()),
             cells.size() == 1 ? "" : "s", from, to);
    EXPECT_STREQ(session().notice, want);
    press_ctrl(KEY_Z);
    expect_image(before);

    // Within the selection: columns 0-1, rows 0-3.
    view().selection = true;
    // The corners are given the wrong way round, 1, 3 before 0, 0, so the selection has to be put
    // in order before it is used.
    view().sel_c0 = 1;
    view().sel_r0 = 3;
    view().sel_c1 = view().sel_r1 = 0;
    cells.clear();
    for (int cell = 0; cell < 64; cell++)
        if (layout_byte(0, 0, cell) == from && (cell >> 3) <= 1 && (cell & 7) <= 3)
            cells.push_back(static_cast<int>(layout + cell));
    press_ctrl(KEY_R);
    expect_image(before, cells, to);
}

TEST_F(Level, CtrlShiftRReplacesOnEveryEditorScreenAsOneStep)
{
    reload_level(12);
    const uint32_t layout = level_table[12].layout_offset;
    const unsigned char from = static_cast<unsigned char>(layout_byte(12, 0, 0)), to = static_cast<unsigned char>(from ^ 0x01);
    view().cur_metatile = to;
    view().cursor_cell = 0;
    const std::vector<unsigned char> before = image_copy();
    std::vector<int> cells;
    // Only screens 0, 1, 16, 17 and 18 are gathered, so a change on another one shows up as an
    // unexpected byte.
    for (int screen : editor_screens(doc(), 12))
        for (int cell = 0; cell < 64; cell++)
            if (layout_byte(12, screen, cell) == from)
                cells.push_back(static_cast<int>(layout + 64 * screen + cell));
    script_ctrl(1);
    script_shift(1);
    script_key(KEY_R);
    script_shift(0);
    script_ctrl(0);
    script_nothing();
    run_main_loop();
    expect_image(before, cells, to);   // screens 2-15 as they were
    EXPECT_EQ(journal_step_count(doc()), 1u);
    press_ctrl(KEY_Z);
    expect_image(before);
}

TEST_F(Level, ShiftTabInTheMetatileEditorSkipsToTheNextUnusedMetatile)
{
    press(KEY_M);
    const int start = metatile_editor(session()).metatile;
    script_shift(1);
    script_key(KEY_TAB);
    script_shift(0);
    run_main_loop();
    const int m = metatile_editor(session()).metatile;
    // Unused has to hold for levels 0 and 8 together, because they share their definitions; the
    // loop below counts the raw layout bytes of all their screens, whether the editor shows them
    // or not.
    EXPECT_EQ(shared_uses(doc(), 0, static_cast<unsigned char>(m)), 0);
    int cells = 0;
    for (int l : {0, 8})
        for (uint32_t i = 0; i < 64 * level_table[l].screen_count; i++)
            cells += doc().byte(level_table[l].layout_offset + i) == m;
    EXPECT_EQ(cells, 0);
    // Each metatile stepped over has to be in use, which shows that the key stopped at the nearest
    // unused one.
    for (int k = start + 1; k < m; k++)
        EXPECT_GT(shared_uses(doc(), 0, static_cast<unsigned char>(k)), 0) << "skipped an unused one: " << k;
}

} // namespace
