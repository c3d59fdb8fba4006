// The object lists of a level region, the split between the two levels that share one, the
// per-screen views, and the markers drawn over the screen view. Lists are written into the image as
// small fixtures; expected markers are drawn here pixel by pixel.
#include <allegro.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "objects/objects.h"
#include "render/render.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

// The fields are plain ints so that tests can compute them, as in n - 1 or offset + 2; write_list
// narrows each to one byte, so a value has to fit 0-255 to come back equal in view_is.
struct Entry {
    int screen, x, y, type;
};

// tiles_offset of bank rows 0-7, and their screen counts.
const uint32_t bank_tiles[8] = {0x2000, 0x6000, 0xA000, 0xE000, 0x12000, 0x16000, 0x1A000, 0x1E000};
// A shared region stores the screens of level b first, so the screens of level b + 8 are numbered
// from bank_screens[b]: in row 1, a stored 22 is screen 0 of level 9.
const int bank_screens[8] = {24, 22, 24, 22, 24, 20, 22, 20};

// Writes a packed list into bank row b's region: the entries, then 0xFF in all four bytes.
void write_list(int b, bool big, const std::vector<Entry> &entries)
{
    // The two lists lie back to back: 256 entries of four bytes fill 0x400 bytes, so the big list
    // at 0x1600 ends where the small one begins at 0x1A00. In row 0 that gives 0x3600 and 0x3A00.
    const uint32_t base = bank_tiles[b] + (big ? 0x1600 : 0x1A00);
    const int n = big ? 256 : 64;
    unsigned char *rom = rom_for_test();
    // Filling the whole list first removes whatever an earlier write left and marks every position
    // after the new entries as unused. An empty vector therefore gives an empty list.
    memset(rom + base, 0xFF, 4 * n);
    for (size_t i = 0; i < entries.size(); i++) {
        // The list is stored by column, not by entry: n screen bytes, then n x bytes, n y bytes
        // and n type bytes. Entry 1 of row 0's small list lies at 0x3A01, 0x3A41, 0x3A81 and
        // 0x3AC1. More than n entries would run into the next column, and nothing here checks for
        // that.
        rom[base + i] = static_cast<unsigned char>(entries[i].screen);
        rom[base + n + i] = static_cast<unsigned char>(entries[i].x);
        rom[base + 2 * n + i] = static_cast<unsigned char>(entries[i].y);
        rom[base + 3 * n + i] = static_cast<unsigned char>(entries[i].type);
    }
}

// The view's slots as (index, x, y, type) of list entries.
::testing::AssertionResult view_is(const ObjectList &l, const std::vector<Entry> &entries,
                                   const std::vector<int> &indices)
{
    // The count is compared before the slots because slots past on_screen may hold leftovers of an
    // earlier build, which could match by accident.
    if (l.on_screen != static_cast<int>(indices.size()))
        return ::testing::AssertionFailure() << "on_screen " << l.on_screen << ", want " << indices.size();
    for (size_t k = 0; k < indices.size(); k++) {
        const ObjectSlot &s = l.slots[k];
        // An index is both the position in the stored list and the position in entries, so the
        // vector passed here has to be the one write_list wrote from position 0.
        const Entry &e = entries[indices[k]];
        if (s.index != indices[k] || s.x != e.x || s.y != e.y || s.type != e.type)
            return ::testing::AssertionFailure()
                   << "slot " << k << " is (" << int(s.index) << "," << int(s.x) << "," << int(s.y) << ","
                   << int(s.type) << "), want entry " << indices[k];
    }
    return ::testing::AssertionSuccess();
}

// Adds nothing to FreshEditor; it gives these tests their own suite name.
class ObjectViews : public FreshEditor {};

// ---- Where the lists lie and where a level's entries begin ----------------------------------------

TEST_F(ObjectViews, Level0ReadsItsListsAtThe3600And3A00WithNoAdjustment)
{
    const std::vector<Entry> big = {{0, 10, 20, 1}, {0, 30, 40, 2}, {1, 50, 60, 3}, {3, 70, 80, 4}};
    const std::vector<Entry> small = {{0, 90, 100, 5}, {2, 110, 120, 6}};
    write_list(0, true, big);
    write_list(0, false, small);
    reload_level(0);
    EXPECT_EQ(view().list256.offset, 0x3600u);
    EXPECT_EQ(view().list256.capacity, 256);
    EXPECT_EQ(view().list64.offset, 0x3A00u);
    EXPECT_EQ(view().list64.capacity, 64);
    EXPECT_EQ(view().list256.screen, doc().rom() + 0x3600);
    EXPECT_EQ(view().list256.x, doc().rom() + 0x3700);
    EXPECT_EQ(view().list256.y, doc().rom() + 0x3800);
    EXPECT_EQ(view().list256.type, doc().rom() + 0x3900);
    EXPECT_EQ(view().list64.screen, doc().rom() + 0x3A00);
    EXPECT_EQ(view().list64.x, doc().rom() + 0x3A40);
    EXPECT_EQ(view().list64.y, doc().rom() + 0x3A80);
    EXPECT_EQ(view().list64.type, doc().rom() + 0x3AC0);
    EXPECT_EQ(view().first_index_256, 0);
    EXPECT_EQ(view().first_index_64, 0);
    EXPECT_EQ(view().bank_screen_offset, 0);
    EXPECT_TRUE(view_is(view().list256, big, {0, 1}));
    EXPECT_TRUE(view_is(view().list64, small, {0}));
    // used counts the entries of every screen, so it is 4 while only two of them are in the view
    // of screen 0.
    EXPECT_EQ(view().list256.used, 4);
    EXPECT_EQ(view().list64.used, 2);
    // The load built the view for screen 0; another screen needs its own build, which replaces the
    // slots from 0 on. Only entry 3 has stored screen 3.
    build_object_views(view(), 3);
    EXPECT_TRUE(view_is(view().list256, big, {3}));
}

TEST_F(ObjectViews, Level8ReadsLevel0sListsWithScreenOffset24)
{
    // Stored 23 and 24 sit on either side of the split, so an error of one in the comparison or in
    // the offset would change the result.
    const std::vector<Entry> big = {{0, 10, 20, 1}, {23, 30, 40, 2}, {24, 50, 60, 3}, {24, 70, 80, 4}, {25, 90, 100, 5}};
    const std::vector<Entry> small = {{1, 11, 21, 6}, {24, 31, 41, 7}, {26, 51, 61, 8}};
    write_list(0, true, big);
    write_list(0, false, small);
    reload_level(8);
    EXPECT_EQ(view().list256.screen, doc().rom() + 0x3600);
    EXPECT_EQ(view().list64.screen, doc().rom() + 0x3A00);
    EXPECT_EQ(view().bank_screen_offset, 24);
    // The first index is one past the last entry whose stored screen is below 24. Here entries 0
    // and 1 store 0 and 23, which gives 2; in the small list only entry 0 is below, which gives 1.
    EXPECT_EQ(view().first_index_256, 2);
    EXPECT_EQ(view().first_index_64, 1);
    // Stored 24 is level 8's screen 0; stored 23 belongs to level 0 and is never shown here.
    EXPECT_TRUE(view_is(view().list256, big, {2, 3}));
    EXPECT_TRUE(view_is(view().list64, small, {1}));
    // The partner's entries are part of the count: 2 before the split plus 3 after it.
    EXPECT_EQ(view().list256.used, 5);
    EXPECT_EQ(view().list64.used, 3);
    build_object_views(view(), 1);
    EXPECT_TRUE(view_is(view().list256, big, {4}));
    build_object_views(view(), 2);
    EXPECT_TRUE(view_is(view().list64, small, {2}));
    // Screen -1 plus the offset of 24 asks for stored screen 23, which entry 1 does have. The view
    // stays empty only because the scan starts at entry 2.
    build_object_views(view(), 23 - 24);
    EXPECT_TRUE(view_is(view().list256, big, {}));   // entries before the first index are never looked at
}

TEST_F(ObjectViews, EverySharedLevelUsesTheRegionOfLevelMinus8)
{
    for (int l = 8; l < 14; l++) {
        const int b = l - 8;
        const int n = bank_screens[b];
        // Two entries lie below n and two from n on, so the first index is 2 in every row,
        // whatever the screen count. The last one shows up on screen 2, as n + 2 - n.
        const std::vector<Entry> big = {{0, 1, 2, 3}, {n - 1, 4, 5, 6}, {n, 7, 8, 9}, {n + 2, 10, 11, 12}};
        const std::vector<Entry> small = {{n - 1, 13, 14, 15}, {n, 16, 17, 18}};
        write_list(b, true, big);
        write_list(b, false, small);
        reload_level(l);
        SCOPED_TRACE("level " + std::to_string(l));
        const uint32_t t = bank_tiles[b];
        EXPECT_EQ(view().list256.screen, doc().rom() + t + 0x1600);
        EXPECT_EQ(view().list256.type, doc().rom() + t + 0x1900);
        EXPECT_EQ(view().list64.screen, doc().rom() + t + 0x1A00);
        EXPECT_EQ(view().list64.type, doc().rom() + t + 0x1AC0);
        EXPECT_EQ(view().bank_screen_offset, n);
        EXPECT_EQ(view().first_index_256, 2);
        EXPECT_EQ(view().first_index_64, 1);
        EXPECT_TRUE(view_is(view().list256, big, {2}));
        EXPECT_TRUE(view_is(view().list64, small, {1}));
        build_object_views(view(), 2);
        EXPECT_TRUE(view_is(view().list256, big, {3}));
    }
    EXPECT_EQ(view().bank_screen_offset, 20);   // level 13: row 5, lists at 0x17600 and 0x17A00
    EXPECT_EQ(view().list256.screen, doc().rom() + 0x17600);
    EXPECT_EQ(view().list64.screen, doc().rom() + 0x17A00);
}

TEST_F(ObjectViews, Levels6And7HaveNoPartnerAndReadFromPosition0)
{
    for (int l : {6, 7}) {
        const std::vector<Entry> big = {{0, 1, 2, 3}, {1, 4, 5, 6}, {30, 7, 8, 9}};
        const std::vector<Entry> small = {{0, 10, 11, 12}, {31, 13, 14, 15}};
        write_list(l, true, big);
        write_list(l, false, small);
        // These stale values stand in for what a shared level leaves behind. Without a reset
        // during the load, the scan would start at entry 5 and look for stored screen 9, and both
        // views below would be wrong.
        view().first_index_256 = 5;
        view().bank_screen_offset = 9;
        reload_level(l);
        EXPECT_EQ(view().list256.screen, doc().rom() + bank_tiles[l] + 0x1600);
        EXPECT_EQ(view().first_index_256, 0);
        EXPECT_EQ(view().first_index_64, 0);
        EXPECT_EQ(view().bank_screen_offset, 0);
        EXPECT_TRUE(view_is(view().list256, big, {0}));
        EXPECT_TRUE(view_is(view().list64, small, {0}));
        // Screen 30 is past the 22 and 20 screens listed for these rows, yet its entry is found:
        // the build matches numbers and does not check them against the screen count.
        build_object_views(view(), 30);
        EXPECT_TRUE(view_is(view().list256, big, {2}));
    }
}

TEST_F(ObjectViews, PartnerWithoutEntriesInOneListStillOffsetsThatList)
{
    const std::vector<Entry> big = {{3, 1, 2, 3}, {24, 4, 5, 6}};
    // Level 0 has no entry here, so level 8's first index is 0; its stored numbers 24 and 25 are
    // still its screens 0 and 1.
    const std::vector<Entry> small = {{24, 7, 8, 9}, {25, 10, 11, 12}};
    write_list(0, true, big);
    write_list(0, false, small);
    reload_level(8);
    EXPECT_EQ(view().first_index_256, 1);
    EXPECT_EQ(view().first_index_64, 0);
    EXPECT_TRUE(view_is(view().list256, big, {1}));
    EXPECT_TRUE(view_is(view().list64, small, {0}));
    EXPECT_EQ(view().list64.used, 2);
    build_object_views(view(), 1);
    EXPECT_TRUE(view_is(view().list64, small, {1}));
    EXPECT_TRUE(view_is(view().list256, big, {}));
    // Screen 24 means stored 48, which no entry has. If the small list were compared without the
    // offset, its entry 0 with stored 24 would show up here.
    build_object_views(view(), 24);
    EXPECT_TRUE(view_is(view().list64, small, {}));
    EXPECT_EQ(view().list256.on_screen, 0);
}

TEST_F(ObjectViews, PartnerWithBothListsEmptyStillOffsetsTheLevelsScreens)
{
    // Every level 8-13 with both its partner's lists empty: each stored entry shows on the screen
    // its number minus the partner's screen count, in both lists.
    for (int l = 8; l < LEVEL_COUNT; l++) {
        SCOPED_TRACE(l);
        // The offset comes from the partner's row of level_table, not from the lists, so it has to
        // hold even when the partner has no entries to find a split by.
        const int offset = static_cast<int>(level_table[l - 8].screen_count);
        const std::vector<Entry> big = {{offset, 1, 2, 3}, {offset + 2, 4, 5, 6}};
        const std::vector<Entry> small = {{offset + 1, 7, 8, 9}};
        write_list(l - 8, true, big);
        write_list(l - 8, false, small);
        reload_level(l);
        EXPECT_EQ(view().bank_screen_offset, offset);
        EXPECT_TRUE(view_is(view().list256, big, {0}));
        EXPECT_TRUE(view_is(view().list64, small, {}));
        build_object_views(view(), 1);
        EXPECT_TRUE(view_is(view().list64, small, {0}));
        build_object_views(view(), 2);
        EXPECT_TRUE(view_is(view().list256, big, {1}));
    }
}

TEST_F(ObjectViews, PartnerFillingTheWholeListLeavesNothingForTheLevel)
{
    std::vector<Entry> big;
    // i * 24 / 256 runs from 0 up to 23 (255 * 24 / 256 = 23), so every entry is below level 8's
    // first stored screen. i % 255 keeps the type from being 0xFF, so all 256 entries count as
    // used.
    for (int i = 0; i < 256; i++)
        big.push_back({i * 24 / 256, i, i, i % 255});
    write_list(0, true, big);
    write_list(0, false, {{0, 1, 1, 1}});
    reload_level(8);
    // A first index equal to the capacity is a valid state: it is one past the last entry, so the
    // scan has nothing to read and used stays at the first index itself.
    EXPECT_EQ(view().first_index_256, 256);
    EXPECT_EQ(view().list256.used, 256);
    for (int s = 0; s < 20; s++) {
        build_object_views(view(), s);
        EXPECT_EQ(view().list256.on_screen, 0) << "screen " << s;
        EXPECT_EQ(view().list256.used, 256);
    }
}

TEST_F(ObjectViews, UsedCountsFromTheFirstIndexAndSkipsType0xFF)
{
    // Level 8: two of level 0's entries, then level 8's; one in use has type 0xFF.
    const std::vector<Entry> big = {{0, 1, 1, 0xFF}, {5, 2, 2, 7}, {24, 3, 3, 0xFF}, {24, 4, 4, 8}, {27, 5, 5, 9}};
    write_list(0, true, big);
    reload_level(8);
    EXPECT_EQ(view().first_index_256, 2);
    EXPECT_EQ(view().list256.used, 2 + 2);   // entries 3 and 4; entry 2's type is 0xFF
    EXPECT_TRUE(view_is(view().list256, big, {2, 3}));   // the view takes entries by screen number alone

    // The same bytes now give a different count. For level 8 the entries before the split were
    // counted without a look at their types, so entry 0 was included; counted from 0, its type
    // 0xFF drops it.
    reload_level(0);
    EXPECT_EQ(view().list256.used, 3);   // level 0 counts from 0: entries 1, 3 and 4
}

TEST_F(ObjectViews, EntriesBeforeTheFirstIndexAreNeverLookedAt)
{
    // Not sorted: a stored 24 before level 0's last entry stays behind the split.
    const std::vector<Entry> big = {{3, 1, 1, 1}, {24, 2, 2, 2}, {10, 3, 3, 3}, {24, 4, 4, 4}};
    write_list(0, true, big);
    reload_level(8);
    // The split follows the last entry below 24, not the first one that reaches it: entry 2 stores
    // 10, so the index is 3 although entry 1 already stores 24.
    EXPECT_EQ(view().first_index_256, 3);
    EXPECT_TRUE(view_is(view().list256, big, {3}));
    EXPECT_EQ(view().list256.used, 4);
}

TEST_F(ObjectViews, SlotsPastOnScreenKeepWhatAnEarlierBuildLeft)
{
    const std::vector<Entry> big = {{0, 10, 11, 1}, {0, 20, 21, 2}, {0, 30, 31, 3}, {1, 40, 41, 4}};
    write_list(0, true, big);
    reload_level(0);
    EXPECT_TRUE(view_is(view().list256, big, {0, 1, 2}));
    build_object_views(view(), 1);
    EXPECT_TRUE(view_is(view().list256, big, {3}));
    // The build for screen 1 wrote slot 0 only, so slots 1 and 2 still describe screen 0. Whoever
    // reads the slots has to stop at on_screen.
    EXPECT_EQ(view().list256.slots[1].index, 1);
    EXPECT_EQ(view().list256.slots[1].x, 20);
    EXPECT_EQ(view().list256.slots[2].index, 2);
    EXPECT_EQ(view().list256.slots[2].type, 3);
    build_object_views(view(), 5);
    EXPECT_EQ(view().list256.on_screen, 0);
    EXPECT_EQ(view().list256.slots[0].index, 3);   // still the screen-1 entry
}

TEST_F(ObjectViews, TheWholeRecordIsZeroedAtEachLoad)
{
    write_list(0, true, {{0, 10, 11, 1}, {0, 20, 21, 2}, {0, 30, 31, 3}});
    write_list(1, true, {{0, 50, 51, 9}});
    write_list(1, false, {});
    reload_level(0);
    // Neither level has enough entries to fill these slots, so only clearing the record at the
    // load can bring them back to zero.
    view().list256.slots[200] = {1, 2, 3, 4};
    view().list64.slots[10] = {5, 6, 7, 8};
    reload_level(1);
    EXPECT_EQ(view().list256.on_screen, 1);
    EXPECT_EQ(view().list64.on_screen, 0);
    EXPECT_EQ(view().list64.used, 0);
    static const ObjectSlot zero = {0, 0, 0, 0};
    // Starts at 1 because slot 0 holds the single entry of level 1. The loop for the small list
    // starts at 0, and it too covers 256 slots: both lists use the same type, whatever their
    // capacity.
    for (int k = 1; k < 256; k++)
        EXPECT_EQ(memcmp(&view().list256.slots[k], &zero, sizeof zero), 0) << "slot " << k;
    for (int k = 0; k < 256; k++)
        EXPECT_EQ(memcmp(&view().list64.slots[k], &zero, sizeof zero), 0) << "slot " << k;
}

TEST_F(ObjectViews, ResetClearsTheSelectionAndBuildsForTheScreenGiven)
{
    const std::vector<Entry> big = {{0, 10, 11, 1}, {2, 20, 21, 2}};
    write_list(0, true, big);
    reload_level(0);
    // All three selection fields start out nonzero, so the zeros expected below can only come from
    // the reset.
    view().obj_sel_active = 1;
    view().obj_sel_slot = 4;
    view().obj_sel_list = SEL_LIST256;
    reset_object_view(view(), 2);
    EXPECT_EQ(view().obj_sel_active, 0);
    EXPECT_EQ(view().obj_sel_slot, 0);
    EXPECT_EQ(view().obj_sel_list, 0);
    EXPECT_TRUE(view_is(view().list256, big, {1}));
}

TEST_F(ObjectViews, SplitComparesScreenNumbersUnsigned)
{
    // 0x80 and up are not below 24: only the entry at 1 is level 0's.
    write_list(0, true, {{0x80, 1, 1, 1}, {1, 2, 2, 2}, {0x90, 3, 3, 3}, {0xFE, 4, 4, 4}});
    reload_level(8);
    // Read as signed bytes, 0x80, 0x90 and 0xFE would be negative and so below 24, which would
    // push the split past entry 3. Unsigned they are 128, 144 and 254, and the last entry below 24
    // is entry 1.
    EXPECT_EQ(view().first_index_256, 2);
}

TEST_F(ObjectViews, SetupPointsTheListsAndFindsTheSplitButBuildsNoView)
{
    const std::vector<Entry> big = {{0, 1, 1, 1}, {23, 2, 2, 2}, {24, 3, 3, 3}};
    const std::vector<Entry> small = {{24, 4, 4, 4}};
    write_list(0, true, big);
    write_list(0, false, small);
    write_list(3, true, {{0, 5, 5, 5}});
    reload_level(0);
    // Checked with ASSERT because the test needs a filled view beforehand; otherwise the zero
    // expected after the setup would prove nothing.
    ASSERT_EQ(view().list256.on_screen, 1);   // level 0's view of screen 0, left by the load

    setup_object_lists(doc(), view(), 8);
    EXPECT_EQ(view().list256.offset, 0x3600u);
    EXPECT_EQ(view().list64.offset, 0x3A00u);
    EXPECT_EQ(view().list64.type, doc().rom() + 0x3AC0);
    EXPECT_EQ(view().bank_screen_offset, 24);
    EXPECT_EQ(view().first_index_256, 2);
    EXPECT_EQ(view().first_index_64, 0);
    EXPECT_EQ(view().list256.on_screen, 0);
    // used is filled in by the build together with the slots, so after the setup alone it is zero
    // even though the first index is already 2.
    EXPECT_EQ(view().list256.used, 0);
    build_object_views(view(), 0);
    EXPECT_TRUE(view_is(view().list256, big, {2}));
    EXPECT_TRUE(view_is(view().list64, small, {0}));

    // A level of 0-7 after it: the split and the offset of level 8 are gone.
    setup_object_lists(doc(), view(), 3);
    EXPECT_EQ(view().list256.offset, bank_tiles[3] + 0x1600);
    EXPECT_EQ(view().list64.capacity, 64);
    EXPECT_EQ(view().bank_screen_offset, 0);
    EXPECT_EQ(view().first_index_256, 0);
    EXPECT_EQ(view().list64.on_screen, 0);

    // The split alone, for bank row 0 while level 3's lists are pointed at.
    find_object_split(doc(), view(), 0);
    EXPECT_EQ(view().bank_screen_offset, 24);
    // The 2 shows that the bytes of the given bank row are read, not the lists the view points at:
    // level 3's big list has a single entry below 24 and would give 1.
    EXPECT_EQ(view().first_index_256, 2);
    EXPECT_EQ(view().first_index_64, 0);
}

// ---- Markers ----------------------------------------------------------------------------------------

// A marker as the screen shows it: the square, clipped to x 0-255 and y 0-239, then the type's text
// with its top edge at y, from x or 232, on colour 0.
void draw_expected_marker(BITMAP *b, int x1, int y1, int x2, int y2, int tx, int ty, int type, int square, int text)
{
    // The corners are inclusive and already clipped by the caller. Nothing is clipped here, so the
    // expected values stay independent of the arithmetic under test.
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            putpixel(b, x, y, square);
    char s[8];
    snprintf(s, sizeof s, "$%02x", type);
    // Background 0 makes the text opaque: its cells cover the square, and whatever lies to the
    // right of it. Drawing the text before the square would hide part of it.
    textout_ex(b, font, s, tx, ty, text, 0);
}

::testing::AssertionResult screen_equals(BITMAP *expected)
{
    int bad = 0;
    std::string first;
    // The whole 320 by 240 screen is compared, not just the view, so a marker that spills past x
    // 255 is caught as well.
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            const int got = getpixel(screen, x, y), want = getpixel(expected, x, y);
            // bad goes up only for differing pixels, since && skips the increment when they match.
            // The message lists the first five, while the total keeps counting.
            if (got != want && bad++ < 5)
                first += " (" + std::to_string(x) + "," + std::to_string(y) + "): got " + std::to_string(got) +
                         " want " + std::to_string(want) + ";";
        }
    if (bad == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " pixels differ:" << first;
}

// Fills an ObjectList by hand and passes it straight to draw_objects, so these tests need no list
// in the image.
class ObjectMarkers : public ::testing::Test {
protected:
    ObjectList list;
    BITMAP *expected = nullptr;
    void SetUp() override
    {
        start_editor_for_test();
        list = ObjectList();
        expected = create_bitmap(320, 240);
        // Both bitmaps start on colour 13, which no marker here uses, so a missing pixel and a
        // stray one both show up as a difference.
        clear_to_color(screen, 13);
        clear_to_color(expected, 13);
    }
    void TearDown() override { destroy_bitmap(expected); }
    void add(int x, int y, int type)
    {
        ObjectSlot &s = list.slots[list.on_screen++];
        // on_screen has already been raised here, so the stored index is the slot number plus one.
        // The selection tests rely on this: matching obj_sel_slot against the index instead of the
        // slot would mark the wrong object.
        s = {static_cast<unsigned char>(list.on_screen), static_cast<unsigned char>(x),
             static_cast<unsigned char>(y), static_cast<unsigned char>(type)};
    }
};

TEST_F(ObjectMarkers, SquaresAreClippedToTheScreenViewAndTextMovesLeftOfX232)
{
    // The square runs from x - 8 to x + 7 and from y - 8 to y + 7, then each corner is clamped on
    // its own: x 250 gives 242 and 257, drawn to 255. The text starts at the smaller of x and 232,
    // since three characters of Allegro's 8-pixel default font need 24 columns and 232 + 24 is
    // 256.
    const struct {
        int x, y;
        int x1, y1, x2, y2, tx;
    } cases[] = {
        {100, 100, 92, 92, 107, 107, 100},
        {4, 100, 0, 92, 11, 107, 4},
        {250, 100, 242, 92, 255, 107, 232},
        {100, 236, 92, 228, 107, 239, 100},
        {100, 250, 92, 239, 107, 239, 100},   // corners on rows 242 and 239: only row 239
        {100, 4, 92, 0, 107, 11, 100},
        {0, 0, 0, 0, 7, 7, 0},
        {232, 50, 224, 42, 239, 57, 232},
        {233, 50, 225, 42, 240, 57, 232},
        {255, 255, 247, 239, 255, 239, 232},
    };
    for (const auto &c : cases) {
        clear_to_color(screen, 13);
        clear_to_color(expected, 13);
        // A fresh list sets on_screen back to 0, so add starts at slot 0 again and each case draws
        // a single object.
        list = ObjectList();
        add(c.x, c.y, 0xA7);
        draw_objects(screen, view(), list, 0, 0);
        draw_expected_marker(expected, c.x1, c.y1, c.x2, c.y2, c.tx, c.y, 0xA7, 3, 16);
        EXPECT_TRUE(screen_equals(expected)) << "object at " << c.x << "," << c.y;
    }
}

TEST_F(ObjectMarkers, ColoursOfTheTwoListsAndOfTheSelection)
{
    // A slot is drawn as selected only if a selection is active, this list holds it and the slot
    // number matches. Slot 5 is past the three objects, so that case marks none. The colours of a
    // selected marker do not depend on kind.
    const struct {
        int active, sel_slot, holds, kind;
        int selected;   // the slot drawn as selected, -1 none
    } cases[] = {
        {1, 1, 1, 0, 1}, {1, 2, 1, 1, 2}, {1, 1, 0, 0, -1}, {0, 1, 1, 0, -1},
        {1, 5, 1, 0, -1}, {0, 0, 0, 0, -1}, {0, 0, 0, 1, -1},
    };
    for (const auto &c : cases) {
        clear_to_color(screen, 13);
        clear_to_color(expected, 13);
        list = ObjectList();
        add(40, 40, 0x10);
        add(100, 40, 0x2F);
        add(160, 40, 0x03);
        view().obj_sel_active = static_cast<unsigned char>(c.active);
        view().obj_sel_slot = static_cast<unsigned char>(c.sel_slot);
        draw_objects(screen, view(), list, c.holds, c.kind);
        const int types[3] = {0x10, 0x2F, 0x03};
        for (int k = 0; k < 3; k++) {
            // The objects are 60 pixels apart, so no square or text reaches the next marker and
            // each can be judged by its own colours.
            const int x = 40 + 60 * k;
            if (k == c.selected)
                draw_expected_marker(expected, x - 8, 32, x + 7, 47, x, 40, types[k], 51, 48);
            else
                draw_expected_marker(expected, x - 8, 32, x + 7, 47, x, 40, types[k], c.kind == 1 ? 17 : 3, 16);
        }
        EXPECT_TRUE(screen_equals(expected)) << "active " << c.active << " slot " << c.sel_slot << " holds "
                                             << c.holds << " kind " << c.kind;
        // text_mode sets a mode and returns the one before it, so passing the expected value reads
        // the mode without changing it when the test passes.
        EXPECT_EQ(text_mode(0), 0);   // left for the caller
    }
}

TEST_F(ObjectMarkers, LaterSlotsCoverEarlierOnes)
{
    add(50, 50, 0x11);
    add(58, 54, 0x22);
    add(54, 46, 0x33);
    draw_objects(screen, view(), list, 0, 1);
    // Each marker is finished, square and text, before the next begins. Drawing all squares first
    // and the texts afterwards would leave text of the first marker visible where the third square
    // covers it.
    draw_expected_marker(expected, 42, 42, 57, 57, 50, 50, 0x11, 17, 16);
    draw_expected_marker(expected, 50, 46, 65, 61, 58, 54, 0x22, 17, 16);
    draw_expected_marker(expected, 46, 38, 61, 53, 54, 46, 0x33, 17, 16);
    EXPECT_TRUE(screen_equals(expected));
}

// The display draws the 64-entry list's markers after the 256-entry list's, both over the view and
// its cursor frame, and marks the selection in the list that obj_sel_list names.
class DisplayMarkers : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_editor_for_test();
        // The first objects of the two lists, at 8,8 and 12,12, overlap each other and the cursor
        // frame, so the order of drawing can be seen in the pixels.
        write_list(0, true, {{0, 8, 8, 0x41}, {0, 100, 100, 0x42}});
        write_list(0, false, {{0, 12, 12, 0x61}, {0, 200, 60, 0x62}});
        reload_level(0);
    }
    // Has to be called after the display is drawn, because it copies from the screen. The caller
    // owns the returned bitmap and destroys it.
    BITMAP *expected_view(int selected_256, int selected_64)
    {
        BITMAP *b = create_bitmap(320, 240);
        blit(screen, b, 0, 0, 0, 0, 320, 240);   // everything outside the view as drawn
        // Puts the bare screen picture back over the view area, so that frame and markers in the
        // expected image come from the code below and not from the screen being tested.
        blit(view().screen_bmp, b, 0, 0, 0, 0, 256, 240);
        // Only the low six bits choose the colour, so a counter of 70 gives colour 6.
        const int colour = view().cursor_blink & 63;
        for (int i = 0; i < 32; i++) {
            putpixel(b, i, 0, colour);
            putpixel(b, i, 31, colour);
            putpixel(b, 0, i, colour);
            putpixel(b, 31, i, colour);
        }
        const Entry e256[2] = {{0, 8, 8, 0x41}, {0, 100, 100, 0x42}};
        const Entry e64[2] = {{0, 12, 12, 0x61}, {0, 200, 60, 0x62}};
        for (int k = 0; k < 2; k++) {
            const Entry &e = e256[k];
            const bool sel = k == selected_256;
            draw_expected_marker(b, e.x - 8 < 0 ? 0 : e.x - 8, e.y - 8 < 0 ? 0 : e.y - 8, e.x + 7, e.y + 7, e.x, e.y,
                                 e.type, sel ? 51 : 3, sel ? 48 : 16);
        }
        for (int k = 0; k < 2; k++) {
            const Entry &e = e64[k];
            const bool sel = k == selected_64;
            // The small list's objects lie far enough inside the view that no corner needs
            // clamping; the smallest is 12 - 8 = 4.
            draw_expected_marker(b, e.x - 8, e.y - 8, e.x + 7, e.y + 7, e.x, e.y, e.type, sel ? 51 : 17, sel ? 48 : 16);
        }
        // The numbers go on colour 13 again.
        textout_ex(b, font, "$00", 258, 8, 38, 13);
        // These texts lie right of the view, in the part copied from the screen. Drawing them
        // again with known colours is what makes the comparison cover them.
        textout_ex(b, font, "$00", 258, 18, 42, 13);
        return b;
    }
};

TEST_F(DisplayMarkers, SelectionGoesToTheListThatObjSelListNames)
{
    // Slots 0 and 1 exist in both lists, so a selection drawn in the wrong list would be visible.
    // The last three cases name neither list: an active selection alone marks nothing, and the
    // value has to match exactly.
    const struct {
        unsigned char list;
        int slot;
        int selected_256, selected_64;
    } cases[] = {
        {SEL_LIST256, 1, 1, -1}, {SEL_LIST64, 1, -1, 1}, {SEL_LIST256, 0, 0, -1},
        {SEL_LIST64, 0, -1, 0}, {0, 0, -1, -1}, {0x80, 0, -1, -1}, {0x02, 1, -1, -1},
    };
    for (const auto &c : cases) {
        view().obj_sel_active = 1;
        view().obj_sel_slot = static_cast<unsigned char>(c.slot);
        view().obj_sel_list = c.list;
        redraw_display(view());
        BITMAP *want = expected_view(c.selected_256, c.selected_64);
        EXPECT_TRUE(screen_equals(want)) << "view().obj_sel_list " << int(c.list) << " slot " << c.slot;
        destroy_bitmap(want);
        EXPECT_EQ(text_mode(13), 13);
    }
}

TEST_F(DisplayMarkers, Level8ShowsItsOwnEntriesOnly)
{
    write_list(0, true, {{0, 40, 40, 0x01}, {23, 80, 80, 0x02}, {24, 120, 120, 0x03}});
    write_list(0, false, {});
    reload_level(8);
    // The screen is compared straight after the load, with no redraw_display call in between, so
    // the load itself has to have drawn level 8's markers.
    BITMAP *want = create_bitmap(320, 240);
    blit(screen, want, 0, 0, 0, 0, 320, 240);
    blit(view().screen_bmp, want, 0, 0, 0, 0, 256, 240);
    const int colour = view().cursor_blink & 63;
    for (int i = 0; i < 32; i++) {
        putpixel(want, i, 0, colour);
        putpixel(want, i, 31, colour);
        putpixel(want, 0, i, colour);
        putpixel(want, 31, i, colour);
    }
    // Only entry 2 belongs to level 8's screen 0, as 24 - 24. It has the unselected colours of the
    // big list; a marker at 40,40 or 80,80 would be one of level 0's entries.
    draw_expected_marker(want, 112, 112, 127, 127, 120, 120, 0x03, 3, 16);
    EXPECT_TRUE(screen_equals(want));
    destroy_bitmap(want);
}

} // namespace
