// Object editing through the main loop: selecting, deselecting, switching and moving with the right
// button; Insert and Shift+Insert, Delete, Home and End; the lists shared by levels 0 and 8. The
// fixtures write object lists with chosen screen numbers straight into the image.
#include <allegro.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/app.h"
#include "objects/objects.h"
#include "render/render.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Entry {
    int screen, x, y, type;
    bool operator==(const Entry &o) const
    {
        return screen == o.screen && x == o.x && y == o.y && type == o.type;
    }
    bool operator<(const Entry &o) const
    {
        return std::tie(screen, x, y, type) < std::tie(o.screen, o.x, o.y, o.type);
    }
};

void PrintTo(const Entry &e, std::ostream *os)
{
    *os << "(" << e.screen << ", " << e.x << ", " << e.y << ", " << e.type << ")";
}

const Entry FREE = {0xFF, 0xFF, 0xFF, 0xFF};

// One list of bank row `row` in the image: n entries of four arrays of n bytes each.
struct Area {
    unsigned char *base;
    int n;
    unsigned char &at(int i, int field) const { return base[field * n + i]; }
};

Area area256(int row) { return {rom_for_test() + level_table[row].tiles_offset + 0x1600, 256}; }
Area area64(int row) { return {rom_for_test() + level_table[row].tiles_offset + 0x1A00, 64}; }

void write_entries(const Area &a, const std::vector<Entry> &entries)
{
    memset(a.base, 0xFF, 4 * a.n);
    for (size_t i = 0; i < entries.size(); i++) {
        a.at(static_cast<int>(i), 0) = static_cast<unsigned char>(entries[i].screen);
        a.at(static_cast<int>(i), 1) = static_cast<unsigned char>(entries[i].x);
        a.at(static_cast<int>(i), 2) = static_cast<unsigned char>(entries[i].y);
        a.at(static_cast<int>(i), 3) = static_cast<unsigned char>(entries[i].type);
    }
}

std::vector<Entry> read_entries(const Area &a)
{
    std::vector<Entry> out;
    for (int i = 0; i < a.n; i++)
        out.push_back({a.at(i, 0), a.at(i, 1), a.at(i, 2), a.at(i, 3)});
    return out;
}

// The whole list as expected: the given entries, then free entries.
std::vector<Entry> packed(std::vector<Entry> entries, int n)
{
    entries.resize(static_cast<size_t>(n), FREE);
    return entries;
}

void press_shift_insert()
{
    script_shift(1);
    script_key(KEY_INSERT);
    script_shift(0);
    run_main_loop();
}

void right_click(int x, int y)
{
    script_click(x, y, 2);
    script_nothing();
    run_main_loop();
}

// The right button pressed and let go at (x, y) before the pass that takes it.
void quick_right_click(int x, int y)
{
    pointer_now(x, y);
    buttons_now(BUTTON_RIGHT);
    buttons_now(0);
    script_nothing(2);
    run_main_loop();
}

// The view that a build for screen s must give, worked out from the image: the level's first
// index in the list, the entries in use, and the entries shown on s in list order.
struct ExpectedView {
    int used = 0;
    std::vector<ObjectSlot> slots;
};

ExpectedView expected_view(int level, int s, bool big)
{
    const int row = level <= 7 ? level : level - 8;
    const Area a = big ? area256(row) : area64(row);
    int first = 0, offset = 0;
    if (level >= 8) {
        offset = static_cast<int>(level_table[row].screen_count);
        for (int i = 0; i < a.n; i++)
            if (a.at(i, 0) < offset)
                first = i + 1;
    }
    ExpectedView v;
    v.used = first;
    for (int i = first; i < a.n; i++) {
        if (a.at(i, 3) != 0xFF)
            v.used++;
        if (a.at(i, 0) - offset == s)
            v.slots.push_back({static_cast<unsigned char>(i), a.at(i, 1), a.at(i, 2), a.at(i, 3)});
    }
    return v;
}

::testing::AssertionResult views_match_image()
{
    for (bool big : {true, false}) {
        const ObjectList &l = big ? view().list256 : view().list64;
        const ExpectedView v = expected_view(view().cur_level, view().cur_screen, big);
        const char *name = big ? "view().list256" : "view().list64";
        if (l.used != v.used)
            return ::testing::AssertionFailure() << name << " used " << l.used << ", expected " << v.used;
        if (l.on_screen != static_cast<int>(v.slots.size()))
            return ::testing::AssertionFailure() << name << " on_screen " << l.on_screen << ", expected "
                                                 << v.slots.size();
        for (size_t k = 0; k < v.slots.size(); k++) {
            const ObjectSlot &a = l.slots[k], &b = v.slots[k];
            if (a.index != b.index || a.x != b.x || a.y != b.y || a.type != b.type)
                return ::testing::AssertionFailure() << name << " slot " << k << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

// The marker text at (x, y) reads s in colour fg on the markers' background 0.
bool shows_marker_text(int x, int y, int type, int fg)
{
    char s[8];
    snprintf(s, sizeof s, "$%02x", type);
    BITMAP *b = create_bitmap(24, 8);
    clear_to_color(b, 0);
    textout_ex(b, font, s, 0, 0, fg, 0);
    const int tx = x > 232 ? 232 : x;
    bool same = true;
    for (int j = 0; j < 8 && y + j < 240 && same; j++)
        for (int i = 0; i < 24 && same; i++)
            same = getpixel(b, i, j) == screen_pixel(tx + i, y + j);
    destroy_bitmap(b);
    return same;
}

void expect_no_selection()
{
    EXPECT_EQ(view().obj_sel_active, 0);
    EXPECT_EQ(view().obj_sel_slot, 0);
    EXPECT_EQ(view().obj_sel_list, 0);
}

void expect_selection(unsigned char list, unsigned char slot)
{
    EXPECT_EQ(view().obj_sel_active, 1);
    EXPECT_EQ(view().obj_sel_list, list);
    EXPECT_EQ(view().obj_sel_slot, slot);
}

// Level 0 with both of its lists written by the test.
class ObjectEdit : public ::testing::Test {
protected:
    void SetUp() override { start_editor_for_test(); }

    void load_lists(const std::vector<Entry> &big, const std::vector<Entry> &small, int level = 0)
    {
        const int row = level <= 7 ? level : level - 8;
        write_entries(area256(row), big);
        write_entries(area64(row), small);
        reload_level(level);
    }
};

// ---- Selecting and moving -------------------------------------------------------------------

TEST_F(ObjectEdit, TheSelectedObjectMovesToThePointersCellKeepingItsLowBits)
{
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "256-entry list" : "64-entry list");
        SetUp();
        const std::vector<Entry> one = {{0, 35, 71, 0x20}};
        load_lists(big ? one : std::vector<Entry>{}, big ? std::vector<Entry>{} : one);
        const Area a = big ? area256(0) : area64(0);
        const unsigned char code = big ? SEL_LIST256 : SEL_LIST64;

        right_click(35, 71);
        expect_selection(code, 0);

        const struct {
            int px, py, x, y;
        } moves[] = {{100, 61, 99, 63}, {7, 200, 3, 207}, {255, 239, 251, 239}, {130, 9, 131, 15}};
        for (const auto &m : moves) {
            SCOPED_TRACE("pointer at " + std::to_string(m.px) + ", " + std::to_string(m.py));
            const Bytes before = image_copy();
            const unsigned char blink = view().cursor_blink;
            const size_t steps = journal_step_count(doc());
            right_click(m.px, m.py);
            EXPECT_EQ(read_entries(a), packed({{0, m.x, m.y, 0x20}}, a.n));
            EXPECT_EQ(journal_step_count(doc()), steps + 1);   // x and y in one step
            expect_selection(code, 0);
            EXPECT_TRUE(views_match_image());
            EXPECT_EQ(view().cursor_blink, next_blink(blink));
            // Drawn as the selected object at its new place.
            EXPECT_EQ(screen_pixel(m.x - 8 < 0 ? 0 : m.x - 8, m.y - 8), 51);
            EXPECT_TRUE(shows_marker_text(m.x, m.y, 0x20, 48));
            // Only the two position bytes changed.
            Bytes expected = before;
            expected[ROM_HEADER_SIZE + (a.base - rom_for_test()) + a.n] = static_cast<unsigned char>(m.x);
            expected[ROM_HEADER_SIZE + (a.base - rom_for_test()) + 2 * a.n] = static_cast<unsigned char>(m.y);
            EXPECT_TRUE(image_copy() == expected);
        }
    }
}

TEST_F(ObjectEdit, RightClicksSelectDeselectAndSwitch)
{
    // A and B in the 256-entry list, C in the 64-entry list, all on screen 0; D on screen 1.
    load_lists({{0, 40, 40, 0x0A}, {0, 120, 40, 0x0B}, {1, 40, 40, 0x0D}}, {{0, 200, 100, 0x0C}});
    const Bytes image = image_copy();
    ASSERT_EQ(view().list256.on_screen, 2);
    ASSERT_EQ(view().list64.on_screen, 1);

    const struct {
        int x, y;
        int active, list, slot;
    } steps[] = {
        {200, 200, 0, 0, 0},                // nothing there, nothing selected
        {48, 40, 0, 0, 0},                  // one pixel right of A's square
        {40, 48, 0, 0, 0},                  // one pixel below it
        {32, 32, 1, SEL_LIST256, 0},        // A's top-left corner
        {47, 47, 0, 0, 0},                  // A again, its bottom-right corner: deselected
        {40, 40, 1, SEL_LIST256, 0},        // A
        {120, 40, 1, SEL_LIST256, 1},       // B
        {200, 100, 1, SEL_LIST64, 0},       // C, slot 0 of the other list
        {40, 40, 1, SEL_LIST256, 0},        // A, slot 0 of the 256-entry list
        {200, 100, 1, SEL_LIST64, 0},       // C again, same slot number, other list
        {195, 105, 0, 0, 0},                // C itself: deselected
    };
    int n = 0;
    for (const auto &st : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        right_click(st.x, st.y);
        EXPECT_EQ(view().obj_sel_active, st.active);
        EXPECT_EQ(view().obj_sel_list, st.list);
        EXPECT_EQ(view().obj_sel_slot, st.slot);
        EXPECT_TRUE(image_copy() == image);   // nothing moved
        EXPECT_EQ(journal_step_count(doc()), 0u);
        EXPECT_TRUE(views_match_image());
        // Markers: the selected one in 51, the others in their list's colour.
        const bool a_sel = st.active && st.list == SEL_LIST256 && st.slot == 0;
        const bool b_sel = st.active && st.list == SEL_LIST256 && st.slot == 1;
        const bool c_sel = st.active && st.list == SEL_LIST64;
        EXPECT_EQ(screen_pixel(32, 32), a_sel ? 51 : 3);
        EXPECT_EQ(screen_pixel(112, 32), b_sel ? 51 : 3);
        EXPECT_EQ(screen_pixel(192, 92), c_sel ? 51 : 17);
        EXPECT_TRUE(shows_marker_text(40, 40, 0x0A, a_sel ? 48 : 16));
        EXPECT_TRUE(shows_marker_text(200, 100, 0x0C, c_sel ? 48 : 16));
    }
}

TEST_F(ObjectEdit, AQuickRightClickSelectsOrMovesOnce)
{
    load_lists({{0, 40, 40, 0x0A}}, {});
    quick_right_click(44, 36);
    expect_selection(SEL_LIST256, 0);   // a second pick would have deselected it
    // Moved to (96, 56), over the pointer: a second pick would deselect it there.
    quick_right_click(100, 61);
    EXPECT_EQ(read_entries(area256(0)), packed({{0, 96, 56, 0x0A}}, 256));
    expect_selection(SEL_LIST256, 0);
    EXPECT_EQ(journal_step_count(doc()), 1u);
    EXPECT_FALSE(holding());
}

TEST_F(ObjectEdit, WhereMarkersOverlapThe256EntryObjectIsHit)
{
    // P and R overlap in the 256-entry list, Q of the 64-entry list lies over both.
    load_lists({{0, 100, 100, 0x50}, {0, 102, 102, 0x52}}, {{0, 104, 104, 0x51}});
    right_click(104, 104);   // inside all three squares
    expect_selection(SEL_LIST256, 0);
    // The 64-entry marker is still the one drawn on top.
    EXPECT_EQ(screen_pixel(97, 97), 17);
    EXPECT_EQ(screen_pixel(93, 93), 51);   // P alone

    right_click(110, 110);   // Q alone (R's square ends at 109)
    expect_selection(SEL_LIST64, 0);
    right_click(108, 108);   // R and Q: the 256-entry list first
    expect_selection(SEL_LIST256, 1);
    right_click(103, 103);   // P, R and Q: the first slot of the 256-entry list
    expect_selection(SEL_LIST256, 0);
    EXPECT_EQ(read_entries(area256(0))[0], (Entry{0, 100, 100, 0x50}));
}

// ---- Insert ---------------------------------------------------------------------------------

TEST_F(ObjectEdit, InsertGoesBehindTheEntriesOfItsScreen)
{
    const std::vector<Entry> big = {
        {1, 10, 10, 0x11}, {3, 60, 100, 0x31}, {3, 160, 100, 0x32}, {5, 10, 10, 0x51}};
    const std::vector<Entry> small = {{3, 60, 180, 0x61}, {3, 160, 180, 0x62}};
    const struct {
        const char *what;
        int click_x, click_y;   // -1: no selection
        bool shift;
        int type;
    } cases[] = {
        {"no selection", -1, -1, false, 0x31},
        {"second object of the list selected", 160, 100, false, 0x32},
        {"slot 1 of the other list selected", 160, 180, false, 0x32},
        {"slot 0 of the other list selected", 60, 180, false, 0x31},
        {"Shift, no selection", -1, -1, true, 0x61},
        {"Shift, slot 1 of the other list selected", 160, 100, true, 0x62},
        {"Shift, slot 0 of this list selected", 60, 180, true, 0x61},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        load_lists(big, small);
        press_times(KEY_PGUP, 3);
        if (c.click_x >= 0) {
            right_click(c.click_x, c.click_y);
            ASSERT_EQ(view().obj_sel_active, 1);
        }
        const unsigned char blink = view().cursor_blink;
        if (c.shift)
            press_shift_insert();
        else
            press(KEY_INSERT);

        if (c.shift) {
            EXPECT_EQ(read_entries(area64(0)), packed({small[0], small[1], {3, 8, 8, c.type}}, 64));
            EXPECT_EQ(read_entries(area256(0)), packed(big, 256));
            EXPECT_EQ(view().list64.used, 3);
            EXPECT_EQ(view().list64.on_screen, 3);
        } else {
            EXPECT_EQ(read_entries(area256(0)),
                      packed({big[0], big[1], big[2], {3, 8, 8, c.type}, big[3]}, 256));
            EXPECT_EQ(read_entries(area64(0)), packed(small, 64));
            EXPECT_EQ(view().list256.used, 5);
            EXPECT_EQ(view().list256.on_screen, 3);
            EXPECT_EQ(view().list256.slots[2].index, 3);
        }
        expect_no_selection();
        EXPECT_TRUE(views_match_image());
        EXPECT_EQ(view().cursor_blink, next_blink(blink));
        EXPECT_TRUE(shows_marker_text(8, 8, c.type, 16));
    }
}

TEST_F(ObjectEdit, OnAScreenWithoutObjectsInsertTakesWhatTheLastBuildLeftInSlot0)
{
    load_lists({{3, 60, 100, 0x31}, {3, 160, 100, 0x32}}, {});
    // Right after the load no build has filled slot 0: type 0.
    press(KEY_INSERT);
    EXPECT_EQ(read_entries(area256(0)), packed({{0, 8, 8, 0}, {3, 60, 100, 0x31}, {3, 160, 100, 0x32}}, 256));

    // Screen 3 fills slot 0; screen 4 has nothing and leaves it.
    press_times(KEY_PGUP, 4);
    ASSERT_EQ(view().cur_screen, 4);
    ASSERT_EQ(view().list256.on_screen, 0);
    press(KEY_INSERT);
    EXPECT_EQ(read_entries(area256(0)),
              packed({{0, 8, 8, 0}, {3, 60, 100, 0x31}, {3, 160, 100, 0x32}, {4, 8, 8, 0x31}}, 256));
}

TEST_F(ObjectEdit, OnLevel8InsertStoresTheBankedScreenNumberBehindLevel0AndItsScreen)
{
    const std::vector<Entry> big = {
        {0, 50, 50, 0x01}, {5, 50, 50, 0x02}, {23, 50, 50, 0x03},                        // level 0
        {24, 60, 60, 0x81}, {24, 90, 60, 0x82}, {25, 60, 60, 0x83}, {30, 60, 60, 0x84}};  // level 8
    const std::vector<Entry> small = {{2, 70, 70, 0x04}, {24, 70, 70, 0x85}, {26, 70, 70, 0x86}};
    load_lists(big, small, 8);
    ASSERT_EQ(view().cur_level, 8);
    ASSERT_EQ(view().list256.on_screen, 2);   // the two entries stored with 24

    press(KEY_INSERT);
    EXPECT_EQ(read_entries(area256(0)),
              packed({big[0], big[1], big[2], big[3], big[4], {24, 8, 8, 0x81}, big[5], big[6]}, 256));
    EXPECT_EQ(view().list256.on_screen, 3);
    EXPECT_EQ(view().list256.slots[2].index, 5);
    EXPECT_EQ(view().list256.used, 8);

    press_shift_insert();
    EXPECT_EQ(read_entries(area64(0)), packed({small[0], small[1], {24, 8, 8, 0x85}, small[2]}, 64));
    EXPECT_EQ(view().list64.on_screen, 2);
    EXPECT_TRUE(views_match_image());

    // Screen 2 of level 8 is stored as 26: behind 25, before 30.
    press_times(KEY_PGUP, 2);
    press(KEY_INSERT);
    const std::vector<Entry> now = read_entries(area256(0));
    EXPECT_EQ(now[7], (Entry{26, 8, 8, 0x83}));   // slot 0 was last filled on screen 1 (stored 25)
    EXPECT_EQ(now[8], big[6]);
    EXPECT_TRUE(views_match_image());
}

TEST_F(ObjectEdit, OnLevel8AListWithoutLevel0EntriesStillCarriesTheOffset)
{
    // Level 0 has an entry in the 256-entry list only. Level 8's first index in the 64-entry list
    // is 0, yet its screen numbers there stand behind level 0's 24 screens as everywhere: the
    // entry stored as 25 shows on screen 1, and an insert on screen 0 stores 24, in front of it.
    load_lists({{0, 50, 50, 0x01}, {24, 60, 60, 0x81}}, {{25, 70, 70, 0x85}}, 8);
    EXPECT_EQ(view().first_index_256, 1);
    EXPECT_EQ(view().first_index_64, 0);
    EXPECT_EQ(view().list256.on_screen, 1);
    EXPECT_EQ(view().list64.on_screen, 0);
    press_shift_insert();
    EXPECT_EQ(read_entries(area64(0)), packed({{24, 8, 8, 0}, {25, 70, 70, 0x85}}, 64));
    EXPECT_EQ(view().list64.on_screen, 1);
    press(KEY_PGUP);
    ASSERT_EQ(view().list64.on_screen, 1);
    EXPECT_EQ(view().list64.slots[0].type, 0x85);

    // Level 0's own list without any level 8 entry stays as it is stored: no offset on levels 0-7.
    reload_level(0);
    EXPECT_EQ(view().list64.on_screen, 0);
    build_object_views(view(), 24);
    EXPECT_EQ(view().list64.on_screen, 1);
}

// Sorted entries of one level filling a list to `count` entries, spread over the screens 0-23 with
// at most three per screen at x 40, 120 and 200.
std::vector<Entry> filler(int count, int per_screen)
{
    std::vector<Entry> e;
    for (int i = 0; i < count; i++)
        e.push_back({i / per_screen, 40 + 80 * (i % 3), 20 + (i % per_screen) * 2, i % 200});
    return e;
}

TEST_F(ObjectEdit, InsertActsWhileTheListHasRoomAndRedrawsEitherWay)
{
    const struct {
        bool shift;
        int capacity;
    } cases[] = {{false, 256}, {true, 64}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shift ? "Shift+Insert" : "Insert");
        SetUp();
        std::vector<Entry> full = filler(c.capacity - 1, c.capacity == 256 ? 11 : 3);
        const std::vector<Entry> other = {{0, 200, 200, 0x77}};
        if (c.shift)
            load_lists(other, full);
        else
            load_lists(full, other);
        const Area mine = c.shift ? area64(0) : area256(0);
        const Area theirs = c.shift ? area256(0) : area64(0);
        ObjectList &list = c.shift ? view().list64 : view().list256;
        ASSERT_EQ(list.used, c.capacity - 1);
        const int on_screen = list.on_screen;

        // One place left: taken, behind screen 0's entries.
        c.shift ? press_shift_insert() : press(KEY_INSERT);
        EXPECT_EQ(list.used, c.capacity);
        std::vector<Entry> expected = full;
        expected.insert(expected.begin() + on_screen, Entry{0, 8, 8, full[0].type});
        EXPECT_EQ(read_entries(mine), expected);
        EXPECT_EQ(read_entries(theirs), packed(other, theirs.n));

        // Full: nothing is added, and the display is drawn again all the same.
        right_click(40, full[0].y);
        ASSERT_EQ(view().obj_sel_active, 1);
        const Bytes image = image_copy();
        const unsigned char blink = view().cursor_blink;
        c.shift ? press_shift_insert() : press(KEY_INSERT);
        EXPECT_TRUE(image_copy() == image);
        EXPECT_EQ(list.used, c.capacity);
        EXPECT_EQ(view().cursor_blink, next_blink(blink));
        EXPECT_EQ(view().obj_sel_active, 1);   // no insert, so the selection stays
    }
}

TEST_F(ObjectEdit, ShiftIsReadWhenInsertIsTested)
{
    load_lists({}, {});
    // Shift comes down only while Insert already holds the loop: the 256-entry list gets it.
    key_now(KEY_INSERT, true);
    script_nothing();
    script_shift(1);
    script_key_up(KEY_INSERT);
    script_nothing();
    run_main_loop();
    EXPECT_EQ(read_entries(area256(0)), packed({{0, 8, 8, 0}}, 256));
    EXPECT_EQ(read_entries(area64(0)), packed({}, 64));
    // Held before, and let go while Insert holds the loop: the 64-entry list.
    key_now(KEY_INSERT, true);
    script_nothing();
    script_shift(0);
    script_key_up(KEY_INSERT);
    script_nothing();
    run_main_loop();
    EXPECT_EQ(read_entries(area64(0)), packed({{0, 8, 8, 0}}, 64));
    EXPECT_EQ(view().list256.used, 1);
}

// ---- Delete ---------------------------------------------------------------------------------

TEST_F(ObjectEdit, DeleteInAFull64EntryListShiftsTheRestDown)
{
    const std::vector<Entry> full = filler(64, 3);   // screens 0-21, three each
    const struct {
        int screen, x, index;
    } cases[] = {{2, 120, 7}, {0, 40, 0}, {21, 40, 63}, {10, 200, 32}};
    for (const auto &c : cases) {
        SCOPED_TRACE("deleting entry " + std::to_string(c.index));
        SetUp();
        load_lists({{0, 100, 200, 0x55}}, full);
        ASSERT_EQ(view().list64.used, 64);
        press_times(KEY_PGUP, c.screen);
        right_click(c.x, full[c.index].y);
        ASSERT_EQ(view().obj_sel_active, 1);
        ASSERT_EQ(view().obj_sel_list, SEL_LIST64);
        const unsigned char blink = view().cursor_blink;

        press(KEY_DEL);
        std::vector<Entry> expected = full;
        expected.erase(expected.begin() + c.index);
        expected.push_back(FREE);
        EXPECT_EQ(read_entries(area64(0)), expected);
        EXPECT_EQ(view().list64.used, 63);
        EXPECT_EQ(read_entries(area256(0)), packed({{0, 100, 200, 0x55}}, 256));
        expect_no_selection();
        EXPECT_TRUE(views_match_image());
        EXPECT_EQ(view().cursor_blink, next_blink(blink));
    }
}

TEST_F(ObjectEdit, DeleteRemovesTheSelectedEntryOfThe256EntryListOnLevel8)
{
    const std::vector<Entry> big = {
        {0, 50, 50, 0x01}, {23, 50, 50, 0x03}, {24, 60, 60, 0x81}, {24, 150, 60, 0x82}, {25, 60, 60, 0x83}};
    load_lists(big, {{0, 70, 70, 0x04}}, 8);
    right_click(150, 60);
    expect_selection(SEL_LIST256, 1);
    press(KEY_DEL);
    EXPECT_EQ(read_entries(area256(0)), packed({big[0], big[1], big[2], big[4]}, 256));
    EXPECT_EQ(read_entries(area64(0)), packed({{0, 70, 70, 0x04}}, 64));
    EXPECT_TRUE(views_match_image());
}

TEST_F(ObjectEdit, DeleteHomeAndEndWithoutASelectionAreIgnored)
{
    load_lists({{0, 40, 40, 0x10}}, {{0, 120, 120, 0x20}});
    const Bytes image = image_copy();
    for (int k : {KEY_DEL, KEY_HOME, KEY_END}) {
        SCOPED_TRACE("key " + std::to_string(k));
        const unsigned char blink = view().cursor_blink;
        key_now(k, true);
        script_nothing(2);
        run_main_loop();
        EXPECT_TRUE(holding());   // the key's release is still waited for
        script_key_up(k);
        script_nothing();
        run_main_loop();
        EXPECT_FALSE(holding());
        EXPECT_TRUE(image_copy() == image);
        EXPECT_EQ(journal_step_count(doc()), 0u);
        EXPECT_EQ(view().cursor_blink, blink);
        expect_no_selection();
    }
}

// ---- Home and End ---------------------------------------------------------------------------

TEST_F(ObjectEdit, HomeAndEndStepTheTypeWithin0And0xFE)
{
    const struct {
        int from, key, to;
    } cases[] = {
        {0xFD, KEY_HOME, 0xFE}, {0xFE, KEY_HOME, 0xFE}, {0x00, KEY_END, 0x00},
        {0x01, KEY_END, 0x00},  {0x80, KEY_HOME, 0x81}, {0x80, KEY_END, 0x7F},
    };
    for (bool big : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(big ? "256" : "64") + "-entry list, type " + std::to_string(c.from) +
                         (c.key == KEY_HOME ? " Home" : " End"));
            SetUp();
            const std::vector<Entry> mine = {{0, 60, 60, 0x33}, {0, 150, 150, c.from}};
            const std::vector<Entry> theirs = {{0, 200, 30, 0x44}};
            if (big)
                load_lists(mine, theirs);
            else
                load_lists(theirs, mine);
            right_click(150, 150);
            const unsigned char code = big ? SEL_LIST256 : SEL_LIST64;
            expect_selection(code, 1);
            const unsigned char blink = view().cursor_blink;

            press(c.key);
            const Area a = big ? area256(0) : area64(0);
            const Area other = big ? area64(0) : area256(0);
            EXPECT_EQ(read_entries(a), packed({mine[0], {0, 150, 150, c.to}}, a.n));
            EXPECT_EQ(read_entries(other), packed(theirs, other.n));
            expect_selection(code, 1);
            EXPECT_TRUE(views_match_image());
            EXPECT_EQ(view().cursor_blink, next_blink(blink));
            EXPECT_TRUE(shows_marker_text(150, 150, c.to, 48));
        }
    }
}

TEST_F(ObjectEdit, HomeHeldRaisesOncePerPress)
{
    load_lists({{0, 60, 60, 0x10}}, {});
    right_click(60, 60);
    key_now(KEY_HOME, true);
    script_nothing(5);
    run_main_loop();
    EXPECT_TRUE(holding());
    EXPECT_EQ(area256(0).at(0, 3), 0x11);
    script_key_up(KEY_HOME);
    script_nothing();
    run_main_loop();
    EXPECT_EQ(area256(0).at(0, 3), 0x11);
    press_times(KEY_HOME, 3);
    EXPECT_EQ(area256(0).at(0, 3), 0x14);
    press_times(KEY_END, 2);
    EXPECT_EQ(area256(0).at(0, 3), 0x12);
}

// ---- Every command rebuilds the views and redraws -------------------------------------------

TEST_F(ObjectEdit, EveryObjectCommandRebuildsTheViewsAndRedraws)
{
    const struct {
        const char *what;
        int key;
        bool shift;
        bool select;
    } commands[] = {
        {"Insert", KEY_INSERT, false, false}, {"Shift+Insert", KEY_INSERT, true, false},
        {"Insert with a selection", KEY_INSERT, false, true}, {"Delete", KEY_DEL, false, true},
        {"Home", KEY_HOME, false, true},     {"End", KEY_END, false, true},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.what);
        SetUp();
        load_lists({{0, 40, 40, 0x10}, {0, 120, 40, 0x11}, {1, 40, 40, 0x12}}, {{0, 200, 150, 0x20}});
        if (c.select)
            right_click(120, 40);
        // Stale views: the command must build them again.
        view().list256.on_screen = 0;
        view().list64.on_screen = 0;
        const unsigned char blink = view().cursor_blink;
        if (c.shift)
            press_shift_insert();
        else
            press(c.key);
        EXPECT_TRUE(views_match_image());
        EXPECT_EQ(view().cursor_blink, next_blink(blink));
        // The markers drawn are those of the new views.
        for (const ObjectList *l : {&view().list256, &view().list64})
            for (int k = 0; k < l->on_screen; k++) {
                const bool selected = view().obj_sel_active && view().obj_sel_slot == k &&
                                      view().obj_sel_list == (l == &view().list256 ? SEL_LIST256 : SEL_LIST64);
                EXPECT_TRUE(shows_marker_text(l->slots[k].x, l->slots[k].y, l->slots[k].type,
                                              selected ? 48 : 16));
            }
    }
}

// ---- Random edits on the region shared by levels 0 and 8 --------------------------------------

using Multiset = std::vector<Entry>;   // kept sorted

// The entries of level 0 (stored screens below 24) or of level 8 (24 and up) in one list.
Multiset entries_of(int level, const Area &a)
{
    Multiset m;
    for (int i = 0; i < a.n; i++) {
        const Entry e = {a.at(i, 0), a.at(i, 1), a.at(i, 2), a.at(i, 3)};
        if (e == FREE)
            continue;
        if ((level == 0) == (e.screen < 24))
            m.push_back(e);
    }
    std::sort(m.begin(), m.end());
    return m;
}

::testing::AssertionResult sorted_and_packed(const Area &a, const char *name)
{
    int i = 0;
    for (; i < a.n && a.at(i, 0) != 0xFF; i++) {
        if (a.at(i, 3) == 0xFF)
            return ::testing::AssertionFailure() << name << ": entry " << i << " in use with type 0xFF";
        if (i > 0 && a.at(i, 0) < a.at(i - 1, 0))
            return ::testing::AssertionFailure() << name << ": entry " << i << " out of order";
    }
    for (; i < a.n; i++)
        for (int f = 0; f < 4; f++)
            if (a.at(i, f) != 0xFF)
                return ::testing::AssertionFailure() << name << ": entry " << i << " behind the used ones is not free";
    return ::testing::AssertionSuccess();
}

int in_use(const Area &a)
{
    int n = 0;
    for (int i = 0; i < a.n; i++)
        n += a.at(i, 0) != 0xFF;
    return n;
}

// The entries of a that are not in b, both sorted.
Multiset minus(const Multiset &a, const Multiset &b)
{
    Multiset d;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(d));
    return d;
}

TEST(ObjectInvariants, RandomEditsOnLevels0And8KeepTheListsSortedPackedAndThePartnerIntact)
{
    start_editor_for_test();
    const Area big = area256(0), small = area64(0);
    ASSERT_GT(entries_of(0, big).size(), 0u);
    ASSERT_GT(entries_of(0, small).size(), 0u);
    ASSERT_GT(entries_of(8, big).size(), 0u);
    ASSERT_GT(entries_of(8, small).size(), 0u);
    const Bytes original = image_copy();
    const size_t lists_begin = ROM_HEADER_SIZE + (big.base - rom_for_test());   // 0x3600 .. 0x3AFF
    const size_t lists_end = ROM_HEADER_SIZE + (small.base - rom_for_test()) + 4 * 64;
    ASSERT_EQ(lists_end - lists_begin, 0x500u);

    std::mt19937 rng(0x5EED0008u);
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int inserted = 0, deleted = 0, changed = 0, full = 0;

    for (int step = 0; step < 4000; step++) {
        SCOPED_TRACE("step " + std::to_string(step) + " on level " + std::to_string(view().cur_level) +
                     ", screen " + std::to_string(view().cur_screen));
        const int level = view().cur_level, partner = level == 0 ? 8 : 0;
        const Multiset partner_big = entries_of(partner, big), partner_small = entries_of(partner, small);
        const Multiset own_big = entries_of(level, big), own_small = entries_of(level, small);
        const int stored_screen = view().cur_screen + (level == 8 ? 24 : 0);
        const int op = below(20);
        // Phases of 500 steps that mostly fill the lists and mostly empty them, by turns, so that
        // both full lists and sparse ones are met.
        const int insert_end = (step / 500) % 2 == 0 ? 11 : 8;
        enum { NONE, INSERT_BIG, INSERT_SMALL, DELETE, SWITCH } expect = NONE;
        bool room = false;
        bool delete_big = false;

        // The objects of this screen, for aimed clicks.
        std::vector<std::pair<int, int>> spots;
        for (const ObjectList *l : {&view().list256, &view().list64})
            for (int k = 0; k < l->on_screen; k++)
                spots.push_back({l->slots[k].x, l->slots[k].y});
        auto click_an_object = [&] {
            if (!spots.empty()) {
                const auto &p = spots[static_cast<size_t>(below(static_cast<int>(spots.size())))];
                right_click(p.first, p.second);
            }
        };

        if (op < 4) {
            right_click(below(256), below(240));   // select, deselect or move
        } else if (op < 7) {
            click_an_object();
        } else if (op < insert_end) {
            const bool shift = below(3) == 0;
            room = in_use(shift ? small : big) < (shift ? 64 : 256);
            expect = shift ? INSERT_SMALL : INSERT_BIG;
            shift ? press_shift_insert() : press(KEY_INSERT);
        } else if (op < 13) {
            if (!view().obj_sel_active && below(4) != 0)
                click_an_object();
            delete_big = view().obj_sel_list == SEL_LIST256;
            // Level 0 keeps at least one entry in each list, so that level 8 always finds where its
            // own entries begin.
            const bool last_of_level0 = level == 0 && (delete_big ? own_big : own_small).size() <= 1;
            if (view().obj_sel_active && !last_of_level0)
                expect = DELETE;
            if (!last_of_level0)
                press(KEY_DEL);
        } else if (op < 15) {
            press(below(2) ? KEY_HOME : KEY_END);
        } else if (op < 19) {
            press(below(2) ? KEY_PGUP : KEY_PGDN);
        } else {
            reload_level(partner);
            expect = SWITCH;
        }

        ASSERT_TRUE(sorted_and_packed(big, "256-entry list"));
        ASSERT_TRUE(sorted_and_packed(small, "64-entry list"));
        ASSERT_EQ(memcmp(doc().image(), original.data(), lists_begin), 0);
        ASSERT_EQ(memcmp(doc().image() + lists_end, original.data() + lists_end, ROM_FILE_SIZE - lists_end), 0);
        ASSERT_TRUE(views_match_image());
        if (expect == SWITCH)
            continue;
        // The level not being edited keeps every entry it had.
        ASSERT_EQ(entries_of(partner, big), partner_big);
        ASSERT_EQ(entries_of(partner, small), partner_small);

        const Multiset now_big = entries_of(level, big), now_small = entries_of(level, small);
        if (expect == INSERT_BIG || expect == INSERT_SMALL) {
            const bool is_big = expect == INSERT_BIG;
            const Multiset &before = is_big ? own_big : own_small, &after = is_big ? now_big : now_small;
            ASSERT_EQ(is_big ? now_small : now_big, is_big ? own_small : own_big);
            if (room) {
                const Multiset added = minus(after, before);
                ASSERT_EQ(after.size(), before.size() + 1);
                ASSERT_EQ(added.size(), 1u);
                EXPECT_EQ(added[0].screen, stored_screen);
                EXPECT_EQ(added[0].x, 8);
                EXPECT_EQ(added[0].y, 8);
                ASSERT_EQ(view().obj_sel_active, 0);
                inserted++;
            } else {
                ASSERT_EQ(after, before);
                full++;
            }
        } else if (expect == DELETE) {
            const Multiset &before = delete_big ? own_big : own_small, &after = delete_big ? now_big : now_small;
            ASSERT_EQ(delete_big ? now_small : now_big, delete_big ? own_small : own_big);
            const Multiset removed = minus(before, after);
            ASSERT_EQ(after.size() + 1, before.size());
            ASSERT_EQ(removed.size(), 1u);
            EXPECT_EQ(removed[0].screen, stored_screen);
            ASSERT_EQ(view().obj_sel_active, 0);
            deleted++;
        } else {
            // Clicks, Home, End and screen changes keep the number of entries and their screens.
            ASSERT_EQ(now_big.size(), own_big.size());
            ASSERT_EQ(now_small.size(), own_small.size());
            if (now_big != own_big || now_small != own_small)
                changed++;
        }
    }
    // The walk did exercise every kind of edit.
    EXPECT_GT(inserted, 100);
    EXPECT_GT(deleted, 100);
    EXPECT_GT(changed, 100);
    EXPECT_GT(full, 0);
}

} // namespace
