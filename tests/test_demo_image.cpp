// The demo image generator: the image stays within its 262160 bytes, is the same for the same seed,
// fills every area the editor reads without one area spoiling another, and its object lists, layout
// maps, palettes and screens keep the rules the editor relies on.
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rom/rom.h"
#include "tools/demo_image.h"

namespace {

constexpr int GUARD = 64;   // bytes behind the image that the generator must leave alone

std::vector<unsigned char> build(unsigned seed)
{
    std::vector<unsigned char> buf(ROM_FILE_SIZE + GUARD, 0xA5);
    make_demo_image(buf.data(), seed);
    return buf;
}

struct Area {
    std::string name;
    uint32_t offset;
    uint32_t size;
};

// Every ROM area the editor reads, as the level table and the fixed offsets place them. The map area
// of a bank row runs from tiles_offset + 0x1400 up to its object lists.
std::vector<Area> editor_areas()
{
    std::vector<Area> a;
    a.push_back({"shared tiles", SHARED_TILES_OFFSET, 0x600});
    std::set<uint32_t> tiles_seen;
    for (int level = 0; level < LEVEL_COUNT; level++) {
        const LevelInfo &li = level_table[level];
        std::string n = std::to_string(level);
        if (tiles_seen.insert(li.tiles_offset).second) a.push_back({"tiles " + n, li.tiles_offset, 0xA00});
        a.push_back({"layouts " + n, li.layout_offset, 64 * li.screen_count});
        a.push_back({"palette " + n, li.palette_offset, 32u + 16u * cycle_frame_count[level]});
    }
    for (int r = 0; r < 8; r++) {
        const LevelInfo &li = level_table[r];
        std::string n = std::to_string(r);
        a.push_back({"metatiles " + n, li.metatile_offset, 0x400});
        a.push_back({"attributes " + n, li.attr_offset, 0x100});
        a.push_back({"map " + n, li.tiles_offset + 0x1400, 0x200});
        a.push_back({"objects256 " + n, li.tiles_offset + 0x1600, 0x400});
        a.push_back({"objects64 " + n, li.tiles_offset + 0x1A00, 0x100});
    }
    a.push_back({"extra 10a", 0xAA00, 0x500});
    a.push_back({"extra 10b", 0xAC00, 0x100});
    a.push_back({"extra 11", 0xEA00, 0x600});
    a.push_back({"extra 12a", 0xAD00, 0x100});
    a.push_back({"extra 12b", 0x12A00, 0x100});
    a.push_back({"extra 13", 0xB000, 0x800});
    a.push_back({"alt tiles 10", LEVEL10_ALT_TILES, 0xDE0});
    a.push_back({"alt palette 10", LEVEL10_ALT_PALETTE, 0x20u + 16u * cycle_frame_count[10]});
    a.push_back({"alt colours 12", LEVEL12_ALT_COLOURS, 3});
    a.push_back({"sync colours 12", LEVEL12_SYNC_COLOURS, 3});
    a.push_back({"picture names", picture_info.name_table_offset, 960});
    a.push_back({"picture attributes", picture_info.attr_table_offset, 64});
    a.push_back({"picture tiles", picture_info.tiles_offset, 4096});
    a.push_back({"picture palette", picture_info.palette_offset, 32});
    return a;
}

// The overlaps that the level table itself makes; the generator writes each of them once.
const std::pair<const char *, const char *> shared_areas[] = {
    {"extra 10a", "extra 10b"},     // 0xAC00 lies inside level 10's block at 0xAA00
    {"extra 10a", "extra 12a"},     // so does 0xAD00
    {"tiles 12", "extra 12b"},      // 0x12A00 is the start of level 12's own tiles
    {"palette 10", "alt palette 10"},   // 0xBF22 is level 10's colour-cycle frames 1 and 2
    {"extra 13", "map 2"},          // 0xB000 + 0x800 reaches into bank row 2's map
    {"extra 13", "objects256 2"},   // and its 256-entry object list
};

bool overlap(const Area &a, const Area &b)
{
    return a.offset < b.offset + b.size && b.offset < a.offset + a.size;
}

bool is_shared(const std::string &a, const std::string &b)
{
    for (const auto &p : shared_areas)
        if ((a == p.first && b == p.second) || (a == p.second && b == p.first)) return true;
    return false;
}

TEST(DemoImageAreas, OverlapOnlyWhereTheLevelTableSharesThem)
{
    std::vector<Area> a = editor_areas();
    std::set<std::pair<std::string, std::string>> found;
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_LE(a[i].offset + a[i].size, (uint32_t)ROM_SIZE) << a[i].name;
        for (size_t j = i + 1; j < a.size(); j++)
            if (overlap(a[i], a[j])) {
                EXPECT_TRUE(is_shared(a[i].name, a[j].name)) << a[i].name << " overlaps " << a[j].name;
                found.insert({a[i].name, a[j].name});
                found.insert({a[j].name, a[i].name});
            }
    }
    for (const auto &p : shared_areas) EXPECT_EQ(found.count({p.first, p.second}), 1u) << p.first << " / " << p.second;
}

TEST(DemoImage, SeedZeroIsTheDemoImageAndIsDeterministic)
{
    EXPECT_EQ(DEMO_SEED, 0u);
    std::vector<unsigned char> a = build(DEMO_SEED), b = build(DEMO_SEED);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a[0], 'N');
    EXPECT_EQ(a[1], 'E');
    EXPECT_EQ(a[2], 'S');
    EXPECT_EQ(a[3], 0x1A);
    EXPECT_EQ(a[4], 16);   // 16 banks of 16 KiB: the 256 KiB behind the header
}

TEST(DemoImage, DifferentSeedsGiveDifferentImages)
{
    const unsigned seeds[] = {0, 1, 2, 12345, 0xFFFFFFFFu};
    std::vector<std::vector<unsigned char>> images;
    for (unsigned s : seeds) images.push_back(build(s));
    for (size_t i = 0; i < images.size(); i++)
        for (size_t j = i + 1; j < images.size(); j++) EXPECT_FALSE(images[i] == images[j]) << seeds[i] << " vs " << seeds[j];
}

class DemoImageSeed : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override { image = build(GetParam()); rom_base = image.data() + ROM_HEADER_SIZE; }
    std::vector<unsigned char> image;
    const unsigned char *rom_base = nullptr;
};

TEST_P(DemoImageSeed, WritesNothingOutsideTheImageOrTheAreas)
{
    for (int i = 0; i < GUARD; i++) ASSERT_EQ(image[ROM_FILE_SIZE + i], 0xA5) << "guard byte " << i;
    std::vector<bool> inside(ROM_SIZE, false);
    for (const Area &a : editor_areas())
        for (uint32_t k = 0; k < a.size; k++) inside[a.offset + k] = true;
    int stray = 0;
    for (int k = 0; k < ROM_SIZE; k++)
        if (!inside[k] && rom_base[k] != 0xFF) stray++;
    EXPECT_EQ(stray, 0);
}

// One list of a bank row: n entries, each field array stride bytes after the previous.
struct ListShape {
    uint32_t base;
    int n;
    int stride;
};

TEST_P(DemoImageSeed, ObjectListsAreSortedPackedAndSplitBetweenPartners)
{
    for (int r = 0; r < 8; r++) {
        uint32_t t = level_table[r].tiles_offset;
        int own = (int)level_table[r].screen_count;
        int partner = r <= 5 ? (int)level_table[r + 8].screen_count : 0;
        const ListShape lists[2] = {{t + 0x1600, 256, 0x100}, {t + 0x1A00, 64, 0x40}};
        for (const ListShape &l : lists) {
            const unsigned char *scr = rom_base + l.base, *x = scr + l.stride, *y = x + l.stride, *type = y + l.stride;
            int used = 0;
            while (used < l.n && type[used] != 0xFF) used++;
            ASSERT_GT(used, 0) << "row " << r;
            std::set<int> screens;
            for (int i = 0; i < used; i++) {
                SCOPED_TRACE("row " + std::to_string(r) + " list " + std::to_string(l.n) + " entry " + std::to_string(i));
                if (i > 0) {
                    EXPECT_LE(scr[i - 1], scr[i]);
                }
                EXPECT_LT(scr[i], own + partner);
                EXPECT_GE(x[i], 16);
                EXPECT_LE(x[i], 240);
                EXPECT_GE(y[i], 16);
                EXPECT_LE(y[i], 224);
                screens.insert(scr[i]);
            }
            for (int i = used; i < l.n; i++) {
                EXPECT_EQ(scr[i], 0xFF);
                EXPECT_EQ(x[i], 0xFF);
                EXPECT_EQ(y[i], 0xFF);
                EXPECT_EQ(type[i], 0xFF);
            }
            // The editor's split: just behind the last entry below screen_count(r), where level r + 8 begins.
            int split = 0;
            for (int i = l.n - 1; i >= 0; i--)
                if (scr[i] < own) { split = i + 1; break; }
            int own_entries = 0;
            for (int i = 0; i < used; i++) own_entries += scr[i] < own;
            EXPECT_EQ(split, own_entries) << "row " << r;
            EXPECT_GT(own_entries, 0) << "row " << r;
            if (partner > 0) {
                EXPECT_LT(own_entries, used) << "row " << r;
            }
            if (l.n == 256) {
                EXPECT_EQ((int)screens.size(), own + partner) << "every screen has objects, row " << r;
            }
        }
    }
}

// Follows a layout map as the map view lays it out, rows counted relative to the first. Returns the
// number of screens on the path, the boss cell included; -1 when the map has no end within limit
// bytes, two screens share a cell or the path does not fit a 32x32 grid.
int path_screens(const unsigned char *map, int limit)
{
    std::set<std::pair<int, int>> cells;
    int row = 0, col = 0, top = 0, bottom = 0, n = 0, i = 0;
    auto place = [&]() {
        if (!cells.insert({row, col}).second) return false;
        n++;
        return true;
    };
    for (; i < limit && map[i] != 0; i++) {
        for (int k = 0; k <= (map[i] & 15); k++, col++)
            if (!place()) return -1;
        if (map[i] & 0x40) {
            col--;
            row++;
        } else if (map[i] & 0x80) {
            col--;
            row--;
        }
        if (row < top) top = row;
        if (row > bottom) bottom = row;
    }
    if (i == limit || !place()) return -1;
    if (col > 31 || bottom - top > 31) return -1;
    return n;
}

TEST_P(DemoImageSeed, LayoutMapsEndEarlyAndCoverTheScreens)
{
    for (int r = 0; r < 8; r++) {
        const unsigned char *area = rom_base + level_table[r].tiles_offset + 0x1400;
        int end = 0;
        while (end < 32 && area[end] != 0) end++;
        ASSERT_LT(end, 32) << "row " << r << ": level's map must end within 32 bytes";
        EXPECT_EQ(path_screens(area, 32), (int)level_table[r].screen_count) << "row " << r;
        if (r <= 5) {
            EXPECT_EQ(path_screens(area + end + 1, 256), (int)level_table[r + 8].screen_count) << "level " << r + 8;
        }
    }
}

TEST_P(DemoImageSeed, PalettesAreNesColoursAndDifferByLevelAndFrame)
{
    for (int level = 0; level < LEVEL_COUNT; level++) {
        const unsigned char *block = rom_base + level_table[level].palette_offset;
        int frames = cycle_frame_count[level];
        for (int k = 0; k < 32 + 16 * frames; k++) EXPECT_LE(block[k], 0x3F) << "level " << level << " byte " << k;
        // Frame 0 is bytes 0-15, frame k bytes 16(k+1) on; compare colours 1-15 (0 is the universal one).
        for (int a = 0; a <= frames; a++)
            for (int b = a + 1; b <= frames; b++)
                EXPECT_NE(memcmp(block + (a ? 16 * (a + 1) : 0) + 1, block + 16 * (b + 1) + 1, 15), 0)
                    << "level " << level << " frames " << a << " and " << b;
        for (int other = 0; other < level; other++)
            EXPECT_NE(memcmp(block, rom_base + level_table[other].palette_offset, 16), 0) << level << " vs " << other;
    }
    const unsigned char *l12 = rom_base + level_table[12].palette_offset;
    const unsigned char *alt = rom_base + LEVEL12_ALT_COLOURS, *sync = rom_base + LEVEL12_SYNC_COLOURS;
    EXPECT_EQ(memcmp(sync, l12 + 9, 3), 0);
    EXPECT_NE(memcmp(alt, l12 + 9, 3), 0);
    for (int k = 0; k < 3; k++) {
        EXPECT_LE(alt[k], 0x3F);
        EXPECT_LE(sync[k], 0x3F);
    }
    EXPECT_NE(rom_base[LEVEL10_ALT_PALETTE], rom_base[level_table[10].palette_offset]) << "own universal colour";
    const unsigned char *pic = rom_base + picture_info.palette_offset;
    for (int k = 0; k < 32; k++) EXPECT_LE(pic[k], 0x3F);
    std::set<int> zero_colours = {pic[0], pic[4], pic[8], pic[12]};
    EXPECT_EQ(zero_colours.size(), 4u);
}

TEST_P(DemoImageSeed, ScreensUseTheLevelsMetatilesAndShowVariedBlocks)
{
    for (int level = 0; level < LEVEL_COUNT; level++) {
        const LevelInfo &li = level_table[level];
        for (uint32_t s = 0; s < li.screen_count; s++) {
            const unsigned char *lay = rom_base + li.layout_offset + 64 * s;
            std::set<int> kinds;
            for (int k = 0; k < 64; k++) {
                EXPECT_GE(lay[k], li.strip_start) << "level " << level << " screen " << s;
                EXPECT_LT(lay[k], li.strip_end) << "level " << level << " screen " << s;
                kinds.insert(lay[k]);
            }
            EXPECT_GE(kinds.size(), 4u) << "level " << level << " screen " << s;
        }
        // Level 13's tiles 192-255 hold bank row 2's map and objects: its metatiles stay below them.
        const unsigned char *defs = rom_base + li.metatile_offset;
        for (uint32_t m = li.strip_start; m < li.strip_end; m++)
            for (int q = 0; q < 4; q++) EXPECT_LT(defs[4 * m + q], level == 13 ? 48 : 64) << "level " << level << " metatile " << m;
    }
}

TEST_P(DemoImageSeed, TilesHoldDistinctDrawnBlocks)
{
    // The 16 digit quarters of the shared tiles, and the 40 quarters of each level tile area.
    std::set<std::string> digits;
    for (int d = 0; d < 16; d++) digits.insert(std::string((const char *)rom_base + SHARED_TILES_OFFSET + 64 * d, 64));
    EXPECT_EQ(digits.size(), 16u);
    for (int level = 0; level < LEVEL_COUNT; level++) {
        std::set<std::string> blocks;
        for (int q = 0; q < 40; q++) blocks.insert(std::string((const char *)rom_base + level_table[level].tiles_offset + 64 * q, 64));
        EXPECT_GE(blocks.size(), 30u) << "level " << level;
    }
    const unsigned char *attrs = rom_base + picture_info.attr_table_offset;
    std::set<int> pals;
    for (int i = 0; i < 56; i++)
        for (int q = 0; q < 4; q++) pals.insert((attrs[i] >> (2 * q)) & 3);
    EXPECT_EQ(pals.size(), 4u);
    std::set<int> names(rom_base + picture_info.name_table_offset, rom_base + picture_info.name_table_offset + 960);
    EXPECT_GE(names.size(), 200u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DemoImageSeed, ::testing::Values(0u, 1u, 2u, 0xDEADBEEFu));

}   // namespace
