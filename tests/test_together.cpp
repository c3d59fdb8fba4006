// Hacks made together: `brimox diff` names each edit of each editor in one line and what no line
// stands for in runs; `brimox merge` merges as lines merge, takes a side only when asked, counts
// what the build refuses as a conflict and merges the other bytes byte by byte; `brimox check`
// finds each kind of finding and nothing in the demo image; and the git recipe, end to end.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "app/commands.h"
#include "files/read_file.h"
#include "objects/objects.h"
#include "rom/edits.h"
#include "rom/graphics.h"
#include "rom/level.h"
#include "rom/rom.h"
#include "tests/command_run.h"
#include "tests/git_sandbox.h"
#include "tests/temp_tree.h"
#include "tests/test_images.h"
#include "text/text.h"

namespace {

using Lines = std::vector<std::string>;

// Gives at least two upper-case hex digits and no "$": 5 becomes "05", 0xA3 becomes "A3". Callers
// put the "$" in front where the expected line has one; the rows of a merge conflict go without.
std::string hex2(int v)
{
    char s[8];
    snprintf(s, sizeof s, "%02X", v);
    return s;
}

// Wraps both images in documents, since diff_images compares documents and not raw bytes. The
// lines come back in the order diff_images wrote them, so a test that compares them directly also
// checks that order.
Lines diff_of(const Bytes &a, const Bytes &b)
{
    Doc x(a), y(b);
    Lines out;
    diff_images(x.doc, y.doc, out);
    return out;
}

// ---- The editors' edits, each as its command makes it -------------------------------------------

// Each edit applies itself to an image and says the diff line it makes.
struct Edit {
    // Shown by SCOPED_TRACE when a check fails, so that a failure in the loop over the table names
    // its edit.
    const char *what;
    std::string (*apply)(Doc &);
};

std::string placement(Doc &im)   // the screen editor's left click: level 3, screen 2, cell 4,5
{
    // A screen is 64 cells stored column by column, 8 to a column. Screen 2, column 4, row 5 is
    // therefore 128 + 32 + 5 = 165 bytes into the level's layout.
    const uint32_t index = 64 * 2 + 8 * 4 + 5;
    // Flipping bit 0 makes a value that differs from the old one whatever that was, $12 to $13 or
    // $13 to $12, so the edit cannot turn out to change nothing.
    const int old = im.at(level_table[3].layout_offset + index), now = old ^ 0x01;
    Step step(im.doc, {3, 2}, "place");
    set_layout_cell(step, 3, index, static_cast<unsigned char>(now));
    return "level 3 screen 2 cell 4,5: metatile $" + hex2(old) + " -> $" + hex2(now);
}

std::string colour(Doc &im)   // the palette editor: level 0's colour 5
{
    const uint32_t o = level_table[0].palette_offset + 5;
    // A colour already at $21 gets $22 instead, so the write always changes the byte and the diff
    // always has a line to show.
    const int old = im.at(o), now = old == 0x21 ? 0x22 : 0x21;
    Step step(im.doc, {0, 0}, "colour");
    write_palette_byte(step, o, static_cast<unsigned char>(now));
    return "level 0 colour 5: $" + hex2(old) + " -> $" + hex2(now);
}

// The expected text is one line for the palette alone. A copy that changes without its palette is
// reported as a byte outside the editor's data, so the test of single edits also fails if the copy
// earns a line of its own here.
std::string copied_colour(Doc &im)   // level 12's colour 10, with the game's copy of it
{
    const uint32_t o = level_table[12].palette_offset + 10;
    const int old = im.at(o), now = old == 0x2C ? 0x2B : 0x2C;
    Step step(im.doc, {12, 0}, "colour");
    write_palette_byte(step, o, static_cast<unsigned char>(now));
    return "level 12 colour 10: $" + hex2(old) + " -> $" + hex2(now);
}

// Level 1's first object on screen 4 of the 256-entry list, and where it stands in the list.
int object_on(Doc &im, int level, int screen, int list)
{
    ObjectState o;
    setup_object_lists(im.doc, o, level);
    // The views are built for one screen, and the slots hold only the objects seen there. A slot's
    // index leads back to the entry in the whole list, which is what write_object_entry needs.
    build_object_views(o, screen);
    const ObjectList &l = list == 0 ? o.list256 : o.list64;
    // Returns -1 when the screen shows no object. The caller here indexes the list with the result
    // straight away, so it depends on the demo image having an object on the screen it asks for.
    return l.on_screen > 0 ? l.slots[0].index : -1;
}

std::string object_move(Doc &im)   // a right click of the screen editor moves it 8 pixels right
{
    ObjectState o;
    setup_object_lists(im.doc, o, 1);
    const int i = object_on(im, 1, 4, 0);
    const ObjectList &l = o.list256;
    const int x = l.x[i];
    Step step(im.doc, {1, 4}, "move");
    // Screen, y and type are written back as they were, so that x is the only difference and the
    // diff line names nothing else. The byte wraps past 255 while the expected text does not, so
    // the object chosen has to stand at x 247 or less.
    write_object_entry(step, l, i, l.screen[i], static_cast<unsigned char>(x + 8), l.y[i], l.type[i]);
    return "level 1 screen 4 object 256: x " + std::to_string(x) + " -> " + std::to_string(x + 8);
}

std::string object_insert(Doc &im)   // Insert on level 5's screen 3
{
    ObjectState o;
    setup_object_lists(im.doc, o, 5);
    build_object_views(o, 3);
    // The added object is expected to carry the type of the first object seen on that screen. It
    // is read before the insert, while slot 0 still describes the list as it was.
    const int type = o.list256.slots[0].type;
    Step step(im.doc, {5, 3}, "insert");
    insert_object(step, o, o.list256, 3);
    return "level 5 screen 3 object 256: added, x 8 y 8 type $" + hex2(type);
}

std::string block_stroke(Doc &im)   // the block editor: one pixel of level 2's tile 65, row 3
{
    // Tile numbers below SHARED_TILE_COUNT do not belong to the level's own tiles, so the count is
    // taken off before scaling by the 16 bytes of a tile. The number is hexadecimal: tile $65.
    const uint32_t tile = level_table[2].tiles_offset + 16 * (0x65 - SHARED_TILE_COUNT);
    // The diff shows a tile row as eight digits from 0 to 3, one per pixel from the left, so the
    // expected text is built the same way from tile_pixel.
    std::string before, after;
    for (int x = 0; x < 8; x++)
        before += static_cast<char>('0' + tile_pixel(im.doc.rom() + tile, x, 3));
    after = before;
    // Pixel 6 becomes 3, or 0 if it was 3 already, so the row always changes: 00120010 becomes
    // 00120030. The same digit, less '0', is the value then written to the tile.
    after[6] = after[6] == '3' ? '0' : '3';
    Step step(im.doc, {2, 0}, "stroke");
    set_tile_pixel(step, tile, 6, 3, after[6] - '0');
    return "level 2 tile $65 row 3: " + before + " -> " + after;
}

std::string metatile_quarter(Doc &im)   // the metatile editor: the top-right quarter of level 0's $12
{
    // A metatile's definition is 4 bytes, so $12 starts 72 bytes into the table.
    // definition_quarter turns the quarter's number into its place among those 4 bytes, and the
    // same value goes to set_metatile_quarter.
    const uint32_t o = level_table[0].metatile_offset + 4 * 0x12 + definition_quarter(1);
    const int old = im.at(o), now = old ^ 0x04;
    Step step(im.doc, {0, 0}, "quarter");
    set_metatile_quarter(step, 0, 0x12, definition_quarter(1), static_cast<unsigned char>(now));
    return "level 0 metatile $12 top-right: $" + hex2(old) + " -> $" + hex2(now);
}

// The run as the path line writes it.
std::string run_text(unsigned char b)
{
    // The low four bits hold the number of screens less one, so $00 is a run of 1 and $0F a run of
    // 16.
    std::string s = std::to_string((b & 0x0F) + 1);
    // Only one direction is named, down before up before h-roll. Set bits that this choice leaves
    // unsaid are added as "+bit" words, so two different bytes never read alike: $F3 gives "4 down
    // +bit4 +bit5 +bit7".
    s += b & 0x40 ? " down" : b & 0x80 ? " up" : b & 0x20 ? " h-roll" : "";
    if (b & 0x10)
        s += " +bit4";
    if ((b & 0x20) && (b & 0xC0))
        s += " +bit5";
    if ((b & 0xC0) == 0xC0)
        s += " +bit7";
    return s;
}

// Each run is followed by a comma and the word "boss" closes the list, so the bytes $0F $0F read
// "16, 16, boss" and an empty path reads "boss".
std::string path_words(const std::vector<unsigned char> &runs)
{
    std::string s;
    for (unsigned char b : runs)
        s += run_text(b) + ", ";
    return s + "boss";
}

std::string path_turn(Doc &im)   // the overview's D (or U, where it turns down already) on level 4's first run end
{
    PathBytes p;
    path_bytes(im.doc, 4, p);
    // Screens count from 0 and the first run starts at screen 0, so its low four bits, the length
    // less one, are also the number of its last screen: $03 covers screens 0 to 3.
    const int end = p.runs[0] & 0x0F;   // the screen that ends the first run
    std::vector<unsigned char> after;
    // A null result means that the edit was accepted. The direction is picked from the run's
    // present one so that the path really changes. EXPECT is used because ASSERT cannot return
    // from a function that gives back a string.
    EXPECT_EQ(edit_path(p.runs, end, p.runs[0] & 0x40 ? PATH_UP : PATH_DOWN, after), nullptr);
    Step step(im.doc, {4, 0}, "turn");
    set_path_runs(step, p.offset, after, false);
    return "level 4 path: " + path_words(p.runs) + " -> " + path_words(after);
}

// The edits are also applied one after another to a single image, so no two may touch the same
// diff line or alter what another reads. A new edit needs a level, list or line that is still free
// here.
const Edit edits[] = {
    {"a placement", placement},          {"a colour", colour},
    {"a colour of level 12's copied ones", copied_colour},
    {"an object move", object_move},     {"an object inserted", object_insert},
    {"a one-pixel block stroke", block_stroke}, {"a metatile quarter", metatile_quarter},
    {"a path turn", path_turn},
};

TEST(Diff, AnImageWithItselfIsNothingAndEachEditOfTheEditorsIsOneLine)
{
    const Bytes base = demo(0);
    EXPECT_TRUE(diff_of(base, base).empty());
    Doc all(base);
    Lines expected;
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.what);
        // A fresh document for each edit keeps the earlier ones out, so the diff against the base
        // has to be exactly this edit's line.
        Doc one(base);
        const std::string line = e.apply(one);
        EXPECT_EQ(diff_of(base, one.image()), Lines{line});
        // The edit runs a second time on the document that collects them all, and the line it
        // returns then is the one expected of the combined diff.
        expected.push_back(e.apply(all));
    }
    // All of them at once: one line each, in the order of the files.
    Lines got = diff_of(base, all.image());
    // Both lists are sorted, so this comparison checks which lines there are and how often each
    // occurs, but not the order in which the diff gives them.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

// A run of 32 ROM bytes that no line of the demo image's dump stands for.
uint32_t free_run(const Bytes &image)
{
    Doc im(image);
    std::vector<unsigned char> mask;
    // The mask has an entry per ROM byte, and 0 means that no line of the dump stands for that
    // byte.
    dump_coverage(im.doc, mask);
    for (uint32_t o = 0; o + 32 < mask.size(); o++) {
        uint32_t n = 0;
        // The three bytes of the copy of level 12's colours are kept out of the run even where the
        // mask is 0, because a test changes one of them by itself and expects it on a line of its
        // own.
        while (n < 32 && mask[o + n] == 0 && (o + n < LEVEL12_SYNC_COLOURS || o + n >= LEVEL12_SYNC_COLOURS + 3))
            n++;
        if (n == 32)
            return o;
        // The byte at o + n ended the run, so no run that contains it can succeed. The loop's own
        // increment then steps past it: from 100 with 5 free bytes, 105 is taken and the search
        // resumes at 106.
        o += n;
    }
    ADD_FAILURE() << "no free bytes";
    // A function that returns a value cannot use ASSERT, so the failure is recorded and the caller
    // goes on with offset 0.
    return 0;
}

TEST(Diff, BytesThatNoLineStandsForAreALinePerRun)
{
    const Bytes base = demo(0);
    const uint32_t free = free_run(base);
    Bytes b = base;
    b[4] ^= 1;                                    // the header
    // Bytes 0, 2 and so on up to 14 change and those between stay the same. The diff has to join
    // them into one run of 15 bytes and still count only the 8 that differ.
    for (uint32_t i = 0; i < 16; i += 2)          // 8 of 15 bytes
        b[ROM_HEADER_SIZE + free + i] ^= 0x10;
    b[ROM_HEADER_SIZE + LEVEL12_SYNC_COLOURS + 1] ^= 1;   // the copy of level 12's colours alone
    const uint32_t f = ROM_HEADER_SIZE + free;
    char run[96], copy[96];
    // The diff gives addresses as file offsets, so the header's size is added to the ROM offset.
    // The last changed byte is 14 after the first.
    snprintf(run, sizeof run, "bytes 0x%05X-0x%05X: 8 changed, outside the editor's data", f, f + 14);
    snprintf(copy, sizeof copy, "byte 0x%05X: changed, outside the editor's data",
             ROM_HEADER_SIZE + LEVEL12_SYNC_COLOURS + 1);
    // Nothing is sorted here, so the order counts: the header's byte, then the run, then the
    // copied colour.
    EXPECT_EQ(diff_of(base, b), (Lines{"byte 0x00004: changed, outside the editor's data", run, copy}));
}

// ---- Merge --------------------------------------------------------------------------------------

struct Merged {
    MergeOutcome outcome;
    Bytes image;
    // One line per conflict. It is filled when a side wins as well, so a resolved merge still
    // tells what was decided.
    Lines conflicts;
};

Merged merge_of(const Bytes &base, const Bytes &ours, const Bytes &theirs, MergeWinner winner = MERGE_NO_WINNER)
{
    // merge_images gets bare pointers and no sizes, so the result is given its full size
    // beforehand and the three inputs have to be whole images too. The outcome starts as
    // MERGE_FAILED, so a merge that never sets it cannot pass.
    Merged m = {MERGE_FAILED, Bytes(ROM_FILE_SIZE), {}};
    std::string error;
    m.outcome = merge_images(base.data(), ours.data(), theirs.data(), winner, m.image.data(), m.conflicts, error);
    EXPECT_NE(m.outcome, MERGE_FAILED) << error;
    return m;
}

TEST(Merge, OneSideUnchangedGivesTheOtherSideWhole)
{
    // Random bytes and an image of nothing but $FF stand beside the demo images, so a side has to
    // come through whole even when its contents make no sense as levels.
    const Bytes images[] = {demo(0), demo(7), random_image(3), Bytes(ROM_FILE_SIZE, 0xFF)};
    for (const Bytes &b : images)
        for (const Bytes &x : images) {
            Merged m = merge_of(b, b, x);
            EXPECT_EQ(m.outcome, MERGE_CLEAN);
            // The message is evaluated only when the check fails, and even then the images may
            // differ in no line of the diff, so the list is tested before its first line is taken.
            EXPECT_TRUE(m.image == x) << (diff_of(x, m.image).empty() ? "" : diff_of(x, m.image)[0]);
            m = merge_of(b, x, b);
            EXPECT_EQ(m.outcome, MERGE_CLEAN);
            EXPECT_TRUE(m.image == x);
        }
}

// Edits on both sides that touch no line twice: other levels, neighbouring rows of one screen, an
// object added beside one moved, a byte outside the dump on each side.
TEST(Merge, EditsOfDifferentLinesAllStay)
{
    const Bytes base = demo(0);
    const uint32_t free = free_run(base);
    Doc ours(base), theirs(base), both(base);
    auto cell = [](Doc &im, int level, int screen, int col, int row, int v) {
        Step step(im.doc, {static_cast<unsigned char>(level), static_cast<unsigned char>(screen)}, "place");
        set_layout_cell(step, level, 64 * screen + 8 * col + row, static_cast<unsigned char>(v));
    };
    // Exclusive-or with a value other than 0 changes any byte, so this needs no knowledge of what
    // stands there.
    auto outside = [&](Doc &im, uint32_t o) {
        Step step(im.doc, {0, 0}, "outside");
        step.write(o, static_cast<unsigned char>(im.at(o) ^ 0x5A));
    };
    // Level 1's last object of the 256-entry list on screen 4 moved; the object the other side adds
    // there comes right behind it.
    auto move_last = [](Doc &im) {
        ObjectState o;
        setup_object_lists(im.doc, o, 1);
        build_object_views(o, 4);
        const ObjectList &l = o.list256;
        // The last filled slot is the last object on the screen. There has to be at least one, or
        // the slot index would be -1.
        const int i = l.slots[l.on_screen - 1].index;
        Step step(im.doc, {1, 4}, "move");
        write_object_entry(step, l, i, l.screen[i], static_cast<unsigned char>(l.x[i] + 8), l.y[i], l.type[i]);
    };
    // The third document gets the edits of both sides by the same functions, and so becomes the
    // image that the merge is expected to build.
    for (Doc *im : {&ours, &both}) {
        cell(*im, 3, 2, 1, 4, 0x07);
        move_last(*im);
        colour(*im);
        outside(*im, free);
    }
    for (Doc *im : {&theirs, &both}) {
        cell(*im, 3, 2, 6, 5, 0x09);   // the next row of the same screen
        cell(*im, 9, 0, 0, 0, 0x95);
        object_insert(*im);
        block_stroke(*im);
        // This byte lies right next to the one the other side changes. The merge stays clean only
        // if such bytes are decided one by one and not as a run.
        outside(*im, free + 1);
    }
    {
        ObjectState o;
        setup_object_lists(theirs.doc, o, 1);
        build_object_views(o, 4);
        Step step(theirs.doc, {1, 4}, "insert");
        insert_object(step, o, o.list256, 4);
    }
    {
        // The lists are read again after the earlier edits, so the insert works on the list in
        // which the last object has already moved, as the merged image must have it.
        ObjectState o;
        setup_object_lists(both.doc, o, 1);
        build_object_views(o, 4);
        Step step(both.doc, {1, 4}, "insert");
        insert_object(step, o, o.list256, 4);
    }
    const Merged m = merge_of(base, ours.image(), theirs.image());
    EXPECT_EQ(m.outcome, MERGE_CLEAN);
    // The first conflict is read only if the check fails, and then the list has at least one
    // entry.
    EXPECT_TRUE(m.conflicts.empty()) << m.conflicts[0];
    EXPECT_TRUE(m.image == both.image()) << diff_of(both.image(), m.image).size();
    // The same edit on both sides is taken once.
    const Merged same = merge_of(base, ours.image(), ours.image());
    EXPECT_EQ(same.outcome, MERGE_CLEAN);
    EXPECT_TRUE(same.image == ours.image());
}

TEST(Merge, DifferentChangesOfOneLineAreAConflictInTheDiffsWordsUnlessASideWins)
{
    const Bytes base = demo(0);
    const uint32_t free = free_run(base);
    Doc ours(base), theirs(base);
    auto set = [](Doc &im, uint32_t o, int v) {
        Step step(im.doc, {0, 0}, "edit");
        step.write(o, static_cast<unsigned char>(v));
    };
    // Cells of one row lie 8 bytes apart, so adding 8 times the column to this offset walks along
    // the row. Both sides change column 4.
    const uint32_t row5 = level_table[3].layout_offset + 64 * 2 + 5;   // screen 2, row 5, column 0
    set(ours, row5 + 8 * 4, 0x11);
    set(theirs, row5 + 8 * 4, 0x12);
    set(ours, free, 0xAB);
    set(theirs, free, 0xCD);
    // Only theirs gets this colour, so it has to reach the merged image whichever side wins the
    // conflicts.
    colour(theirs);   // no conflict
    std::string row_of[3];
    const Doc *sides[3] = {nullptr, &ours, &theirs};
    Doc b(base);
    sides[0] = &b;
    // A conflict shows the whole row of eight cells for each of the three images, though only one
    // cell differs, so the expected texts are gathered across the row.
    for (int s = 0; s < 3; s++)
        for (int c = 0; c < 8; c++)
            row_of[s] += (c ? " " : "") + hex2(sides[s]->at(row5 + 8 * c));
    char bytes[96];
    // A byte that no line stands for is reported by its file offset, header included. It is a
    // conflict only while the base holds neither AB nor CD, as otherwise one side would count as
    // unchanged.
    snprintf(bytes, sizeof bytes, "byte 0x%05X: base %02X, ours AB, theirs CD", ROM_HEADER_SIZE + free,
             base[ROM_HEADER_SIZE + free]);
    const Lines expected = {"level 3 screen 2 row 5: base " + row_of[0] + ", ours " + row_of[1] + ", theirs " +
                                row_of[2],
                            bytes};
    const Merged m = merge_of(base, ours.image(), theirs.image());
    EXPECT_EQ(m.outcome, MERGE_CONFLICTS);
    EXPECT_EQ(m.conflicts, expected);

    // Naming a winner changes the outcome to MERGE_RESOLVED but not the list of conflicts, which
    // has to stay the same for either side.
    for (MergeWinner w : {MERGE_OURS, MERGE_THEIRS}) {
        const Merged r = merge_of(base, ours.image(), theirs.image(), w);
        EXPECT_EQ(r.outcome, MERGE_RESOLVED);
        EXPECT_EQ(r.conflicts, expected);
        // The winner settles only the conflicts. Theirs has nothing to gain from ours, whose two
        // edits both clash, but ours still takes the colour that only theirs changed.
        Doc want(w == MERGE_OURS ? ours.image() : theirs.image());
        if (w == MERGE_OURS)
            colour(want);
        EXPECT_TRUE(r.image == want.image()) << (w == MERGE_OURS ? "ours" : "theirs");
    }
}

// Both sides add objects to the 64-entry list of levels 3 and 11: each fits, together they do not.
TEST(Merge, WhatTheBuildRefusesOfTheMergedLinesIsAConflict)
{
    const Bytes base = demo(0);
    Doc probe(base);
    ObjectState o;
    setup_object_lists(probe.doc, o, 3);
    build_object_views(o, 0);
    // Levels 3 and 11 share this list of 64 entries, so the room left is counted once for both.
    // With 40 used, ours adds 24 and fills it, theirs adds 1 and has 41, and together they need
    // 65.
    const int free_entries = 64 - o.list64.used;
    ASSERT_GE(free_entries, 2);
    Doc ours(base), theirs(base);
    auto add = [](Doc &im, int level, int screen, int n) {
        for (int i = 0; i < n; i++) {
            // The lists are set up anew for every object, so each insert starts from the image the
            // previous one left.
            ObjectState s;
            setup_object_lists(im.doc, s, level);
            build_object_views(s, screen);
            Step step(im.doc, {static_cast<unsigned char>(level), static_cast<unsigned char>(screen)}, "insert");
            insert_object(step, s, s.list64, screen);
        }
    };
    add(ours, 3, 1, free_entries);
    add(theirs, 11, 2, 1);
    const Merged m = merge_of(base, ours.image(), theirs.image());
    EXPECT_EQ(m.outcome, MERGE_CONFLICTS);
    // ASSERT stops the test here, since the checks below take the first conflict without looking.
    ASSERT_EQ(m.conflicts.size(), 1u);
    // Told where the list runs over: at level 11's last object.
    const std::string said = ": the merge cannot be built: expected no more objects here: the 64-entry list of "
                             "levels 3 and 11 is full";
    // Only the start and the end of the line are compared. The part between them, with the
    // screen's number, depends on where the demo image has level 11's last object.
    EXPECT_EQ(m.conflicts[0].compare(0, 16, "level 11 screen "), 0) << m.conflicts[0];
    EXPECT_EQ(m.conflicts[0].substr(m.conflicts[0].size() - said.size()), said);
    // With ours winning, the object that theirs added to level 11 is dropped and the result is
    // ours byte for byte.
    const Merged r = merge_of(base, ours.image(), theirs.image(), MERGE_OURS);
    EXPECT_EQ(r.outcome, MERGE_RESOLVED);
    EXPECT_TRUE(r.image == ours.image());
}

// ---- Check --------------------------------------------------------------------------------------

Lines check_of(const Bytes &image, bool unused = false)
{
    Doc im(image);
    std::vector<Finding> found;
    check_image(im.doc, unused, found);
    Lines out;
    for (const Finding &f : found)
        out.push_back(finding_line(f));
    return out;
}

TEST(Check, TheDemoImagesHoldNothing)
{
    for (unsigned seed : {0u, 1u, 7u})
        EXPECT_EQ(check_of(demo(seed)), Lines{}) << seed;
}

TEST(Check, EachKindOfFindingIsFoundWhereItStands)
{
    const Bytes base = demo(0);
    Doc probe(base);
    // The list is stored as blocks of 256 bytes, one field to a block: the cases below find the
    // screen at +0, y at +512 and the type at +768, each plus the entry's number.
    const uint32_t list3 = object_list_offset(3, 0);
    struct Case {
        const char *what;
        // Pairs of a ROM offset, without the file's header, and the value to put there.
        std::vector<std::pair<uint32_t, int>> bytes;
        const char *finding;
    };
    const uint32_t pal = level_table[5].palette_offset;
    const uint32_t screen = level_table[3].layout_offset + 64 * 2;
    // Each case has to give exactly one finding, so it breaks one rule and no other. Type $FF
    // alone makes an entry that is in use with a wrong type, while an entry counts as unused in
    // the last case with all four of its bytes at $FF.
    const Case cases[] = {
        {"a colour of $40 or more", {{pal + 17, 0x4A}},
         "level 5 colour 17: error: colour $4A is no NES colour ($00-$3F)"},
        {"blacker than black in a cycle", {{pal + 32 + 3, 0x0D}},
         "level 5 cycle 1 colour 3: warning: colour $0D is blacker than black, which upsets some televisions"},
        {"a metatile past the strip", {{screen + 8 * 4 + 5, 0xA0}},
         "level 3 screen 2 cell 4,5: warning: metatile $A0 is outside the level's strip ($00-$7F)"},
        {"an object below the view", {{list3 + 512 + 2, 244}},
         "level 3 object 256 entry 2: error: y 244 is below the screen view (0-239)"},
        {"type FF on an entry in use", {{list3 + 768 + 3, 0xFF}},
         "level 3 object 256 entry 3: error: type $FF marks an unused entry, on an entry in use"},
        {"an unused entry before used ones",
         {{list3 + 4, 0xFF}, {list3 + 256 + 4, 0xFF}, {list3 + 512 + 4, 0xFF}, {list3 + 768 + 4, 0xFF}},
         "level 3 object 256 entry 4: error: unused, with entries in use behind it: the list ends here for the "
         "editor, which overwrites them"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = base;
        for (const auto &v : c.bytes)
            b[ROM_HEADER_SIZE + v.first] = static_cast<unsigned char>(v.second);
        EXPECT_EQ(check_of(b), Lines{c.finding});
    }
    {
        SCOPED_TRACE("an object past the level's screens, and so out of order");
        Bytes b = base;
        // One byte gives two findings: entry 1 is now past the last screen, and entry 2, still on
        // screen 0, comes after a higher screen.
        b[ROM_HEADER_SIZE + list3 + 1] = 30;
        EXPECT_EQ(check_of(b), (Lines{"level 3 object 256 entry 1: error: screen 30 is past the level's 22 screens",
                                      "level 3 object 256 entry 2: error: screen 0 after screen 30: objects stand "
                                      "in screen order"}));
    }
    {
        SCOPED_TRACE("a map with no 0 in its area, and so a path of more screens than the level has");
        Bytes b = base;
        const uint32_t area = layout_map_area(6);
        // Every byte of the area is a run of one screen and none ends the map. The 257 screens
        // expected below are the 256 of the area and the boss's.
        for (uint32_t i = 0; i < LAYOUT_MAP_AREA_SIZE; i++)
            b[ROM_HEADER_SIZE + area + i] = 0x20;   // runs of one h-roll screen
        char closing[160];
        // These addresses are ROM offsets without the header, unlike those in the byte lines of
        // diff and merge.
        snprintf(closing, sizeof closing,
                 "level 6 path: warning: the layout map at 0x%05X has no closing 0 before the end of its area at "
                 "0x%05X",
                 area, area + LAYOUT_MAP_AREA_SIZE);
        EXPECT_EQ(check_of(b), (Lines{closing, "level 6 path: warning: the path holds 257 screens, the boss's "
                                               "included; the level has 22"}));
    }
    {
        SCOPED_TRACE("a path of more screens than the level has");
        Bytes b = base;
        // Two runs of 16 screens and the boss's make 33. The 0 ends the map, so here the missing
        // end is not reported as well.
        const unsigned char runs[] = {0x0F, 0x0F, 0x00};   // 16, 16, the boss
        memcpy(b.data() + ROM_HEADER_SIZE + layout_map_area(6), runs, sizeof runs);
        EXPECT_EQ(check_of(b), Lines{"level 6 path: warning: the path holds 33 screens, the boss's included; the "
                                     "level has 22"});
    }
}

TEST(Check, UnusedMetatilesAndBlocksAreNotesThatCountForNothing)
{
    Bytes b = demo(0);
    // Level 7 (a level of its own table) on every cell metatile 1 only.
    for (uint32_t i = 0; i < 64 * level_table[7].screen_count; i++)
        b[ROM_HEADER_SIZE + level_table[7].layout_offset + i] = 0x01;
    const Lines notes = check_of(b, true);
    // Only level 7's lines are kept, as other levels may have unused metatiles of their own and
    // those depend on the demo image.
    Lines level7;
    for (const std::string &l : notes)
        if (l.compare(0, 8, "level 7 ") == 0)
            level7.push_back(l);
    Doc im(b);
    std::vector<std::string> blocks;
    ASSERT_GE(level7.size(), 2u);
    // With metatile 1 alone in use, what is left falls into two stretches, $00 by itself and $02
    // to $FF. That covers both the singular and the plural wording.
    EXPECT_EQ(level7[0], "level 7 metatile $00: note: no screen uses it");
    EXPECT_EQ(level7[1], "level 7 metatiles $02-$FF: note: no screen uses them");
    bool shown[64] = {};
    // Metatile 1's definition starts 4 bytes into the table, and the low six bits of each of its
    // bytes choose one of 64 blocks. Four different blocks leave 60 unused; a repeated one leaves
    // more.
    for (int q = 0; q < 4; q++)
        shown[im.at(level_table[7].metatile_offset + 4 + q) & 63] = true;
    int unused = 0;
    for (bool s : shown)
        unused += !s;
    int noted = 0;
    for (size_t i = 2; i < level7.size(); i++) {
        // The first two lines were the metatiles, so the rest are blocks. A range counts both its
        // ends, so $02-$05 is 4, and a line for a single block counts 1. Adding them up spares the
        // test from knowing how the blocks fall into ranges.
        unsigned a = 0, z = 0;
        if (sscanf(level7[i].c_str(), "level 7 blocks $%X-$%X", &a, &z) == 2)
            noted += static_cast<int>(z - a + 1);
        else if (sscanf(level7[i].c_str(), "level 7 block $%X", &a) == 1)
            noted++;
    }
    EXPECT_EQ(noted, unused);
    EXPECT_EQ(check_of(b), Lines{}) << "notes only with --unused";
}

// ---- The commands -------------------------------------------------------------------------------

void write_bytes(const char *path, const Bytes &b)
{
    // A failed ASSERT leaves only this function, and the test that called it carries on.
    FILE *f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(b.data(), 1, b.size(), f), b.size());
    fclose(f);
}

Bytes read_bytes(const char *path)
{
    Bytes b;
    std::string error;
    // The limit of 1 MiB is well above the 262160 bytes of an image and leaves room for the
    // pictures read back.
    EXPECT_TRUE(read_whole_file(path, b, 1 << 20, error)) << error;
    return b;
}

TEST(TogetherCommands, DiffMergeAndCheckAnswerAsDiffDoes)
{
    InTempFolder folder("brimox-together");
    const Bytes base = demo(0);
    Doc edited(base), other(base), clash(base);
    const std::string placed = placement(edited);
    colour(other);
    {
        Step step(clash.doc, {3, 2}, "place");
        // This is the very cell that placement changes, so the two files conflict in a merge. $A3
        // also lies past the level's strip, which gives the check command something to warn about.
        set_layout_cell(step, 3, 64 * 2 + 8 * 4 + 5, 0xA3);
    }
    write_bytes("base.nes", base);
    write_bytes("edited.nes", edited.image());
    write_bytes("other.nes", other.image());
    write_bytes("clash.nes", clash.image());
    write_bytes("short.nes", Bytes(100, 0));

    // The exit status is 0 for no difference, 1 for a difference and 2 for a command that could
    // not be carried out. Check and merge follow the same pattern for findings and conflicts.
    CommandRun r = run_command(diff_command, "diff", {"base.nes", "base.nes"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = run_command(diff_command, "diff", {"base.nes", "edited.nes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, placed + "\n");
    // With --textconv the whole dump of one image is printed and the status is 0, as git needs
    // from a text converter.
    r = run_command(diff_command, "diff", {"--textconv", "edited.nes"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, dump_stream(edited.doc));
    // --png: the one screen that looks different, before and after side by side.
    r = run_command(diff_command, "diff", {"--png", "pictures", "base.nes", "edited.nes"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(names_in("pictures"), std::vector<std::string>{"level-03-screen-02.png"});
    const Bytes png = read_bytes("pictures/level-03-screen-02.png");
    // A PNG keeps its width in bytes 16 to 19 and its height in bytes 20 to 23, highest byte
    // first, so at least 24 bytes are needed. The width of 512 is two screens of 256.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ((png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19]), 512) << "width";
    EXPECT_EQ((png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23]), 256) << "height";

    r = run_command(check_command, "check", {"base.nes"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = run_command(check_command, "check", {"clash.nes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "clash.nes: level 3 screen 2 cell 4,5: warning: metatile $A3 is outside the level's strip "
                     "($00-$7F)\n");
    r = run_command(check_command, "check", {"--unused", "base.nes"});
    EXPECT_EQ(r.status, 0) << "notes count for nothing";
    EXPECT_NE(r.out.find(": note: no screen uses"), std::string::npos);

    r = run_command(merge_command, "merge", {"base.nes", "edited.nes", "other.nes", "-o", "merged.nes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    Doc both(edited.image());
    colour(both);
    EXPECT_TRUE(read_bytes("merged.nes") == both.image());
    r = run_command(merge_command, "merge", {"base.nes", "edited.nes", "clash.nes", "-o", "conflict.nes"});
    EXPECT_EQ(r.status, 1);
    // Only the first 29 characters are compared, up to the end of "base ", since the cells that
    // follow come from the demo image.
    EXPECT_EQ(r.out.compare(0, 29, "level 3 screen 2 row 5: base "), 0) << r.out;
    EXPECT_EQ(r.err, "brimox: merge: 1 conflict; 'conflict.nes' not written\n");
    // A merge with conflicts leaves no output file behind. The git driver depends on this, because
    // its output is also its input.
    EXPECT_NE(access("conflict.nes", F_OK), 0);
    r = run_command(merge_command, "merge", {"--theirs", "base.nes", "edited.nes", "clash.nes", "--output=won.nes"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "brimox: merge: 1 conflict, theirs taken\n");
    // The only edit in ours is the cell in conflict, so once theirs wins nothing of ours is left
    // and the result is the other file exactly.
    EXPECT_TRUE(read_bytes("won.nes") == clash.image());

    // Each row gives the command, its arguments, the exit status and the error text. The files 'a'
    // and 'b' do not exist, yet the message is about the extra argument, so arguments are checked
    // before a file is opened.
    expect_usages({
        {diff_command, "diff", {"--help"}, 0, nullptr},
        {merge_command, "merge", {"--help"}, 0, nullptr},
        {check_command, "check", {"--help"}, 0, nullptr},
        {diff_command, "diff", {"base.nes"}, 2, "brimox: diff: missing a file (usage: brimox diff [--png DIR] A B)\n"},
        {diff_command, "diff", {"base.nes", "short.nes"}, 2,
         "brimox: diff: 'short.nes' is not an image of 262160 bytes\n"},
        {diff_command, "diff", {"--textconv", "a", "b"}, 2,
         "brimox: diff: one argument too many: 'b' (usage: brimox diff [--png DIR] A B)\n"},
        {diff_command, "diff", {"--png"}, 2,
         "brimox: diff: missing value for '--png' (usage: brimox diff [--png DIR] A B)\n"},
        {merge_command, "merge", {"base.nes", "edited.nes", "other.nes"}, 2,
         "brimox: merge: missing -o OUT (usage: brimox merge [--ours|--theirs] BASE OURS THEIRS -o OUT)\n"},
        {merge_command, "merge", {"--ours", "--theirs", "base.nes", "edited.nes", "other.nes", "-o", "x"}, 2,
         "brimox: merge: --ours and --theirs do not go together (usage: brimox merge [--ours|--theirs] BASE OURS "
         "THEIRS -o OUT)\n"},
        {merge_command, "merge", {"nowhere.nes", "edited.nes", "other.nes", "-o", "x"}, 2,
         "brimox: merge: cannot open 'nowhere.nes': No such file or directory\n"},
        {check_command, "check", {"--all", "base.nes"}, 2,
         "brimox: check: unknown option '--all' (usage: brimox check [--unused] IMAGE)\n"},
        {check_command, "check", {"short.nes"}, 2, "brimox: check: 'short.nes' is not an image of 262160 bytes\n"},
    });
}

// ---- The git recipe -----------------------------------------------------------------------------

// The lines of the dump that differ, as a diff shows them: "-" before the old, "+" before the new.
Lines changed_dump_lines(const Bytes &a, const Bytes &b)
{
    Doc x(a), y(b);
    auto lines = [](const std::string &s) {
        Lines out;
        size_t at = 0, end;
        while ((end = s.find('\n', at)) != std::string::npos) {
            out.push_back(s.substr(at, end - at));
            at = end + 1;
        }
        return out;
    };
    const Lines la = lines(dump_stream(x.doc)), lb = lines(dump_stream(y.doc));
    Lines out;
    // Lines are paired by position and not aligned. That holds as long as the edits change lines
    // in place; an added or removed line would make every later pair differ.
    for (size_t i = 0; i < la.size() && i < lb.size(); i++)
        if (la[i] != lb[i]) {
            out.push_back("-" + la[i]);
            out.push_back("+" + lb[i]);
        }
    return out;
}

void commit_image(const char *message, const Bytes &image)
{
    write_bytes("hack.nes", image);
    ASSERT_EQ(git("add hack.nes"), 0);
    // The message goes to the shell between single quotes, so it must not contain one.
    ASSERT_EQ(git(std::string("commit -q -m '") + message + "'"), 0);
}

TEST(GitRecipe, TheDriverMergesEditsOfOneImageAndStopsAtAConflictAndTheDiffIsText)
{
    if (system("git --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "git is not installed";
    InTempFolder folder("brimox-git");
    const std::string brimox = BRIMOX_PROGRAM;
    ASSERT_EQ(git("init -q ."), 0);
    // Git puts in the base for %O, our version for %A and theirs for %B, and reads the result from
    // %A, hence the output over the same file. An exit status other than 0 tells it of a conflict.
    // The inner quotes keep a program path with spaces in one piece.
    ASSERT_EQ(git("config merge.brimox.driver \"'" + brimox + "' merge %O %A %B -o %A\""), 0);
    // Git adds the name of a file to this command and compares what it prints in place of the
    // binary image.
    ASSERT_EQ(git("config diff.brimox.textconv \"'" + brimox + "' diff --textconv\""), 0);
    FILE *f = fopen(".gitattributes", "w");
    ASSERT_NE(f, nullptr);
    // The attributes tie the driver and the text converter to the images by name. Without this
    // line git would ignore both settings and treat the images as binary.
    fputs("*.nes merge=brimox diff=brimox\n", f);
    fclose(f);
    ASSERT_EQ(git("add .gitattributes"), 0);
    const Bytes base = demo(0);
    commit_image("the hack", base);

    // One branch edits level 3's screen 2 on row 4 and level 0's colours; the other the same screen
    // on row 5 and level 9.
    Doc one(base), two(base), both(base);
    auto cell = [](Doc &im, int level, int screen, int col, int row, int v) {
        Step step(im.doc, {static_cast<unsigned char>(level), static_cast<unsigned char>(screen)}, "place");
        set_layout_cell(step, level, 64 * screen + 8 * col + row, static_cast<unsigned char>(v));
    };
    for (Doc *im : {&one, &both}) {
        cell(*im, 3, 2, 2, 4, 0x05);
        colour(*im);
    }
    for (Doc *im : {&two, &both}) {
        cell(*im, 3, 2, 2, 5, 0x06);
        cell(*im, 9, 1, 3, 3, 0x91);
    }
    ASSERT_EQ(git("checkout -q -b one"), 0);
    commit_image("one", one.image());
    // Both branches start from main, so neither contains the other and joining them later calls
    // the merge driver instead of a fast-forward.
    ASSERT_EQ(git("checkout -q -b two main"), 0);
    commit_image("two", two.image());

    // git diff and git log -p read as the changed lines of the dump.
    std::string out;
    ASSERT_EQ(git("diff main two -- hack.nes", &out), 0);
    const Lines changed = changed_dump_lines(base, two.image());
    // Two rows changed, one in level 3 and one in level 9, and each gives an old and a new line.
    EXPECT_EQ(changed.size(), 4u);
    // The newlines on both sides make sure that a whole line of git's output matches, sign
    // included, and not a part of a longer one.
    for (const std::string &l : changed)
        EXPECT_NE(out.find("\n" + l + "\n"), std::string::npos) << l << " in " << out;
    EXPECT_EQ(out.find("Binary files"), std::string::npos) << out;
    ASSERT_EQ(git("log -p -1 -- hack.nes", &out), 0);
    for (const std::string &l : changed)
        EXPECT_NE(out.find("\n" + l + "\n"), std::string::npos) << l << " in " << out;

    // The branch now checked out is the second one, so its image is ours and the first branch's is
    // theirs. Rows 4 and 5 of the same screen are different lines, so both edits stay.
    ASSERT_EQ(git("merge -q --no-edit one", &out), 0) << out;
    EXPECT_TRUE(read_bytes("hack.nes") == both.image());

    // A cell that both edit, differently: the merge stops with the conflict's line.
    Doc mine(both.image()), yours(both.image());
    cell(mine, 3, 2, 7, 7, 0x0A);
    cell(yours, 3, 2, 7, 7, 0x0B);
    // Both new branches start from the merged commit on the second branch, whose image is the base
    // of this merge.
    ASSERT_EQ(git("checkout -q -b mine"), 0);
    commit_image("mine", mine.image());
    ASSERT_EQ(git("checkout -q -b yours two"), 0);
    commit_image("yours", yours.image());
    EXPECT_NE(git("merge --no-edit mine", &out), 0);
    EXPECT_NE(out.find("level 3 screen 2 row 7: base "), std::string::npos) << out;
    EXPECT_NE(out.find("CONFLICT"), std::string::npos) << out;
    // The driver wrote nothing, so the file in the work tree is still the one of the branch
    // checked out, without any conflict marks inside the image.
    EXPECT_TRUE(read_bytes("hack.nes") == yours.image()) << "the image stays ours";
}

} // namespace
