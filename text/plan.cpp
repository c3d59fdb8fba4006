// Where each value of the text form stands, file by file. A level file holds its palette, its
// screens with their objects, the metatiles that are its own and the tiles that only it shows;
// shared.txt holds what two or more levels use: metatiles of a shared table that both levels' strips
// hold (or neither does), and tiles that several levels show. Every byte is written in one place.
#include "text/plan.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "objects/objects.h"
#include "rom/graphics.h"
#include "rom/level.h"
#include "rom/rom.h"

namespace {

// The position in this table is the file number used throughout: a level's file stands at the
// level's own number, which is why level_metatiles can pass a level straight to text_file_name.
// file_plan picks the builder by the same number, so a name moved here must be moved there as
// well.
const char *const file_names[TEXT_FILE_COUNT] = {
    "level-00.txt", "level-01.txt", "level-02.txt", "level-03.txt", "level-04.txt", "level-05.txt",
    "level-06.txt", "level-07.txt", "level-08.txt", "level-09.txt", "level-10.txt", "level-11.txt",
    "level-12.txt", "level-13.txt", "shared.txt",   "picture.txt",
};

// Tiles are told apart by offset / 16, so tables of this size take offsets below 0x40000 and need
// tiles that start on 16-byte boundaries.
constexpr int TILE_SLOTS = 0x40000 / 16;   // one per 16 bytes of the ROM

// Leaves level and number at their defaults; callers that need them set them through plan.back()
// right after. What offset, second and count mean depends on the kind, and line_fields reads them
// back: count is a number of colours for LINE_COLOURS, but a row index for layout, tile and
// picture rows.
void add(std::vector<PlanLine> &plan, LineKind kind, const std::string &words, uint32_t offset = 0,
         uint32_t second = 0, int count = 0)
{
    PlanLine l;
    l.kind = kind;
    l.words = words;
    l.offset = offset;
    l.second = second;
    l.count = count;
    plan.push_back(l);
}

void note(std::vector<PlanLine> &plan, const std::string &text)
{
    add(plan, LINE_NOTE, text);
}

void gap(std::vector<PlanLine> &plan)
{
    add(plan, LINE_GAP, "");
}

// "00" or "00-5F": a range of tile or metatile numbers.
std::string number_range(int first, int last)
{
    return first == last ? string_printf("%02X", first) : string_printf("%02X-%02X", first, last);
}

// "level 3", "levels 10 and 12", "levels 0-11 and 13": the levels of a bit mask.
std::string level_list(unsigned mask)
{
    std::vector<std::string> parts;
    int count = 0;
    for (int l = 0; l < LEVEL_COUNT; l++) {
        if (!(mask >> l & 1))
            continue;
        // Takes the longest run of set bits from l on. With bits 0-11 and 13 set the parts are
        // "0-11" and "13", joined at the end as "levels 0-11 and 13".
        int last = l;
        while (last + 1 < LEVEL_COUNT && (mask >> (last + 1) & 1))
            last++;
        // Counts levels, not parts: "0-11" is a single part but still needs the plural.
        count += last - l + 1;
        parts.push_back(last == l ? string_printf("%d", l) : last == l + 1 ? string_printf("%d and %d", l, last)
                                                                           : string_printf("%d-%d", l, last));
        // The loop's own increment then steps past the run, so no level is listed twice.
        l = last;
    }
    std::string s = count == 1 ? "level " : "levels ";
    for (size_t i = 0; i < parts.size(); i++) {
        if (i > 0)
            s += i + 1 == parts.size() ? " and " : ", ";
        s += parts[i];
    }
    return s;
}

// ---- Tiles ------------------------------------------------------------------------------------

} // namespace

namespace {

// For each 16 bytes of the ROM, the levels that show them as a tile (a bit per level).
struct TileUsers {
    // Indexed by ROM offset / 16. Sixteen bits are enough for the 14 levels; more than 16 levels
    // would need a wider type.
    std::vector<uint16_t> mask;
    TileUsers() : mask(TILE_SLOTS, 0)
    {
        // Both sections of a level set the same bit, so a tile that one level shows several times
        // still counts as used by one level.
        for (int l = 0; l < LEVEL_COUNT; l++) {
            for (int sec = 0; sec < section_count(l); sec++) {
                uint32_t src[256];
                tile_sources(l, sec, src);
                for (uint32_t o : src)
                    if (o != NO_TILE)
                        mask[o / 16] = static_cast<uint16_t>(mask[o / 16] | 1u << l);
            }
        }
    }
    unsigned of(uint32_t o) const { return mask[o / 16]; }
    // x & (x - 1) clears the lowest set bit, so what remains is nonzero only when two or more
    // levels use the tile: 0x0101 leaves 0x0100 (shared), 0x0100 leaves 0 (one level), and 0 stays
    // 0.
    bool shared(uint32_t o) const { return (of(o) & (of(o) - 1)) != 0; }
    // The first tile of the run of shared tiles that holds o.
    uint32_t group_start(uint32_t o) const
    {
        // The o >= 16 test comes first because o is unsigned and o - 16 would wrap at the start of
        // the ROM. The tile at o must itself be shared, otherwise the result is the start of a
        // neighbouring run or o itself.
        while (o >= 16 && shared(o - 16))
            o -= 16;
        return o;
    }
};

// The bank row whose object area holds the 16 bytes at o, or -1.
int object_row_at(uint32_t o)
{
    // Does not test for NO_TILE, so callers rule it out first, as level_tiles does.
    for (int k = 0; k < 8; k++)
        if (o >= object_area_offset(k) && o < object_area_offset(k) + OBJECT_AREA_SIZE)
            return k;
    return -1;
}

// The bank row whose layout-map area (the 512 bytes before its object lists) holds o, or -1.
int layout_map_row_at(uint32_t o)
{
    // The 0x200 is added to o rather than taken from the area's offset, which keeps the unsigned
    // arithmetic from going below zero. For an area at 0x1000 this matches 0x0E00-0x0FFF. NO_TILE
    // is ruled out here because level_tiles passes entries of src unchecked.
    for (int k = 0; k < 8; k++)
        if (o != NO_TILE && o + 0x200 >= object_area_offset(k) && o < object_area_offset(k))
            return k;
    return -1;
}

// The levels whose data bank row k holds.
unsigned row_levels(int k)
{
    // Bit k stands for level k itself, since bank rows 0-7 carry the numbers of the levels that
    // own them. A row without a partner gives that one bit; row 0 with partner 8 gives 0x101,
    // which level_list words as "levels 0 and 8".
    return 1u << k | (partner_level(k) >= 0 ? 1u << partner_level(k) : 0u);
}

// The tile number under which level `level` first shows the tile at o (section 0 first).
int first_number(int level, uint32_t o)
{
    // Returns -1 when the level does not show the tile. shared_tiles takes the level from the
    // tile's own user mask, which was filled from the same tile_sources, so there a number is
    // found.
    for (int sec = 0; sec < section_count(level); sec++) {
        uint32_t src[256];
        tile_sources(level, sec, src);
        for (int t = 0; t < 256; t++)
            if (src[t] == o)
                return t;
    }
    return -1;
}

// The eight rows carry the same offset, that of the tile; only count, the row, tells them apart,
// and line_fields turns it into the row's two bytes.
void tile_block(std::vector<PlanLine> &plan, int number, uint32_t o)
{
    add(plan, LINE_HEADING, string_printf("tile %02X", number));
    for (int r = 0; r < 8; r++) {
        add(plan, LINE_TILE_ROW, "", o, 0, r);
        plan.back().number = number;
    }
}

// What a level file says in place of a tile it does not hold.
struct TileElsewhere {
    // NONE has two uses in level_tiles: for a tile it means that the block is written here, for
    // the pending run that nothing is waiting to be noted.
    enum Kind { NONE, SHARED, SAME, BLANK, OBJECTS } kind = NONE;
    // For a run of several tiles, source and same belong to its last tile, because level_tiles
    // moves them on as the run grows.
    uint32_t source = 0;   // SHARED: the tile's offset; OBJECTS: the row
    int same = 0;          // SAME: the tile number that holds it above
    int first = 0, last = 0;
};

// Words one run of tiles as a note. A SHARED run is named by the start of its group, the offset
// that heads the block in shared.txt. For SAME, e.same is the number of the last tile, so the
// first is found by going back the run's length: tiles 40-43 with same = 13 give "tiles 10-13"
// (hex).
std::string elsewhere_text(const TileElsewhere &e, const TileUsers &users)
{
    const std::string tiles = (e.first == e.last ? "Tile " : "Tiles ") + number_range(e.first, e.last);
    switch (e.kind) {
    case TileElsewhere::SHARED:
        return string_printf("%s: in shared.txt, under \"tiles at 0x%05X\".", tiles.c_str(),
                             static_cast<unsigned>(users.group_start(e.source)));
    case TileElsewhere::SAME:
        return string_printf("%s: the same bytes as %s above.", tiles.c_str(),
                             (std::string(e.first == e.last ? "tile " : "tiles ") +
                              number_range(e.same - (e.last - e.first), e.same))
                                 .c_str());
    case TileElsewhere::BLANK:
        return tiles + (e.first == e.last ? " is blank." : " are blank.");
    case TileElsewhere::OBJECTS: {
        return string_printf("%s lie on the object lists of %s, and are written as those objects.", tiles.c_str(),
                             level_list(row_levels(static_cast<int>(e.source))).c_str());
    }
    case TileElsewhere::NONE:
        break;
    }
    return "";
}

// Goes through the 256 tile numbers of each section. A tile that belongs to this file gets its
// block the first time it appears; the others are gathered into runs and noted in one line each.
// Blocks and notes stay in the order of the tile numbers.
void level_tiles(std::vector<PlanLine> &plan, int level, const TileUsers &users)
{
    // Kept across both sections, so a tile of the first section that turns up again from screen 15
    // on becomes a note and not a second block for the same bytes.
    std::vector<int> written_as(TILE_SLOTS, -1);   // per ROM tile: the number it is written under
    for (int sec = 0; sec < section_count(level); sec++) {
        gap(plan);
        add(plan, LINE_HEADING, sec == 0 ? "tiles" : "tiles from screen 15");
        if (sec == 0)
            note(plan, "One block a tile: 8 rows of 8 pixels, each the colour 0-3 of its palette.");
        else
            note(plan, "From screen 15 on, the level shows these tiles in place of tiles 10-ED.");
        uint32_t src[256];
        tile_sources(level, sec, src);
        TileElsewhere run;
        // Writes the pending run, if there is one, and closes it. It has to run before a tile
        // block is added, or the note would land after tiles with higher numbers.
        auto flush = [&]() {
            if (run.kind != TileElsewhere::NONE)
                note(plan, elsewhere_text(run, users));
            run.kind = TileElsewhere::NONE;
        };
        for (int t = 0; t < 256; t++) {
            const uint32_t o = src[t];
            TileElsewhere e;
            e.first = e.last = t;
            // The order of the tests matters. NO_TILE goes first because it is no offset and must
            // not reach the lookups below. Object areas go before shared tiles because their bytes
            // are written as object lines, even when several levels show them as tiles.
            if (o == NO_TILE) {
                e.kind = TileElsewhere::BLANK;
            } else if (object_row_at(o) >= 0) {
                e.kind = TileElsewhere::OBJECTS;
                e.source = static_cast<uint32_t>(object_row_at(o));
            } else if (users.shared(o)) {
                e.kind = TileElsewhere::SHARED;
                e.source = o;
            } else if (written_as[o / 16] >= 0) {
                e.kind = TileElsewhere::SAME;
                e.same = written_as[o / 16];
            }
            // None of the cases applied: only this level shows the tile, and it has not been
            // written yet.
            if (e.kind == TileElsewhere::NONE) {
                flush();
                const int map = layout_map_row_at(o);
                // Only the first tile of a stretch over the same map area gets the note; later
                // ones see their predecessor in the same row and skip it.
                if (map >= 0 && (t == 0 || layout_map_row_at(src[t - 1]) != map)) {
                    int last = t;
                    while (last + 1 < 256 && layout_map_row_at(src[last + 1]) == map)
                        last++;
                    note(plan, string_printf("Tiles %s also hold the layout maps of %s.", number_range(t, last).c_str(),
                                             level_list(row_levels(map)).c_str()));
                }
                written_as[o / 16] = t;
                tile_block(plan, t, o);
                continue;
            }
            // A tile joins the run only if one sentence stays true for both. Tile 41 as a copy of
            // 11 continues 40 as a copy of 10, but as another copy of 10 it starts a new run.
            // Shared tiles must also follow each other in the ROM, 16 bytes apart, and objects
            // must lie in the same bank row.
            const bool joins = run.kind == e.kind && run.last + 1 == t &&
                               (e.kind == TileElsewhere::BLANK ||
                                (e.kind == TileElsewhere::OBJECTS && run.source == e.source) ||
                                (e.kind == TileElsewhere::SAME && run.same + 1 == e.same) ||
                                (e.kind == TileElsewhere::SHARED && run.source + 16 == e.source &&
                                 users.group_start(run.source) == users.group_start(e.source)));
            if (joins) {
                // first stays as it is while last, source and same move to the new tile;
                // elsewhere_text counts back from them.
                run.last = t;
                run.source = e.source;
                run.same = e.same;
            } else {
                flush();
                run = e;
            }
        }
        // Without this the run that reaches tile FF would be lost, or be noted under the next
        // section's heading.
        flush();
    }
}

// The tile numbers of `level` that show the tiles from o to end, as "00-2F and 40-4F".
std::string numbers_in(int level, uint32_t o, uint32_t end)
{
    // One set for both sections, so a number that shows the range in either of them is listed
    // once. The range is half open: end itself is not part of it.
    bool shows[256] = {};
    for (int sec = 0; sec < section_count(level); sec++) {
        uint32_t src[256];
        tile_sources(level, sec, src);
        for (int t = 0; t < 256; t++)
            if (src[t] != NO_TILE && src[t] >= o && src[t] < end)
                shows[t] = true;
    }
    std::vector<std::string> parts;
    for (int t = 0; t < 256; t++) {
        if (!shows[t])
            continue;
        int last = t;
        while (last + 1 < 256 && shows[last + 1])
            last++;
        parts.push_back(number_range(t, last));
        t = last;
    }
    std::string s;
    for (size_t i = 0; i < parts.size(); i++)
        s += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return s;
}

// Goes through the ROM in order and writes each run of adjacent shared tiles as one block: a
// heading with its offset, a note on who shows it under which numbers, then the tiles.
void shared_tiles(std::vector<PlanLine> &plan, const TileUsers &users)
{
    for (uint32_t o = 0; o < ROM_SIZE; o += 16) {
        if (!users.shared(o) || object_row_at(o) >= 0)
            continue;
        // The run goes on while tiles are shared, even if the set of levels changes within it; all
        // gathers the levels of the whole run for the note.
        uint32_t end = o;
        unsigned all = 0;
        while (end < ROM_SIZE && users.shared(end)) {
            all |= users.of(end);
            end += 16;
        }
        gap(plan);
        add(plan, LINE_HEADING, string_printf("tiles at 0x%05X", static_cast<unsigned>(o)));
        // Which tiles of which levels these are: levels that number them alike are named together.
        std::string said;
        // Levels already named. Each level of the run is put with the later ones that show it
        // under the same numbers, so it is named once: "Tiles 00-2F of levels 0 and 8; tiles 40-6F
        // of level 3."
        unsigned done = 0;
        for (int l = 0; l < LEVEL_COUNT; l++) {
            if (!(all >> l & 1) || (done >> l & 1))
                continue;
            const std::string numbers = numbers_in(l, o, end);
            unsigned alike = 0;
            for (int m = l; m < LEVEL_COUNT; m++)
                if ((all >> m & 1) && numbers_in(m, o, end) == numbers)
                    alike |= 1u << m;
            done |= alike;
            said += (said.empty() ? "Tiles " : "; tiles ") + numbers + " of " + level_list(alike);
        }
        note(plan, said + ".");
        // Each tile is numbered as the lowest level that shows it does. __builtin_ctz finds that
        // level as the lowest set bit (mask 0x0108 gives level 3); it is undefined for 0, which
        // cannot occur here since a shared tile has at least two bits set.
        for (uint32_t t = o; t < end; t += 16)
            tile_block(plan, first_number(__builtin_ctz(users.of(t)), t), t);
        // The loop adds 16, so the search goes on at end, the first tile after the run.
        o = end - 16;
    }
}

// ---- Metatiles ----------------------------------------------------------------------------------

constexpr int HOME_SHARED = -1;

// The file that holds metatile m of bank row k's table: the level whose strip alone holds it, or
// the one level that uses the table; shared.txt when both levels' strips hold it, or neither does.
int metatile_home(int k, int m)
{
    const int partner = partner_level(k);
    // With a single user the whole table belongs to level k, including metatiles outside its
    // strip.
    if (partner < 0)
        return k;
    const bool a = metatile_in_strip(k, m), b = metatile_in_strip(partner, m);
    // Exactly one strip holds the metatile, so that level's file gets it. Since the answer depends
    // only on k and m, the two level files and shared.txt agree on it and each metatile is written
    // once.
    if (a != b)
        return a ? k : partner;
    return HOME_SHARED;
}

// A metatile has four bytes in one table and one in another, so the line needs two offsets:
// metatile $12 lies at 0x48 in the first and at 0x12 in the second.
void metatile_line(std::vector<PlanLine> &plan, int level, int m)
{
    const LevelInfo &row = level_table[level];
    add(plan, LINE_METATILE, string_printf("%02X", m), row.metatile_offset + 4u * m, row.attr_offset + m);
    plan.back().level = level;
    plan.back().number = m;
}

const char metatile_note[] =
    "Each metatile: its number, its four quarters (a quarter q shows the tiles 4q to 4q+3) as top-left "
    "top-right / bottom-left bottom-right, then the background palette (0-3) of each quarter, in the same order.";

// Writes the metatiles whose home is this level and sums up the others as ranges with the name of
// the file that holds them, so that the 256 numbers are accounted for in each level file.
void level_metatiles(std::vector<PlanLine> &plan, int level)
{
    const int k = bank_row(level);
    gap(plan);
    add(plan, LINE_HEADING, "metatiles");
    note(plan, metatile_note);
    bool outside_said = false;
    for (int m = 0; m < 256; m++) {
        const int home = metatile_home(k, m);
        if (home == level) {
            // Reached only for a table with one user: with a partner, a metatile comes home to a
            // level only if that level's strip holds it. The flag keeps the note to the first such
            // metatile.
            if (!metatile_in_strip(level, m) && !outside_said) {
                note(plan, string_printf("Metatiles %02X-FF lie outside the level's strip.", m));
                outside_said = true;
            }
            metatile_line(plan, level, m);
            continue;
        }
        int last = m;
        while (last + 1 < 256 && metatile_home(k, last + 1) == home)
            last++;
        const std::string where = home == HOME_SHARED ? "shared.txt" : text_file_name(home);
        note(plan, string_printf("Metatile%s %s: in %s.", last == m ? "" : "s", number_range(m, last).c_str(),
                                 where.c_str()));
        m = last;
    }
}

void shared_metatiles(std::vector<PlanLine> &plan)
{
    for (int k = 0; k < 8; k++) {
        const int partner = partner_level(k);
        if (partner < 0)
            continue;
        // Looks ahead so that a pair of levels with nothing in common gets no empty heading.
        bool any = false;
        for (int m = 0; m < 256; m++)
            any = any || metatile_home(k, m) == HOME_SHARED;
        if (!any)
            continue;
        gap(plan);
        add(plan, LINE_HEADING, string_printf("metatiles of levels %d and %d", k, partner));
        note(plan, metatile_note);
        for (int m = 0; m < 256; m++) {
            if (metatile_home(k, m) != HOME_SHARED)
                continue;
            int last = m;
            // The run also ends where the strips change from holding the metatiles to not holding
            // them, as the note says which it is. Asking for level k is enough: a shared home
            // means that both levels give the same answer.
            while (last + 1 < 256 && metatile_home(k, last + 1) == HOME_SHARED &&
                   metatile_in_strip(k, last + 1) == metatile_in_strip(k, m))
                last++;
            note(plan, string_printf("%s: in %s.", number_range(m, last).c_str(),
                                     metatile_in_strip(k, m) ? "both levels' strips" : "neither level's strip"));
            for (int i = m; i <= last; i++)
                metatile_line(plan, k, i);
            m = last;
        }
    }
}

// ---- The files ----------------------------------------------------------------------------------

void colours(std::vector<PlanLine> &plan, const std::string &label, uint32_t offset, int count)
{
    add(plan, LINE_COLOURS, label, offset, 0, count);
}

// The palette lies in blocks of 16 bytes: background, sprites, then the cycle frames. Frame k
// therefore starts at 16 * (k + 1), frame 1 at 32. With no cycles only the first two lines are
// added.
void palette_block(std::vector<PlanLine> &plan, uint32_t offset, int cycles)
{
    colours(plan, "background", offset, 16);
    colours(plan, "sprites", offset + 16, 16);
    for (int k = 1; k <= cycles; k++)
        colours(plan, string_printf("cycle %d", k), offset + 16u * (k + 1), 16);
}

// Lays out a level file from top to bottom: notes, palette, path, screens with their objects,
// metatiles, tiles. Lines are known elsewhere by their index in the plan (DumpFile::lines runs
// parallel to it), so an added or moved entry shifts the ones after it.
void plan_level(std::vector<PlanLine> &plan, int level, const TileUsers &users)
{
    const LevelInfo &row = level_table[level];
    const int cycles = cycle_frame_count[level];
    note(plan, string_printf("Level %d: %d screens, metatiles %02X-%02X in its strip, %s.", level,
                             static_cast<int>(row.screen_count), static_cast<int>(row.strip_start),
                             static_cast<int>(row.strip_end - 1),
                             cycles == 0 ? "no colour-cycle frames"
                                         : string_printf("%d colour-cycle frames", cycles).c_str()));
    note(plan, "brimox build puts back every value here. Levels, screens, x and y are decimal; metatiles, "
               "quarters, tiles, colours and object types are hex.");
    if (level >= 8) {
        const int k = bank_row(level);
        note(plan, string_printf("It shares the metatile table and the object lists of level %d: its own metatiles "
                                 "are here, and its objects stand behind level %d's in the lists, their screens "
                                 "counted on from level %d's %d.",
                                 k, k, k, static_cast<int>(level_table[k].screen_count)));
    }
    add(plan, LINE_HEADING, string_printf("level %d", level));

    gap(plan);
    add(plan, LINE_HEADING, "palette");
    note(plan, "Colours 0-15 are the four background palettes, 16-31 the four sprite palettes; a "
               "colour-cycle frame holds colours 0-15.");
    palette_block(plan, row.palette_offset, cycles);
    if (level == 10) {
        note(plan, "From screen 15 on, the level draws with the palette that starts at cycle 1: cycle 1 "
                   "is then its background, cycle 2 its sprites, and these its colour-cycle frames.");
        // The first 32 bytes of this palette are left out because they are already written above
        // as cycles 1 and 2; the lines start with its own first frame, at 32.
        for (int k = 1; k <= cycles; k++)
            colours(plan, string_printf("screen 15 cycle %d", k), LEVEL10_ALT_PALETTE + 16u * (k + 1), 16);
    }
    if (level == 12) {
        note(plan, "Screen 1 shows these in place of colours 9-11. A change of colours 9-11 of the "
                   "background also goes to the game's copy of them.");
        colours(plan, "screen 1 colours 9-11", LEVEL12_ALT_COLOURS, 3);
    }

    gap(plan);
    note(plan, "The path: the screens in the order the layout map lays them out, run by run. A run is its "
               "screen count, then down or up where the path turns after it, or h-roll, and +bit4, +bit5 or "
               "+bit7 for its other set bits; the boss screen comes last. brimox build takes the same number "
               "of runs and of screens, as the overview's path keys edit them.");
    // Carries a level but no offset: where the path lies and how long it is depends on the image,
    // so path_bytes looks it up in the document.
    add(plan, LINE_PATH, "path");
    plan.back().level = level;

    gap(plan);
    note(plan, "Each screen: its 8x8 metatiles as the screen shows them, then its objects, one a line: "
               "the list (of 256 or 64 entries), x, y and type.");
    for (int s = 0; s < static_cast<int>(row.screen_count); s++) {
        if (level == 12 && s == 2)
            note(plan, "Screens 2-15 are never shown: the game goes from screen 1 to screen 16.");
        add(plan, LINE_HEADING, string_printf("screen %d", s));
        // A screen takes 64 bytes, stored column by column, so the rows share the screen's offset
        // and differ in count. Screen 2, row 5, column 3 is the byte at 128 + 24 + 5 = 157 of the
        // level's layout.
        for (int r = 0; r < 8; r++) {
            add(plan, LINE_LAYOUT_ROW, "", row.layout_offset + 64u * s, 0, r);
            plan.back().level = level;
            plan.back().number = s;
        }
        // Here count is the screen, and there is no offset: the number of object lines varies with
        // the image, so they are not fixed fields of the plan.
        add(plan, LINE_OBJECTS, "", 0, 0, s);
        gap(plan);
    }
    add(plan, LINE_STORED_OBJECTS, "");

    level_metatiles(plan, level);
    level_tiles(plan, level, users);
}

void plan_shared(std::vector<PlanLine> &plan, const TileUsers &users)
{
    note(plan, "What two or more levels share, written once: the level files say which of it is theirs.");
    add(plan, LINE_HEADING, "shared");
    shared_metatiles(plan);
    shared_tiles(plan, users);
}

void plan_picture(std::vector<PlanLine> &plan)
{
    note(plan, "The full-screen picture: its palette and the palettes of its 16x16 quarters.");
    add(plan, LINE_HEADING, "picture");
    gap(plan);
    add(plan, LINE_HEADING, "palette");
    colours(plan, "background", picture_info.palette_offset, 16);
    colours(plan, "sprites", picture_info.palette_offset + 16, 16);
    gap(plan);
    add(plan, LINE_HEADING, "attributes");
    note(plan, "One digit a 16x16 quarter, rows as the picture shows them: its background palette (0-3). "
               "Each pair of digits in two rows is one 32x32 area; the last row lies below the picture.");
    // The 16 rows share one offset. Two successive rows lie in the same 8 bytes, and line_fields
    // uses count to choose the bytes and the half of each.
    for (int r = 0; r < 16; r++)
        add(plan, LINE_PICTURE_ROW, "", picture_info.attr_table_offset, 0, r);
}

} // namespace

// file must lie in 0 to TEXT_FILE_COUNT - 1. The name is a string constant, so the pointer stays
// good for the whole run.
const char *text_file_name(int file)
{
    return file_names[file];
}

// The reference stays valid and unchanged until the program ends, so callers may keep a pointer to
// the plan, as DumpFile does.
const std::vector<PlanLine> &file_plan(int file)
{
    // Made once: the plans follow from the built-in tables alone, and diff and merge read many.
    static const std::vector<std::vector<PlanLine>> plans = [] {
        std::vector<std::vector<PlanLine>> all(TEXT_FILE_COUNT);
        // Scans the tiles of all levels, so it is built once and handed to each plan. The level
        // files and shared.txt must also agree on which tiles are shared, which the common copy
        // ensures.
        const TileUsers users;
        for (int f = 0; f < TEXT_FILE_COUNT; f++) {
            if (f < LEVEL_COUNT)
                plan_level(all[f], f, users);
            else if (f == TEXT_SHARED_FILE)
                plan_shared(all[f], users);
            else
                plan_picture(all[f]);
        }
        return all;
    }();
    return plans[file];
}

void path_bytes(const Document &doc, int level, PathBytes &out)
{
    out.offset = layout_map_offset(doc, level);
    out.runs = path_runs(doc, out.offset, &out.closed);
}

// Sets a bit in mask for each bit of the ROM that the dump writes; mask is indexed without the
// file header. merge_images merges the bits left at 0 byte by byte, so a value with a plan line
// but no bits here would be merged twice.
void dump_coverage(const Document &doc, std::vector<unsigned char> &mask)
{
    // What the plan's lines and the object lines stand for in every image, made once.
    static const std::vector<unsigned char> fixed = [] {
        std::vector<unsigned char> m(ROM_SIZE, 0);
        // The masks are combined with |= because two lines can share a byte: the picture rows give
        // 0x0F and 0xF0, together 0xFF.
        for_each_field([&m](int, const ByteField &b) { m[b.offset] |= b.mask; });
        // Object lines have no fixed fields, so their areas are marked whole, used or not.
        for (int k = 0; k < 8; k++)
            memset(m.data() + object_area_offset(k), 0xFF, OBJECT_AREA_SIZE);
        return m;
    }();
    // Starts from the part common to all images and adds the paths, whose place and length are
    // this document's own: one byte a run, and one more if the path is closed.
    mask = fixed;
    for (int l = 0; l < LEVEL_COUNT; l++) {
        PathBytes p;
        path_bytes(doc, l, p);
        memset(mask.data() + p.offset, 0xFF, p.runs.size() + (p.closed ? 1 : 0));
    }
}

// Turns a plan line into the bytes, or parts of bytes, that its values stand for, in the order of
// the values, and returns how many there are. fields needs room for MAX_LINE_FIELDS entries; a
// colour line alone can fill 16.
int line_fields(const PlanLine &l, ByteField fields[MAX_LINE_FIELDS])
{
    int n = 0;
    switch (l.kind) {
    case LINE_COLOURS:
        for (int i = 0; i < l.count; i++)
            fields[n++] = {l.offset + i, 0xFF};
        break;
    case LINE_LAYOUT_ROW:
        // Neighbours in a row lie 8 bytes apart because the layout is stored by columns; count,
        // the row, picks the byte within each column.
        for (int c = 0; c < 8; c++)
            fields[n++] = {l.offset + 8u * c + l.count, 0xFF};
        break;
    case LINE_METATILE:
        for (int i = 0; i < 4; i++)
            fields[n++] = {l.offset + i, 0xFF};
        fields[n++] = {l.second, 0xFF};
        break;
    case LINE_TILE_ROW:
        for (int plane = 0; plane < 2; plane++)
            fields[n++] = {l.offset + tile_plane_byte(l.count, plane), 0xFF};
        break;
    case LINE_PICTURE_ROW:
        // Two rows share 8 bytes, each byte holding two digits of either row: the even row in the
        // low half, the odd one in the high half. Row 5 is the high half of bytes 16-23.
        for (int c = 0; c < 8; c++)
            fields[n++] = {l.offset + 8u * (l.count / 2) + c, static_cast<unsigned char>(l.count % 2 ? 0xF0 : 0x0F)};
        break;
    // Notes, gaps, headings, paths and object lines have no fixed bytes and give 0 fields;
    // dump_coverage adds paths and objects separately.
    default:
        break;
    }
    return n;
}
