// What the game may not take in an image, found as a compiler finds faults, each with its place. The
// rules are those the editors and brimox build keep (rom/level.h, objects/objects.h): what the
// build refuses is an error, since no editor writes it; the rest are warnings; and with --unused,
// what no screen uses are notes.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "objects/objects.h"
#include "rom/level.h"
#include "rom/rom.h"
#include "text/dump_file.h"
#include "text/text.h"

namespace {

// Reads the colours, screens, object lists and layout maps of an image out of a Document and
// appends a Finding to a shared vector wherever a rule is broken. check_image is the way in: it
// empties the vector and runs the checks in a fixed order, the optional search for unused
// metatiles and blocks last, so findings stand in the order of the checks and not by severity. A
// finding does not stop the checks after it. finding_line then turns one Finding into a line of
// text.
void add(std::vector<Finding> &out, FindingKind kind, const std::string &place, const std::string &text)
{
    out.push_back({kind, place, text});
}

void check_colours(const Document &doc, std::vector<Finding> &out)
{
    std::vector<std::string> places;
    DumpFile f;
    for (int file = 0; file < TEXT_FILE_COUNT; file++) {
        f.file = file;
        f.plan = &file_plan(file);
        // Only the file number and plan are set in f, as the values come straight from doc; places
        // runs parallel to the plan, so index i serves both.
        line_places(f, places);
        for (size_t i = 0; i < f.plan->size(); i++) {
            const PlanLine &p = (*f.plan)[i];
            if (p.kind != LINE_COLOURS)
                continue;
            for (int c = 0; c < p.count; c++) {
                const int v = doc.byte(p.offset + c);
                if (v >= NES_COLOUR_COUNT)
                    add(out, FINDING_ERROR, colour_place(places[i], p, c, false),
                        string_printf("colour $%02X is no NES colour ($00-$3F)", v));
                else if (v == BLACKER_THAN_BLACK)
                    add(out, FINDING_WARNING, colour_place(places[i], p, c, false),
                        "colour $0D is blacker than black, which upsets some televisions");
            }
        }
    }
}

void check_screens(const Document &doc, std::vector<Finding> &out)
{
    for (int l = 0; l < LEVEL_COUNT; l++) {
        const LevelInfo &row = doc.levels[l];
        for (int s = 0; s < static_cast<int>(row.screen_count); s++)
            for (int c = 0; c < 64; c++) {
                // A screen is 64 bytes stored column by column, so the place gives column, then
                // row: byte 19 of a screen is cell 2,3.
                const int m = doc.byte(row.layout_offset + 64u * s + c);
                if (!metatile_in_strip(l, m))
                    add(out, FINDING_WARNING, string_printf("level %d screen %d cell %d,%d", l, s, c / 8, c % 8),
                        string_printf("metatile $%02X is outside the level's strip ($%02X-$%02X)", m,
                                      static_cast<int>(row.strip_start), static_cast<int>(row.strip_end - 1)));
            }
    }
}

const char *const list_names[OBJECT_LISTS] = {"256", "64"};

// The entries of both lists of bank row k, each level's part as the dump writes it: level k's up to
// the split, its partner's from there up to the last entry in use.
void check_objects(const Document &doc, int k, std::vector<Finding> &out)
{
    ObjectState o;
    setup_bank_row_lists(doc, o, k);
    const int partner = partner_level(k);
    for (int li = 0; li < OBJECT_LISTS; li++) {
        const ObjectList &a = li == 0 ? o.list256 : o.list64;
        // Without a partner the split is the capacity, so the whole list belongs to level k.
        const int split = partner < 0 ? a.capacity : li == 0 ? o.first_index_256 : o.first_index_64;
        // The AND of the four bytes is $FF only when each of them is $FF; a single cleared bit in
        // one byte puts the entry in use.
        auto unused = [&](int i) { return (a.screen[i] & a.x[i] & a.y[i] & a.type[i]) == OBJECT_UNUSED; };
        // One past the last entry in use, over both levels' parts. Unused entries from here on are
        // free space; those before it are holes, reported below.
        int end = 0;
        for (int i = 0; i < a.capacity; i++)
            if (!unused(i))
                end = i + 1;
        for (int level : {k, partner}) {
            if (level < 0)
                continue;
            const int first = level == k ? 0 : split, last = level == k ? std::min(split, end) : end;
            // The partner's screens are stored with an offset added: with an offset of 8, a stored
            // 10 is its screen 2.
            const int offset = level == k ? 0 : o.bank_screen_offset;
            const int screens = static_cast<int>(level_table[level].screen_count);
            // Holds the screen as stored, offset included, and starts afresh for each level and
            // list, so a partner's first entry is not compared with level k's last. Equal screens
            // are in order.
            int previous = -1;
            for (int i = first; i < last; i++) {
                const std::string place = string_printf("level %d object %s entry %d", level, list_names[li], i);
                if (unused(i)) {
                    add(out, FINDING_ERROR, place,
                        "unused, with entries in use behind it: the list ends here for the editor, which "
                        "overwrites them");
                    // A hole leaves previous as it was, so the entries on either side of it are
                    // still compared with each other.
                    continue;
                }
                const int screen = a.screen[i] - offset;
                if (screen >= screens)
                    add(out, FINDING_ERROR, place,
                        string_printf("screen %d is past the level's %d screens", screen, screens));
                else if (previous >= 0 && a.screen[i] < previous)
                    add(out, FINDING_ERROR, place,
                        string_printf("screen %d after screen %d: objects stand in screen order", screen,
                                      previous - offset));
                if (a.y[i] > OBJECT_MAX_Y)
                    add(out, FINDING_ERROR, place, string_printf("y %d is below the screen view (0-239)", a.y[i]));
                // Entries with all four bytes $FF were skipped above, so here at least one other
                // byte is in use.
                if (a.type[i] == OBJECT_UNUSED)
                    add(out, FINDING_ERROR, place, "type $FF marks an unused entry, on an entry in use");
                previous = a.screen[i];
            }
        }
    }
}

void check_maps(const Document &doc, std::vector<Finding> &out)
{
    for (int l = 0; l < LEVEL_COUNT; l++) {
        const uint32_t offset = layout_map_offset(doc, l);
        const uint32_t area_end = layout_map_area(bank_row(l)) + LAYOUT_MAP_AREA_SIZE;
        LevelPath path;
        decode_path(doc, offset, path);
        const std::string place = string_printf("level %d path", l);
        // The closing 0 lies at offset + run_count and must itself be inside the area: with 16
        // runs from 0xF0 and an area ending at 0x100, it would be at 0x100, one byte too far.
        if (!path.closed || offset + path.run_count >= area_end)
            add(out, FINDING_WARNING, place,
                string_printf("the layout map at 0x%05X has no closing 0 before the end of its area at 0x%05X",
                              static_cast<unsigned>(offset), static_cast<unsigned>(area_end)));
        // Only a path longer than the level is reported; a shorter one passes.
        const int screens = static_cast<int>(doc.levels[l].screen_count);
        if (static_cast<int>(path.screens.size()) > screens)
            add(out, FINDING_WARNING, place,
                string_printf("the path holds %zu screens, the boss's included; the level has %d",
                              path.screens.size(), screens));
    }
}

// "level 3 metatiles $45-$4F" and the like: runs of the numbers whose flag is set.
void note_runs(std::vector<Finding> &out, int level, const char *what, const bool *unused, int first, int end)
{
    for (int m = first; m < end; m++) {
        if (!unused[m])
            continue;
        // The bound is tested before the flag is read, so a run that reaches end does not read
        // past the array.
        int last = m;
        while (last + 1 < end && unused[last + 1])
            last++;
        add(out, FINDING_NOTE,
            last == m ? string_printf("level %d %s $%02X", level, what, m)
                      : string_printf("level %d %ss $%02X-$%02X", level, what, m, last),
            last == m ? "no screen uses it" : "no screen uses them");
        // Goes on behind the run; the loop's own step then passes to last + 1, which is either end
        // or a number whose flag is clear.
        m = last;
    }
}

// Metatiles of a level's strip that no screen of the levels sharing its table uses, and blocks that
// no metatile on the level's screens shows.
void check_unused(const Document &doc, std::vector<Finding> &out)
{
    bool used_metatile[8][256] = {};   // per table (bank row)
    for (int l = 0; l < LEVEL_COUNT; l++) {
        const LevelInfo &row = doc.levels[l];
        for (uint32_t i = 0; i < 64 * row.screen_count; i++)
            used_metatile[bank_row(l)][doc.byte(row.layout_offset + i)] = true;
    }
    // Needs the finished table from the loop above, since a level later in the order may share the
    // bank row and use a metatile that this one does not.
    for (int l = 0; l < LEVEL_COUNT; l++) {
        const LevelInfo &row = doc.levels[l];
        bool unused[256] = {}, blocks[64] = {}, seen[256] = {};
        for (int m = 0; m < 256; m++)
            unused[m] = !used_metatile[bank_row(l)][m];
        // Only numbers inside this level's own strip are reported, strip_end itself excluded.
        note_runs(out, l, "metatile", unused, static_cast<int>(row.strip_start), static_cast<int>(row.strip_end));
        for (uint32_t i = 0; i < 64 * row.screen_count; i++)
            seen[doc.byte(row.layout_offset + i)] = true;
        // Each block counts as unused until a metatile seen on this level's own screens clears it;
        // other levels' screens do not count here, unlike for metatiles.
        for (int b = 0; b < 64; b++)
            blocks[b] = true;
        // Metatile m has four block bytes from metatile_offset + 4 * m, so $10 has bytes 64 to 67.
        // The mask keeps the low six bits, and with them the index inside blocks: $45 gives block
        // 5.
        for (int m = 0; m < 256; m++)
            if (seen[m])
                for (int q = 0; q < 4; q++)
                    blocks[doc.byte(row.metatile_offset + 4u * m + q) & 63] = false;
        note_runs(out, l, "block", blocks, 0, 64);
    }
}

} // namespace

void check_image(const Document &doc, bool unused, std::vector<Finding> &out)
{
    out.clear();
    check_colours(doc, out);
    check_screens(doc, out);
    // Goes by bank row, not by level: a row's partner level is checked in the same call.
    for (int k = 0; k < 8; k++)
        check_objects(doc, k, out);
    check_maps(doc, out);
    if (unused)
        check_unused(doc, out);
}

std::string finding_line(const Finding &f)
{
    // Indexed by FindingKind, so the words must stay in the order of its values, and a new kind
    // needs a word here.
    static const char *const kinds[] = {"error", "warning", "note"};
    return f.place + ": " + kinds[f.kind] + ": " + f.text;
}
