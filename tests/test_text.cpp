// The text form of a hack: dump then build gives every image back byte for byte; every byte is
// written in one place at most and build onto another image writes each of them; each kind of
// value edited in the text changes exactly its bytes, objects added or removed move the lists as the
// editor's own commands do; values the editors could never write are refused unless the base holds
// them there; a bad line is one error with its file, line and column; the commands; and two branches
// of a git repository, edited on different levels and screens, merge and build with both edits.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/commands.h"
#include "files/read_file.h"
#include "objects/objects.h"
#include "rom/level.h"
#include "rom/rom.h"
#include "tests/command_run.h"
#include "tests/git_sandbox.h"
#include "tests/temp_tree.h"
#include "tests/test_files_helpers.h"
#include "tests/test_images.h"
#include "text/text.h"
#include "tools/demo_image.h"

namespace {

using Texts = std::vector<std::string>;

Texts dump_of(const Bytes &image)
{
    Doc d(image);
    Texts t;
    dump_texts(d.doc, t);
    return t;
}

struct Built {
    bool ok;
    Bytes image;
    std::string error;
};

Built build_of(const Bytes &base, const Texts &texts, TextBuildMemo *memo = nullptr)
{
    std::vector<TextFile> files;
    for (int f = 0; f < TEXT_FILE_COUNT; f++)
        files.push_back({text_file_name(f), texts[f]});
    Built b = {false, Bytes(ROM_FILE_SIZE), ""};
    b.ok = build_texts(base.data(), files, b.image.data(), b.error, memo);
    return b;
}

uint32_t rom_at(uint32_t offset)
{
    return offset + ROM_HEADER_SIZE;
}

// ---- Finding and editing lines -----------------------------------------------------------------

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string join_lines(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines)
        s += l + "\n";
    return s;
}

std::string trimmed(const std::string &s)
{
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a);
}

bool is_value_line(const std::string &s)
{
    const std::string t = trimmed(s);
    return !t.empty() && t[0] != '#';
}

// A line of a file: the first whose text (less its indent) starts with `anchor`, found from the
// first line that starts with `within` (when given), then `after` value lines further on.
struct Place {
    int file;
    std::string within, anchor;
    int after;
};

// The index of the line (from 0).
size_t find_line(const Texts &t, const Place &p)
{
    const std::vector<std::string> lines = split_lines(t[p.file]);
    size_t i = 0;
    if (!p.within.empty())
        while (i < lines.size() && trimmed(lines[i]).compare(0, p.within.size(), p.within) != 0)
            i++;
    while (i < lines.size() && trimmed(lines[i]).compare(0, p.anchor.size(), p.anchor) != 0)
        i++;
    for (int n = 0; n < p.after && i < lines.size();)
        if (is_value_line(lines[++i]))
            n++;
    if (i >= lines.size())
        ADD_FAILURE() << "no line " << p.anchor << " in " << text_file_name(p.file);
    return i;
}

// The column (from 1) of token k of a line.
int token_column(const std::string &line, int k)
{
    size_t at = line.find_first_not_of(' ');
    for (int i = 0; i < k; i++)
        at = line.find_first_not_of(' ', line.find(' ', at));
    return static_cast<int>(at) + 1;
}

std::string token_of(const Texts &t, const Place &p, int k)
{
    const std::string line = split_lines(t[p.file])[find_line(t, p)];
    const size_t at = static_cast<size_t>(token_column(line, k) - 1);
    return line.substr(at, line.find(' ', at) - at);
}

// Replaces token k of the line; returns "FILE:LINE:COLUMN" of it.
std::string set_token(Texts &t, const Place &p, int k, const std::string &value)
{
    std::vector<std::string> lines = split_lines(t[p.file]);
    const size_t i = find_line(t, p);
    const int column = token_column(lines[i], k);
    const size_t at = static_cast<size_t>(column - 1);
    const size_t end = lines[i].find(' ', at);
    lines[i].replace(at, end == std::string::npos ? std::string::npos : end - at, value);
    t[p.file] = join_lines(lines);
    return std::string(text_file_name(p.file)) + ":" + std::to_string(i + 1) + ":" + std::to_string(column);
}

// Inserts a line after the place's line; returns "FILE:LINE" of the new line.
std::string insert_after(Texts &t, const Place &p, const std::string &line)
{
    std::vector<std::string> lines = split_lines(t[p.file]);
    const size_t i = find_line(t, p);
    lines.insert(lines.begin() + static_cast<long>(i) + 1, line);
    t[p.file] = join_lines(lines);
    return std::string(text_file_name(p.file)) + ":" + std::to_string(i + 2);
}

// Inserts a line before the place's line; returns its index.
size_t insert_before(Texts &t, const Place &p, const std::string &line)
{
    std::vector<std::string> lines = split_lines(t[p.file]);
    const size_t i = find_line(t, p);
    lines.insert(lines.begin() + static_cast<long>(i), line);
    t[p.file] = join_lines(lines);
    return i;
}

// "FILE:LINE:COLUMN" of token k of line i.
std::string spot(const Texts &t, int file, size_t i, int k)
{
    return std::string(text_file_name(file)) + ":" + std::to_string(i + 1) + ":" +
           std::to_string(token_column(split_lines(t[file])[i], k));
}

void erase_line(Texts &t, const Place &p)
{
    std::vector<std::string> lines = split_lines(t[p.file]);
    lines.erase(lines.begin() + static_cast<long>(find_line(t, p)));
    t[p.file] = join_lines(lines);
}

std::string hex(int v)
{
    char s[8];
    snprintf(s, sizeof s, "%02X", v);
    return s;
}

// The build gives base with exactly these ROM bytes changed (a value equal to the base's counts as
// unchanged).
void expect_only(const Bytes &base, const Texts &texts, const std::map<uint32_t, int> &changes)
{
    const Built b = build_of(base, texts);
    ASSERT_TRUE(b.ok) << b.error;
    int changed = 0;
    for (size_t i = 0; i < base.size(); i++) {
        const auto c = i >= ROM_HEADER_SIZE ? changes.find(static_cast<uint32_t>(i - ROM_HEADER_SIZE)) : changes.end();
        const int expected = c == changes.end() ? base[i] : c->second;
        ASSERT_EQ(b.image[i], expected) << "ROM offset 0x" << std::hex << i - ROM_HEADER_SIZE;
        changed += b.image[i] != base[i];
    }
    EXPECT_GT(changed, 0) << "the edit changed nothing";
}

// ---- Round trips and coverage -----------------------------------------------------------------

bool has_stored_objects(const Texts &t)
{
    for (const std::string &s : t)
        if (s.find("\nobjects as stored\n") != std::string::npos)
            return true;
    return false;
}

TEST(TextForm, DumpThenBuildGivesEveryImageBackByteForByte)
{
    struct Case {
        const char *name;
        Bytes image;
        bool stored;   // its lists are not in screen order: some objects are written as stored
    };
    const Case cases[] = {
        {"demo image", demo(0), false},       {"seed 1", demo(1), false},
        {"seed 2", demo(2), false},           {"seed 7", demo(7), false},
        {"random bytes 1", random_image(1), true}, {"random bytes 2", random_image(2), true},
        {"all 0x00", Bytes(ROM_FILE_SIZE, 0x00), false}, {"all 0xFF", Bytes(ROM_FILE_SIZE, 0xFF), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Texts texts = dump_of(c.image);
        EXPECT_EQ(has_stored_objects(texts), c.stored);
        const Built b = build_of(c.image, texts);
        ASSERT_TRUE(b.ok) << b.error;
        ASSERT_TRUE(b.image == c.image);
        EXPECT_EQ(dump_of(c.image), texts) << "a dump is the same every time";
    }
}

// Every byte (or bit of a picture attribute) that a line stands for, with the object areas, as
// masks over the ROM.
std::vector<unsigned char> claimed_bits()
{
    std::vector<unsigned char> mask(ROM_SIZE, 0);
    for_each_field([&mask](int f, const ByteField &b) {
        EXPECT_EQ(mask[b.offset] & b.mask, 0)
            << "0x" << std::hex << b.offset << " is written twice (" << text_file_name(f) << ")";
        mask[b.offset] |= b.mask;
    });
    for (int k = 0; k < 8; k++)
        for (uint32_t o = object_area_offset(k); o < object_area_offset(k) + OBJECT_AREA_SIZE; o++) {
            EXPECT_EQ(mask[o], 0) << "0x" << std::hex << o << " is an object byte and written elsewhere too";
            mask[o] = 0xFF;
        }
    return mask;
}

TEST(TextForm, EveryByteIsWrittenInOnePlaceAndBuildOntoAnotherImageWritesEachOfThem)
{
    const std::vector<unsigned char> mask = claimed_bits();
    // What the text stands for: every screen of every level, palettes, metatile tables, tiles.
    for (int l = 0; l < LEVEL_COUNT; l++)
        EXPECT_EQ(mask[level_table[l].layout_offset + 64 * level_table[l].screen_count - 1], 0xFF) << l;
    EXPECT_EQ(mask[LEVEL12_ALT_COLOURS], 0xFF);
    EXPECT_EQ(mask[LEVEL12_SYNC_COLOURS], 0) << "the copy follows the colours; it is no value of its own";

    // Without its path lines, which another image's map need not take (a dump may leave them out).
    const Bytes a = demo(0), b = demo(5);
    Texts texts = dump_of(a);
    for (std::string &t : texts) {
        std::vector<std::string> lines = split_lines(t);
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i].compare(0, 5, "path ") == 0)
                lines.erase(lines.begin() + static_cast<long>(i--));
        t = join_lines(lines);
    }
    const Built built = build_of(b, texts);
    ASSERT_TRUE(built.ok) << built.error;
    const uint32_t own = level_table[12].palette_offset + 9;
    for (uint32_t o = 0; o < ROM_SIZE; o++) {
        const unsigned char m = mask[o];
        int expected = (a[rom_at(o)] & m) | (b[rom_at(o)] & ~m);
        if (o >= LEVEL12_SYNC_COLOURS && o < LEVEL12_SYNC_COLOURS + 3 && memcmp(&a[rom_at(own)], &b[rom_at(own)], 3))
            expected = a[rom_at(own + (o - LEVEL12_SYNC_COLOURS))];
        ASSERT_EQ(built.image[rom_at(o)], expected) << "ROM offset 0x" << std::hex << o;
    }
    EXPECT_EQ(memcmp(built.image.data(), b.data(), ROM_HEADER_SIZE), 0) << "the header is the base's";
}

// ---- Each kind of value -----------------------------------------------------------------------

TEST(TextForm, EachKindOfValueEditedChangesExactlyItsBytes)
{
    const Bytes base = demo(0);
    const unsigned char *rom = base.data() + ROM_HEADER_SIZE;
    const Texts dumped = dump_of(base);
    const LevelInfo &l0 = level_table[0];

    {
        SCOPED_TRACE("a colour");
        Texts t = dumped;
        const uint32_t o = l0.palette_offset + 2;
        set_token(t, {0, "", "background", 0}, 3, hex(rom[o] ^ 1));
        expect_only(base, t, {{o, rom[o] ^ 1}});
    }
    {
        SCOPED_TRACE("a colour of level 12's background 9, and the game's copy of 9-11");
        Texts t = dumped;
        const uint32_t own = level_table[12].palette_offset + 9;
        set_token(t, {12, "", "background", 0}, 10, hex(rom[own] ^ 1));
        expect_only(base, t, {{own, rom[own] ^ 1}, {LEVEL12_SYNC_COLOURS, rom[own] ^ 1},
                              {LEVEL12_SYNC_COLOURS + 1, rom[own + 1]}, {LEVEL12_SYNC_COLOURS + 2, rom[own + 2]}});
    }
    {
        SCOPED_TRACE("level 12's colours of screen 1, and level 10's palette from screen 15");
        Texts t = dumped;
        set_token(t, {12, "", "screen 1 colours", 0}, 5, hex(rom[LEVEL12_ALT_COLOURS + 1] ^ 2));
        set_token(t, {10, "", "screen 15 cycle 2", 0}, 4, "21");
        expect_only(base, t, {{LEVEL12_ALT_COLOURS + 1, rom[LEVEL12_ALT_COLOURS + 1] ^ 2}, {0xBF52, 0x21}});
    }
    {
        SCOPED_TRACE("a metatile of a screen: column 6, row 2 of level 3's screen 5");
        Texts t = dumped;
        const uint32_t o = level_table[3].layout_offset + 64 * 5 + 8 * 6 + 2;
        set_token(t, {3, "", "screen 5", 3}, 6, hex(rom[o] ^ 0x55));
        expect_only(base, t, {{o, rom[o] ^ 0x55}});
    }
    {
        SCOPED_TRACE("a quarter and a quarter's palette of metatile 12, in level 0's file");
        Texts t = dumped;
        const uint32_t def = l0.metatile_offset + 4 * 0x12, attr = l0.attr_offset + 0x12;
        set_token(t, {0, "", "metatiles", 0x13}, 2, hex(rom[def + 2] ^ 0x0F));   // top-right
        set_token(t, {0, "", "metatiles", 0x13}, 9, std::to_string((rom[attr] >> 4 & 3) ^ 1));   // bottom-left
        expect_only(base, t, {{def + 2, rom[def + 2] ^ 0x0F}, {attr, rom[attr] ^ 0x10}});
    }
    {
        SCOPED_TRACE("a metatile in shared.txt: 80 of levels 5 and 13");
        Texts t = dumped;
        const uint32_t o = level_table[5].metatile_offset + 4 * 0x80 + 1;   // bottom-left
        set_token(t, {TEXT_SHARED_FILE, "metatiles of levels 5 and 13", "80", 0}, 4, hex(rom[o] ^ 0x20));
        expect_only(base, t, {{o, rom[o] ^ 0x20}});
    }
    {
        SCOPED_TRACE("a pixel of a tile: pixel 5 of row 3 of level 0's tile 60, then a shared tile");
        Texts t = dumped;
        const uint32_t tile = l0.tiles_offset, shared = SHARED_TILES_OFFSET + 16 * 5;
        std::string row = token_of(t, {0, "tiles", "tile 60", 4}, 0);
        row[5] = static_cast<char>('0' + ((row[5] - '0') ^ 3));
        set_token(t, {0, "tiles", "tile 60", 4}, 0, row);
        std::string srow = token_of(t, {TEXT_SHARED_FILE, "tiles at 0x24000", "tile 05", 1}, 0);
        srow[0] = static_cast<char>('0' + ((srow[0] - '0') ^ 1));
        set_token(t, {TEXT_SHARED_FILE, "tiles at 0x24000", "tile 05", 1}, 0, srow);
        expect_only(base, t, {{tile + 3, rom[tile + 3] ^ 0x04}, {tile + 11, rom[tile + 11] ^ 0x04},
                              {shared, rom[shared] ^ 0x80}});
    }
    {
        SCOPED_TRACE("a tile that level 10 shows from screen 15 on");
        Texts t = dumped;
        std::string row = token_of(t, {10, "tiles from screen 15", "tile 10", 1}, 0);
        row[7] = static_cast<char>('0' + ((row[7] - '0') ^ 2));
        set_token(t, {10, "tiles from screen 15", "tile 10", 1}, 0, row);
        expect_only(base, t, {{LEVEL10_ALT_TILES + 8, rom[LEVEL10_ALT_TILES + 8] ^ 0x01}});
    }
    {
        SCOPED_TRACE("the picture's palette and a quarter of its attributes");
        Texts t = dumped;
        const uint32_t pal = picture_info.palette_offset + 17, attr = picture_info.attr_table_offset + 8 * 2 + 3;
        set_token(t, {TEXT_PICTURE_FILE, "", "sprites", 0}, 2, hex(rom[pal] ^ 1));
        // Quarter row 5 is the lower half of area row 2; the right digit of pair 3 is its bottom-right.
        std::string pair = token_of(t, {TEXT_PICTURE_FILE, "", "attributes", 6}, 3);
        pair[1] = static_cast<char>('0' + ((pair[1] - '0') ^ 2));
        set_token(t, {TEXT_PICTURE_FILE, "", "attributes", 6}, 3, pair);
        expect_only(base, t, {{pal, rom[pal] ^ 1}, {attr, rom[attr] ^ 0x80}});
    }
    {
        SCOPED_TRACE("an object's x, y and type: level 8's first on screen 0, stored behind level 0's");
        Texts t = dumped;
        ObjectState split;
        Doc d(base);
        find_object_split(d.doc, split, 0);
        const uint32_t i = object_list_offset(0, 0) + static_cast<uint32_t>(split.first_index_256);
        set_token(t, {8, "", "screen 0", 9}, 3, std::to_string(rom[i + 256] ^ 1));
        set_token(t, {8, "", "screen 0", 9}, 5, std::to_string(rom[i + 512] ^ 4));
        set_token(t, {8, "", "screen 0", 9}, 7, hex(rom[i + 768] ^ 0x10));
        expect_only(base, t, {{i + 256, rom[i + 256] ^ 1}, {i + 512, rom[i + 512] ^ 4}, {i + 768, rom[i + 768] ^ 0x10}});
    }
}

// The image after one of the editor's own object commands on level `level`, screen s.
Bytes editor_object_command(const Bytes &base, int level, int s, bool list64, bool insert, unsigned char *type)
{
    Doc d(base);
    ObjectState o;
    setup_object_lists(d.doc, o, level);
    build_object_views(o, s);
    ObjectList &list = list64 ? o.list64 : o.list256;
    Step step(d.doc, {static_cast<unsigned char>(level), static_cast<unsigned char>(s)});
    if (insert) {
        *type = list.slots[0].type;   // no selection: a new object takes slot 0's type
        insert_object(step, o, list, s);
    } else {
        o.obj_sel_active = 1;
        o.obj_sel_list = list64 ? SEL_LIST64 : SEL_LIST256;
        delete_object(step, o, list);
    }
    return d.image();
}

TEST(TextForm, ObjectsAddedOrRemovedInTheTextMoveTheListsAsTheEditorsCommandsDo)
{
    const Bytes base = demo(0);
    const Texts dumped = dump_of(base);
    struct Case {
        const char *what;
        int level, screen;
        bool list64, insert;
    };
    const Case cases[] = {
        {"an object on level 3, whose list level 11's objects follow", 3, 4, false, true},
        {"an object on level 11, behind level 3's", 11, 0, true, true},
        {"the first object of level 8's screen 2 removed", 8, 2, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char type = 0;
        const Bytes expected = editor_object_command(base, c.level, c.screen, c.list64, c.insert, &type);
        Texts t = dumped;
        const std::string heading = "screen " + std::to_string(c.screen);
        if (c.insert) {
            // Behind the screen's last object of the list: 8 rows, then the objects of both lists.
            const std::vector<std::string> lines = split_lines(t[c.level]);
            const size_t first = find_line(t, {c.level, "", heading, 8});
            int after = 8;
            for (size_t i = first + 1; i < lines.size() && trimmed(lines[i]).compare(0, 6, "object") == 0; i++)
                if (!c.list64 || trimmed(lines[i]).compare(0, 9, "object 64") == 0)
                    after = 8 + static_cast<int>(i - first);
            insert_after(t, {c.level, "", heading, after},
                         std::string("  object ") + (c.list64 ? "64" : "256") + "  x 8  y 8  type " + hex(type));
        } else {
            erase_line(t, {c.level, "", heading, 9});
        }
        const Built b = build_of(base, t);
        ASSERT_TRUE(b.ok) << b.error;
        EXPECT_TRUE(b.image == expected);
        EXPECT_FALSE(b.image == base);
    }
}

// One memo through builds of variants of two dumps: each gives what a build without it gives, also
// where the objects of a level it did not read again share their lists with a changed level's.
TEST(TextForm, BuildsWithAMemoGiveWhatBuildsWithoutItGive)
{
    const Bytes base = demo(0), other = demo(7);
    const Texts dumped = dump_of(base);
    Texts object_added = dumped, object_removed = dumped, comment = dumped, broken = dumped;
    insert_after(object_added, {3, "", "screen 4", 8}, "  object 256  x 8  y 8  type 01");
    erase_line(object_removed, {8, "", "screen 2", 9});
    comment[5] += "# a note\n";
    broken[2] += "junk\n";
    const struct {
        const char *what;
        const Bytes &base;
        Texts texts;
    } builds[] = {
        {"the dump", base, dumped},
        {"an object added on level 3, whose lists level 11's objects follow", base, object_added},
        {"an object of level 8 removed, behind level 0's", base, object_removed},
        {"a comment added", base, comment},
        {"a line too many", base, broken},
        {"the dump over another base", other, dumped},
        {"another base's dump", other, dump_of(other)},
        {"the first base again", base, object_removed},
    };
    TextBuildMemo memo;
    for (const auto &c : builds) {
        SCOPED_TRACE(c.what);
        const Built plain = build_of(c.base, c.texts), memoized = build_of(c.base, c.texts, &memo);
        EXPECT_EQ(memoized.ok, plain.ok);
        EXPECT_EQ(memoized.error, plain.error);
        EXPECT_TRUE(!plain.ok || memoized.image == plain.image);
    }
    EXPECT_FALSE(build_of(base, object_added).image == base) << "the variants change the image";
    EXPECT_FALSE(build_of(base, object_removed).image == base);
}

// ---- What is refused --------------------------------------------------------------------------

// The build fails with exactly this message.
void expect_error(const Bytes &base, const Texts &t, const std::string &message)
{
    const Built b = build_of(base, t);
    ASSERT_FALSE(b.ok) << "built, where " << message << " was expected";
    EXPECT_EQ(b.error, message);
    EXPECT_EQ(b.error.find('\n'), std::string::npos);
}

TEST(TextForm, AValueTheEditorsCouldNeverWriteIsRefused)
{
    const Bytes base = demo(0);
    const Texts dumped = dump_of(base);
    Texts t = dumped;
    std::string at = set_token(t, {0, "", "background", 0}, 2, "40");
    expect_error(base, t, at + ": expected a colour 00-3F, not \"40\"");

    t = dumped;
    at = set_token(t, {3, "", "screen 0", 9}, 7, "FF");
    expect_error(base, t, at + ": expected a type 00-FE, not \"FF\"");

    t = dumped;
    at = set_token(t, {3, "", "screen 0", 9}, 5, "240");
    expect_error(base, t, at + ": expected a y of 0-239, not \"240\"");

    // Objects written with their screens, after the screens: within the level and in screen order.
    t = dumped;
    insert_before(t, {3, "", "metatiles", 0}, "objects as stored");
    size_t i = insert_before(t, {3, "", "metatiles", 0}, "  object 64  screen 22  x 1  y 1  type 01");
    expect_error(base, t, spot(t, 3, i, 3) + ": expected a screen 0-21, not \"22\"");
    t = dumped;
    insert_before(t, {3, "", "metatiles", 0}, "objects as stored");
    i = insert_before(t, {3, "", "metatiles", 0}, "  object 256  screen 2  x 1  y 1  type 01");
    expect_error(base, t, spot(t, 3, i, 3) + ": expected a screen of 21 or more, not \"2\": objects stand in screen order");

    // A list holds so many: here the 257th entry of levels 3 and 11's list, on level 11's screen 0,
    // where level 11's entries begin.
    t = dumped;
    int level3 = 0;
    for (const std::string &l : split_lines(t[3]))
        level3 += trimmed(l).compare(0, 10, "object 256") == 0;
    std::string more;
    for (int n = level3; n < 257; n++)
        more += "\n  object 256  x 1  y 1  type 01";
    at = insert_after(t, {11, "", "screen 0", 8}, more.substr(1));
    const int over = std::stoi(at.substr(at.rfind(':') + 1)) + (256 - level3);
    expect_error(base, t, "level-11.txt:" + std::to_string(over) +
                              ":3: expected no more objects here: the 256-entry list of levels 3 and 11 is full");
}

TEST(TextForm, ValuesTheEditorsCouldNeverWriteStayWhereTheBaseHoldsThem)
{
    Bytes base = demo(0);
    unsigned char *rom = base.data() + ROM_HEADER_SIZE;
    const uint32_t colour = level_table[0].palette_offset + 1;
    rom[colour] = 0x45;
    // Level 3's second entry of the 256-entry list: type 0xFF, y 250, and a screen before the first's.
    const uint32_t list = object_list_offset(3, 0);
    rom[list + 768 + 1] = 0xFF;
    rom[list + 512 + 1] = 250;
    rom[list + 1] = 0;
    rom[list + 0] = 1;
    const Texts dumped = dump_of(base);
    ASSERT_TRUE(has_stored_objects(dumped));
    const Built same = build_of(base, dumped);
    ASSERT_TRUE(same.ok) << same.error;
    EXPECT_TRUE(same.image == base);

    // Held values pass beside edits of other values of the same entries.
    Texts t = dumped;
    set_token(t, {0, "", "background", 0}, 3, "05");
    set_token(t, {3, "objects as stored", "object 256", 1}, 5, "77");   // the x of the entry of type FF
    expect_only(base, t, {{level_table[0].palette_offset + 2, 0x05}, {list + 256 + 1, 77}});

    // Moved off their place, they are refused: the colour into its neighbour, the entry one later.
    t = dumped;
    set_token(t, {0, "", "background", 0}, 2, "05");
    std::string at = set_token(t, {0, "", "background", 0}, 3, "45");
    expect_error(base, t, at + ": expected a colour 00-3F, not \"45\"");
    t = dumped;
    insert_after(t, {3, "", "objects as stored", 0}, "  object 256  screen 0  x 1  y 1  type 01");
    const size_t held = find_line(t, {3, "objects as stored", "object 256", 2});
    expect_error(base, t, spot(t, 3, held, 3) + ": expected a screen of 1 or more, not \"0\": objects stand in screen order");
}

TEST(TextForm, ABadLineIsOneErrorWithItsFileLineAndColumn)
{
    const Bytes base = demo(0);
    const Texts dumped = dump_of(base);
    struct Case {
        const char *what;
        Place place;
        int token;          // -2: a token is added at its end; -3: its last token is removed
        const char *value;
        const char *expected;   // after FILE:LINE:COLUMN:
    };
    const Case cases[] = {
        {"a metatile that is no hex", {3, "", "screen 4", 2}, 3, "1G", " expected a metatile 00-FF, not \"1G\""},
        {"a colour of three digits", {5, "", "sprites", 0}, 1, "0F0", " expected a colour 00-3F, not \"0F0\""},
        {"a row too long", {3, "", "screen 4", 8}, -2, "00", " expected the end of the line, not \"00\""},
        {"a row too short", {3, "", "screen 4", 8}, -3, "", " expected a metatile 00-FF, not the end of the line"},
        {"a metatile without its last palette", {0, "", "metatiles", 1}, -3, "",
         " expected a palette 0-3, not the end of the line"},
        {"another screen than the next", {3, "", "screen 4", 0}, 1, "5", " expected \"screen 4\", not \"screen 5\""},
        {"a heading misspelt", {0, "", "metatiles", 0}, 0, "metatile", " expected \"metatiles\", not \"metatile\""},
        {"a quarter without its separator", {0, "", "metatiles", 1}, 3, "07", " expected \"/\", not \"07\""},
        {"a palette of a quarter out of range", {0, "", "metatiles", 1}, 10, "4", " expected a palette 0-3, not \"4\""},
        {"a pixel out of range", {0, "tiles", "tile 61", 1}, 0, "00000004", " expected a row of 8 pixels 0-3, not \"00000004\""},
        {"a picture row short of a pair", {TEXT_PICTURE_FILE, "", "attributes", 1}, 7, "1", " expected a pair of palettes 0-3, not \"1\""},
        {"an object of another list", {3, "", "screen 0", 9}, 1, "128", " expected a list, 256 or 64, not \"128\""},
        {"an object with its screen in a screen's block", {3, "", "screen 0", 9}, 2, "screen", " expected \"x\", not \"screen\""},
        {"an x over 255", {3, "", "screen 0", 9}, 3, "256", " expected an x of 0-255, not \"256\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Texts t = dumped;
        std::string at;
        if (c.token < -1) {
            // The column one blank behind the line's last token, where a next one would stand.
            std::vector<std::string> lines = split_lines(t[c.place.file]);
            const size_t i = find_line(t, c.place);
            if (c.token == -3)
                lines[i] = lines[i].substr(0, lines[i].find_last_not_of(' ', lines[i].find_last_of(' ')) + 1);
            at = std::string(text_file_name(c.place.file)) + ":" + std::to_string(i + 1) + ":" +
                 std::to_string(lines[i].size() + 2);
            if (c.token == -2)
                lines[i] += std::string(" ") + c.value;
            t[c.place.file] = join_lines(lines);
        } else {
            at = set_token(t, c.place, c.token, c.value);
        }
        expect_error(base, t, at + ":" + c.expected);
    }

    // A row that is missing: the next line is read in its place.
    Texts t = dumped;
    erase_line(t, {3, "", "screen 4", 8});
    const size_t next = find_line(t, {3, "", "screen 4", 8});
    expect_error(base, t, "level-03.txt:" + std::to_string(next + 1) + ":3: expected a metatile 00-FF, not \"object\"");
    // The end of a file too early, and something after its end.
    t = dumped;
    t[13] = t[13].substr(0, t[13].find("\nscreen 3\n") + 1);
    const int lines = static_cast<int>(split_lines(t[13]).size());
    expect_error(base, t, "level-13.txt:" + std::to_string(lines + 1) + ":1: expected \"screen 3\", not the end of the file");
    t = dumped;
    t[TEXT_PICTURE_FILE] += "\n\nmore\n";
    expect_error(base, t, "picture.txt:" + std::to_string(split_lines(t[TEXT_PICTURE_FILE]).size()) +
                              ":1: expected the end of the file, not \"more\"");
}

TEST(TextForm, CommentsBlankLinesCaseAndLineEndsAreFree)
{
    const Bytes base = demo(3);
    Texts t = dump_of(base);
    for (std::string &s : t) {
        std::string out;
        for (const std::string &l : split_lines(s)) {
            std::string lower = l;
            if (lower.compare(0, 1, "#") != 0)
                for (char &ch : lower)
                    ch = static_cast<char>(tolower(ch));
            out += "\t" + lower + "   # a remark\r\n\r\n";
        }
        s = out;
    }
    const Built b = build_of(base, t);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_TRUE(b.image == base);
}

// ---- The path ----------------------------------------------------------------------------------

// The demo image with level k's map made `runs` and its closing 0, level k + 8's map behind it as
// before.
Bytes with_map(int k, const std::vector<unsigned char> &runs)
{
    Bytes image = demo(0);
    unsigned char *area = image.data() + ROM_HEADER_SIZE + layout_map_area(k);
    size_t old = 0;
    while (area[old] != 0)
        old++;
    std::vector<unsigned char> level8(area + old + 1, area + old + 1 + 64);
    memcpy(area, runs.data(), runs.size());
    area[runs.size()] = 0;
    memcpy(area + runs.size() + 1, level8.data(), level8.size());
    return image;
}

// 24 screens: 3 down, 4 up with bit 4, 2 h-roll, 14, and the boss.
const std::vector<unsigned char> level0_runs = {0x42, 0x93, 0x21, 0x0D};
const char level0_path[] = "path 3 down, 4 up +bit4, 2 h-roll, 14, boss";

TEST(TextPath, TheLineGivesBackEveryBitOfTheRunBytes)
{
    const Bytes image = with_map(0, {0x42, 0x93, 0x21, 0x0D});
    const Texts t = dump_of(image);
    EXPECT_EQ(split_lines(t[0])[find_line(t, {0, "", "path", 0})], level0_path);
    // Each bit that the words before do not show is written: 0x10 always, 0x20 beside a turn, 0x80
    // beside 0x40.
    const Bytes odd = with_map(0, {0x61, 0xF0, 0xB2, 0x50, 0x0D, 0x20});
    const Texts o = dump_of(odd);
    EXPECT_EQ(split_lines(o[0])[find_line(o, {0, "", "path", 0})],
              "path 2 down +bit5, 1 down +bit4 +bit5 +bit7, 3 up +bit4 +bit5, 1 down +bit4, 14, 1 h-roll, boss");
    const Built b = build_of(odd, o);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_TRUE(b.image == odd);
}

// The overview's path keys on a screen that ends a run (edit_path, which the overview's keys call)
// and the same edit of the path line give the same bytes; every bit the edit does not name stays.
TEST(TextPath, AnEditedLineBuildsToTheBytesOfTheSameEditInTheOverview)
{
    const Bytes base = with_map(0, level0_runs);
    const uint32_t map = layout_map_area(0);
    struct Case {
        const char *key;
        int screen;   // on the path: runs of 3, 4, 2 and 14 screens, 0-2, 3-6, 7-8 and 9-22
        PathEdit edit;
        const char *line;
        int changed;  // run bytes the edit changes
    };
    const Case cases[] = {
        {"D on the second run's end", 6, PATH_DOWN, "path 3 down, 4 down +bit4, 2 h-roll, 14, boss", 1},
        {"U on the first", 2, PATH_UP, "path 3 up, 4 up +bit4, 2 h-roll, 14, boss", 1},
        {"R on the first", 2, PATH_RIGHT, "path 3, 4 up +bit4, 2 h-roll, 14, boss", 1},
        {"D on an h-roll run, which keeps its 0x20", 8, PATH_DOWN, "path 3 down, 4 up +bit4, 2 down +bit5, 14, boss",
         1},
        {"L on the last run", 22, PATH_HROLL, "path 3 down, 4 up +bit4, 2 h-roll, 14 h-roll, boss", 1},
        {"Shift+Right on the first", 2, PATH_END_LATER, "path 4 down, 3 up +bit4, 2 h-roll, 14, boss", 2},
        {"Shift+Left on the second", 6, PATH_END_EARLIER, "path 3 down, 3 up +bit4, 3 h-roll, 14, boss", 2},
        {"the same in other case and spacing", 2, PATH_END_LATER, "PATH 4 Down ,3 UP +BIT4 , 2 h-roll,14, Boss", 2},
    };
    const Texts dumped = dump_of(base);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        std::vector<unsigned char> after;
        ASSERT_EQ(edit_path(level0_runs, c.screen, c.edit, after), nullptr);
        std::map<uint32_t, int> bytes;
        for (size_t i = 0; i < after.size(); i++)
            if (after[i] != level0_runs[i])
                bytes[map + static_cast<uint32_t>(i)] = after[i];
        EXPECT_EQ(static_cast<int>(bytes.size()), c.changed);
        Texts t = dumped;
        std::vector<std::string> lines = split_lines(t[0]);
        lines[find_line(t, {0, "", "path", 0})] = c.line;
        t[0] = join_lines(lines);
        expect_only(base, t, bytes);
    }
}

TEST(TextPath, WhatTheOverviewRefusesTheBuildRefusesWithItsPlace)
{
    const Bytes base = with_map(0, level0_runs);
    const Texts dumped = dump_of(base);
    const size_t at = find_line(dumped, {0, "", "path", 0});
    struct Case {
        const char *what;
        const char *line;
        int column;
        const char *expected;
    };
    const Case cases[] = {
        {"a run fewer", "path 7 down +bit4, 2 h-roll, 14, boss", 6,
         "a path the overview could make: the path must keep its number of runs, so that nothing behind the map "
         "moves"},
        {"a screen more", "path 4 down, 4 up +bit4, 2 h-roll, 14, boss", 6,
         "a path the overview could make: the path must keep its number of screens"},
        {"a run byte of 0", "path 3 down, 4 up +bit4, 15 h-roll, 1, boss", 6,
         "a path the overview could make: a run byte of 0 would end the map there"},
        {"two screens on one cell", "path 5 down, 1 up +bit4, 3 h-roll, 14, boss", 6,
         "a path the overview could make: two screens would stand on one cell"},
        {"bit 4 dropped", "path 3 down, 4 up, 2 h-roll, 14, boss", 14,
         "a path the overview could make: bit 4 of a run byte is kept as it is"},
        {"both turns", "path 3 down +bit7, 4 up +bit4, 2 h-roll, 14, boss", 6,
         "a path the overview could make: a run turns down or up, not both"},
        {"a word it does not know", "path 3 sideways, 4 up +bit4, 2 h-roll, 14, boss", 8,
         "\",\", down, up, h-roll, +bit4, +bit5 or +bit7, not \"sideways\""},
        {"a run of 17", "path 17, 4 up +bit4, 2 h-roll, 14, boss", 6,
         "a run: a screen count 1-16, then down, up or h-roll, +bit4, +bit5 or +bit7, not \"17\""},
        {"no boss", "path 3 down, 4 up +bit4, 2 h-roll, 14,", 40, "a run, or \"boss\", not the end of the line"},
        {"something after the boss", "path 3 down, 4 up +bit4, 2 h-roll, 14, boss 1", 45,
         "the end of the line, not \"1\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Texts t = dumped;
        std::vector<std::string> lines = split_lines(t[0]);
        lines[at] = c.line;
        t[0] = join_lines(lines);
        expect_error(base, t, "level-00.txt:" + std::to_string(at + 1) + ":" + std::to_string(c.column) +
                                  ": expected " + c.expected);
    }
    // Without the line, the base's path stays.
    Texts t = dumped;
    std::vector<std::string> lines = split_lines(t[0]);
    lines.erase(lines.begin() + static_cast<long>(at));
    t[0] = join_lines(lines);
    const Built b = build_of(base, t);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_TRUE(b.image == base);
}

// Level 2's map lies in tiles of level 13: the path line and those tile rows stand for the same
// bytes. An edit of either one goes in; edits of both must agree.
TEST(TextPath, APathWhoseBytesATileAlsoHoldsTakesTheEditOfEitherButNotTwoThatDisagree)
{
    // 24 screens: 3 down, 16, 4 and the boss.
    const Bytes base = with_map(2, {0x42, 0x0F, 0x03});
    const Texts dumped = dump_of(base);

    // R on level 2's first run, by its path line alone.
    Texts t = dumped;
    std::vector<std::string> lines = split_lines(t[2]);
    const size_t at = find_line(t, {2, "", "path", 0});
    lines[at] = "path 3, 16, 4, boss";
    t[2] = join_lines(lines);
    Bytes expected = base;
    expected[rom_at(layout_map_area(2))] = 0x02;
    const Built b = build_of(base, t);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_TRUE(b.image == expected);

    // The dump of that image says it in both places, and builds onto the base.
    Texts both = dump_of(expected);
    const Built again = build_of(base, both);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_TRUE(again.image == expected);
    EXPECT_NE(both[13], dumped[13]) << "a tile row of level 13 holds the byte";

    // A tile row that says otherwise than the path line: the row changed back and one more pixel.
    std::vector<std::string> l13 = split_lines(both[13]);
    const std::vector<std::string> b13 = split_lines(dumped[13]);
    ASSERT_EQ(l13.size(), b13.size());
    for (size_t i = 0; i < l13.size(); i++)
        if (l13[i] != b13[i]) {
            l13[i] = b13[i];
            l13[i][2] = l13[i][2] == '0' ? '1' : '0';
        }
    both[13] = join_lines(l13);
    const Built clash = build_of(base, both);
    ASSERT_FALSE(clash.ok);
    EXPECT_EQ(clash.error, "level-02.txt:" + std::to_string(at + 1) +
                               ":6: expected the path that the other lines holding its bytes give it");
}

// ---- The commands -----------------------------------------------------------------------------

// The image written to path, as another program would leave it.
void put_image(const char *path, const Bytes &image)
{
    FILE *f = fopen(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(image.data(), 1, image.size(), f), image.size());
    fclose(f);
}

// The first background colour of level 6 in the dump folder text := value; returns its place,
// "level-06.txt:LINE:COLUMN".
std::string set_level6_colour(const char *value)
{
    std::vector<TextFile> files;
    std::string error;
    EXPECT_TRUE(read_dump("text", files, error)) << error;
    Texts t;
    for (const TextFile &f : files)
        t.push_back(f.text);
    const std::string at = set_token(t, {6, "", "background", 0}, 1, value);
    FILE *f = fopen("text/level-06.txt", "w");
    fputs(t[6].c_str(), f);
    fclose(f);
    return at;
}

TEST(TextCommands, DumpAndBuildThroughTheirFilesAndTheirErrors)
{
    InTempFolder folder("brimox-text");
    const Bytes image = demo(2);
    put_image("hack.nes", image);
    CommandRun r = run_command(dump_command, "dump", {"hack.nes", "text"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (int f = 0; f < TEXT_FILE_COUNT; f++)
        EXPECT_EQ(access((std::string("text/") + text_file_name(f)).c_str(), R_OK), 0) << text_file_name(f);
    EXPECT_EQ(access("text/level-10-tiles-screen-15.png", R_OK), 0);
    r = run_command(build_command, "build", {"hack.nes", "text", "out.nes"});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes out;
    std::string error;
    ASSERT_TRUE(read_whole_file("out.nes", out, 1 << 20, error)) << error;
    EXPECT_TRUE(out == image);

    // A bad value: one line naming the file in DIR, status 1, and OUT as it was.
    const std::string at = set_level6_colour("7F");
    r = run_command(build_command, "build", {"hack.nes", "text", "out2.nes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "text/" + at + ": expected a colour 00-3F, not \"7F\"\n");
    EXPECT_NE(access("out2.nes", F_OK), 0) << "nothing is written on an error";

    expect_usages({
        {dump_command, "dump", {"--help"}, 0, nullptr},
        {build_command, "build", {"--help"}, 0, nullptr},
        {dump_command, "dump", {"hack.nes"}, 2, "brimox: dump: missing a file (usage: brimox dump IMAGE DIR)\n"},
        {build_command, "build", {}, 2, "brimox: build: missing its files (usage: brimox build BASE DIR OUT)\n"},
        {build_command, "build", {"a", "b", "c", "d"}, 2,
         "brimox: build: one argument too many: 'd' (usage: brimox build BASE DIR OUT)\n"},
        {dump_command, "dump", {"--level", "a", "b"}, 2,
         "brimox: dump: unknown option '--level' (usage: brimox dump IMAGE DIR)\n"},
        {dump_command, "dump", {"text/level-00.txt", "d"}, 1,
         "brimox: dump: 'text/level-00.txt' is not an image of 262160 bytes\n"},
        {dump_command, "dump", {"hack.nes", "hack.nes"}, 1, "brimox: dump: 'hack.nes' is not a folder\n"},
        {build_command, "build", {"hack.nes", "nowhere", "o.nes"}, 1,
         "brimox: build: cannot read 'nowhere/level-00.txt': No such file or directory\n"},
    });
}

// Built onto its own BASE, as F5 saves: the bytes it replaces stay in BASE.bak/ as a restore point.
TEST(TextCommands, ABuildOntoAnExistingFileKeepsItsOldBytesAsARestorePoint)
{
    InTempFolder folder("brimox-text");
    const Bytes image = demo(2);
    put_image("hack.nes", image);
    ASSERT_EQ(run_command(dump_command, "dump", {"hack.nes", "text"}).status, 0);
    set_level6_colour("21");

    std::string error;
    const CommandRun r = run_command(build_command, "build", {"hack.nes", "text", "hack.nes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Bytes built;
    ASSERT_TRUE(read_whole_file("hack.nes", built, 1 << 20, error)) << error;
    EXPECT_FALSE(built == image) << "the build changed nothing";
    const std::vector<std::string> points = names_in("hack.nes.bak");
    ASSERT_EQ(points.size(), 1u);
    Bytes kept;
    ASSERT_TRUE(read_whole_file(("hack.nes.bak/" + points[0]).c_str(), kept, 1 << 20, error)) << error;
    EXPECT_TRUE(kept == image) << "the restore point holds the old bytes";

    // A new OUT has no file to keep.
    ASSERT_EQ(run_command(build_command, "build", {"hack.nes", "text", "new.nes"}).status, 0);
    EXPECT_NE(access("new.nes.bak", F_OK), 0);
}

// Every file of a folder below dir (its .git too), by name, with its bytes.
std::map<std::string, Bytes> folder_files(const std::string &dir)
{
    std::map<std::string, Bytes> files;
    for (const std::string &name : names_in(dir)) {
        const std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (const auto &inner : folder_files(path))
                files[name + "/" + inner.first] = inner.second;
            continue;
        }
        std::string error;
        read_whole_file(path.c_str(), files[name], 1 << 24, error);
    }
    return files;
}

TEST(TextCommands, ADumpThatFailsMidwayLeavesTheFolderAsItWas)
{
    InTempFolder folder("brimox-dump");
    std::string error;
    Doc first(demo(2)), second(demo(3));
    ASSERT_TRUE(write_dump(first.doc, "hack", error)) << error;
    ASSERT_EQ(mkdir("hack/.git", 0755), 0);
    for (const char *other : {"hack/.git/HEAD", "hack/notes.txt"}) {
        FILE *f = fopen(other, "w");
        fputs("ref: refs/heads/main\n", f);
        fclose(f);
    }
    const std::map<std::string, Bytes> before = folder_files("hack");
    // Room for the first files of the new dump, not for its largest: a disk that fills midway.
    Texts texts;
    dump_texts(second.doc, texts);
    size_t largest = 0;
    for (const std::string &t : texts)
        largest = std::max(largest, t.size());
    ASSERT_LT(texts[0].size(), largest);
    {
        FileSizeLimit full_disk(largest - 1);
        EXPECT_FALSE(write_dump(second.doc, "hack", error));
    }
    EXPECT_NE(error.find("; the dump in 'hack' is as it was"), std::string::npos) << error;
    EXPECT_TRUE(folder_files("hack") == before) << "the failed dump changed the folder";
    ASSERT_TRUE(write_dump(second.doc, "hack", error)) << error;
    std::vector<TextFile> files;
    ASSERT_TRUE(read_dump("hack", files, error)) << error;
    for (int f = 0; f < TEXT_FILE_COUNT; f++)
        EXPECT_EQ(files[f].text, texts[f]) << text_file_name(f);
    EXPECT_EQ(folder_files("hack")["notes.txt"], before.at("notes.txt"));
}

TEST(TextCommands, TheCommandLineNamesThemAndTheEditorTakesADumpFolder)
{
    EditorOptions options;
    int index = 0, status = 0;
    for (const char *name : {"dump", "build"}) {
        std::vector<std::string> args = {"brimox", name, "x"};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        EXPECT_EQ(parse_command_line(3, argv.data(), &options, &index, &status, stdout, stderr), RUN_COMMAND);
    }
    std::vector<std::string> args = {"brimox", "--dump", "hack", "my.nes"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    ASSERT_EQ(parse_command_line(4, argv.data(), &options, &index, &status, stdout, stderr), RUN_EDITOR);
    EXPECT_STREQ(options.dump, "hack");
    EXPECT_STREQ(options.file, "my.nes");
}

// ---- Merging ----------------------------------------------------------------------------------

Texts folder_texts(const char *dir)
{
    std::vector<TextFile> files;
    std::string error;
    EXPECT_TRUE(read_dump(dir, files, error)) << error;
    Texts t;
    for (const TextFile &f : files)
        t.push_back(f.text);
    return t;
}

void write_texts(const char *dir, const Texts &t)
{
    for (int f = 0; f < TEXT_FILE_COUNT; f++) {
        FILE *out = fopen((std::string(dir) + "/" + text_file_name(f)).c_str(), "w");
        ASSERT_NE(out, nullptr);
        fputs(t[f].c_str(), out);
        fclose(out);
    }
}

// One side's edits: the last row of level 3's screen 2 and an object behind its objects, right above
// the heading of screen 3 (level 11's objects follow level 3's in the list); a colour of level 11; a
// shared tile.
void edit_one_side(Texts &t)
{
    set_token(t, {3, "", "screen 2", 8}, 0, "00");
    insert_before(t, {3, "", "screen 3", 0}, "  object 256  x 100  y 100  type 42");
    set_token(t, {11, "", "background", 0}, 5, "2C");
    set_token(t, {TEXT_SHARED_FILE, "tiles at 0x24000", "tile 02", 1}, 0, "33333333");
}

// The other side's: the first row of level 3's screen 3, the screen that follows; an object of level
// 11's screen 1; level 8's objects, which share level 0's lists; another shared tile.
void edit_other_side(Texts &t)
{
    set_token(t, {3, "", "screen 3", 1}, 7, "01");
    insert_after(t, {11, "", "screen 1", 8}, "  object 64   x  50  y  60  type 07");
    set_token(t, {8, "", "screen 4", 9}, 3, "200");
    set_token(t, {TEXT_SHARED_FILE, "tiles at 0x24000", "tile 20", 1}, 0, "12301230");
}

// A branch from the one checked out with the edits made and committed; *texts gets its files.
void branch(const char *name, void (*edit)(Texts &), Texts *texts)
{
    ASSERT_EQ(git(std::string("checkout -q -b ") + name), 0);
    *texts = folder_texts("hack");
    edit(*texts);
    write_texts("hack", *texts);
    ASSERT_EQ(git(std::string("commit -q -a -m ") + name), 0);
}

TEST(TextMerge, TwoBranchesEditedOnDifferentLevelsAndScreensMergeAndBuildWithBothEdits)
{
    if (system("git --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "git is not installed";
    InTempFolder folder("brimox-merge");
    const Bytes base = demo(0);
    Doc d(base);
    std::string error;
    ASSERT_TRUE(write_dump(d.doc, "hack", error)) << error;
    ASSERT_EQ(git("init -q ."), 0);
    ASSERT_EQ(git("add hack"), 0);
    ASSERT_EQ(git("commit -q -m dump"), 0);

    Texts one, other;
    branch("one", edit_one_side, &one);
    ASSERT_EQ(git("checkout -q main"), 0);
    branch("other", edit_other_side, &other);

    ASSERT_EQ(git("checkout -q one"), 0);
    std::string out;
    ASSERT_EQ(git("merge -q --no-edit other", &out), 0) << out;
    const Built merged = build_of(base, folder_texts("hack"));
    ASSERT_TRUE(merged.ok) << merged.error;

    // Both sets of edits, as if one person had made them all.
    Texts both = dump_of(base);
    edit_one_side(both);
    edit_other_side(both);
    const Built expected = build_of(base, both);
    ASSERT_TRUE(expected.ok) << expected.error;
    EXPECT_TRUE(merged.image == expected.image);
    const Built only_one = build_of(base, one), only_other = build_of(base, other);
    ASSERT_TRUE(only_one.ok && only_other.ok);
    for (const Built *side : {&only_one, &only_other})
        EXPECT_FALSE(side->image == merged.image || side->image == base) << "each side's edits count";
}

} // namespace
