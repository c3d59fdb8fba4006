// The render_screen paths: each one against tile_pixel (for every pair of plane bytes in every row,
// and for every tile of every level of the demo image), all of them against each other over random
// screens, and each one re-rendered after the edits that a cached
// decode could miss: a tile byte, a colour, a stage swap that rewrites the tiles.
#include <allegro.h>
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/render.h"
#include "rom/level.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

const RenderPath all_paths[] = {RENDER_PORTABLE, RENDER_AVX2};
static_assert(sizeof all_paths / sizeof all_paths[0] == RENDER_PATH_COUNT, "every path listed");

const char *path_name(RenderPath p)
{
    static const char *const names[] = {"portable", "avx2"};
    static_assert(sizeof names / sizeof names[0] == RENDER_PATH_COUNT, "one name per path");
    return names[p];
}

// The colour of screen pixel (x, y) of view v from its maps, tiles and colours, bit by bit.
int expected_pixel(const View &v, int x, int y)
{
    const int i = 32 * (y / 8) + x / 8;
    return v.level_palette[(v.screen_pal_map[i] & 12) + tile_pixel(v.chr_tiles + 16 * v.screen_tile_map[i], x & 7, y & 7)];
}

::testing::AssertionResult screen_follows_the_bit_rule(const View &v = view())
{
    return area_matches(v.screen_bmp, 0, 0, 256, 256, [&](int x, int y) { return expected_pixel(v, x, y); });
}

std::vector<unsigned char> screen_copy()
{
    std::vector<unsigned char> v(256 * 256);
    for (int y = 0; y < 256; y++)
        memcpy(&v[256 * y], view().screen_bmp->line[y], 256);
    return v;
}

// Random tiles, colours (NES colour numbers) and maps with the palette offsets 0, 4, 8 and 12.
void random_screen(std::mt19937 &g)
{
    View &v = view();
    for (int i = 0; i < 4096; i++)
        v.chr_tiles[i] = static_cast<unsigned char>(g());
    for (int i = 0; i < 32; i++)
        v.level_palette[i] = static_cast<unsigned char>(g() % 64);
    for (int i = 0; i < 1024; i++) {
        v.screen_tile_map[i] = static_cast<unsigned char>(g());
        v.screen_pal_map[i] = static_cast<unsigned char>(4 * (g() % 4));
    }
}

// A fresh editor on level 0, the path under test selected, the path in use before restored after.
class RenderPaths : public ::testing::TestWithParam<RenderPath> {
protected:
    RenderPath before = RENDER_PORTABLE;
    void SetUp() override
    {
        start_editor_for_test();
        before = current_render_path();
        if (!set_render_path(GetParam()))
            GTEST_SKIP() << "this processor lacks the " << path_name(GetParam()) << " path";
    }
    void TearDown() override { set_render_path(before); }

    // Renders over a cleared bitmap, so that a pixel left out shows too.
    ::testing::AssertionResult renders_right()
    {
        clear_to_color(view().screen_bmp, 0xEE);
        render_screen(view());
        return screen_follows_the_bit_rule();
    }
};

TEST_P(RenderPaths, EveryPixelFollowsTheMapsAndTheBitRule)
{
    std::mt19937 g(1);
    for (int round = 0; round < 4; round++) {
        random_screen(g);
        EXPECT_TRUE(renders_right()) << "round " << round;
    }
}

// Every tile in every palette, each of the 16 colours distinct, so that a wrong plane, column,
// palette or colour order shows.
TEST_P(RenderPaths, EveryTileInEveryPaletteWithDistinctColours)
{
    std::mt19937 g(2);
    random_screen(g);
    for (int i = 0; i < 16; i++)
        view().level_palette[i] = static_cast<unsigned char>(0x30 + i);
    for (int pal = 0; pal < 4; pal++) {
        for (int i = 0; i < 1024; i++) {
            view().screen_tile_map[i] = static_cast<unsigned char>(i);
            view().screen_pal_map[i] = static_cast<unsigned char>(4 * ((i / 256 + pal) % 4));
        }
        EXPECT_TRUE(renders_right()) << "palette rotation " << pal;
    }
}

// Every tile in every palette, each of the 16 colours distinct, with every pair of plane bytes in
// every row of a tile: over 256 renders, row r of tile t holds pair 256 x round + t.
TEST_P(RenderPaths, EveryPairOfPlaneBytesInEveryRowDrawsAsTilePixelReadsIt)
{
    View &v = view();
    for (int i = 0; i < 16; i++)
        v.level_palette[i] = static_cast<unsigned char>(0x30 + i);
    for (int i = 0; i < 1024; i++) {
        v.screen_tile_map[i] = static_cast<unsigned char>(i);
        v.screen_pal_map[i] = static_cast<unsigned char>(4 * (i / 256));
    }
    int wrong_rounds = 0;
    for (int round = 0; round < 256; round++) {
        for (int t = 0; t < 256; t++)
            for (int r = 0; r < 8; r++) {
                const int pair = (256 * round + t + 8192 * r) & 0xFFFF;   // a row of its own per r
                v.chr_tiles[16 * t + tile_plane_byte(r, 0)] = static_cast<unsigned char>(pair);
                v.chr_tiles[16 * t + tile_plane_byte(r, 1)] = static_cast<unsigned char>(pair >> 8);
            }
        const ::testing::AssertionResult right = renders_right();
        if (!right && wrong_rounds++ < 3)
            ADD_FAILURE() << "round " << round << ": " << right.message();
    }
    EXPECT_EQ(wrong_rounds, 0);
}

// The real tiles: every tile that each level of the demo image shows (in each of its sections), in
// every palette of the level's own colours.
TEST_P(RenderPaths, EveryTileOfEveryLevelDrawsAsTilePixelReadsIt)
{
    View &v = view();
    for (int level = 0; level < LEVEL_COUNT; level++)
        for (int section = 0; section < section_count(level); section++) {
            reload_level(level);
            uint32_t src[256];
            tile_sources(level, section, src);
            for (int t = 0; t < 256; t++) {
                if (src[t] == NO_TILE)
                    memset(v.chr_tiles + 16 * t, 0, 16);
                else
                    memcpy(v.chr_tiles + 16 * t, doc().rom() + src[t], 16);
            }
            for (int i = 0; i < 1024; i++) {
                v.screen_tile_map[i] = static_cast<unsigned char>(i);
                v.screen_pal_map[i] = static_cast<unsigned char>(4 * (i / 256));
            }
            EXPECT_TRUE(renders_right()) << "level " << level << " section " << section;
        }
}

// The level's own screen as the editor composes it.
TEST_P(RenderPaths, LevelScreensMatchTheMetatileDecoder)
{
    for (int level : {0, 5, 13}) {
        reload_level(level);
        clear_to_color(view().screen_bmp, 0xEE);
        render_screen(view());
        EXPECT_TRUE(screen_follows_the_bit_rule()) << "level " << level;
    }
}

// Map bytes beyond the four offsets keep only their offset bits: nothing is read past the 16
// background colours (the sanitizer build checks the reads, level_palette being 32 bytes).
TEST_P(RenderPaths, PaletteBytesOutsideTheFourOffsetsReadNoFurther)
{
    std::mt19937 g(3);
    random_screen(g);
    for (int i = 0; i < 1024; i++)
        view().screen_pal_map[i] = static_cast<unsigned char>(g() | 0xFC);   // offset 12 and stray bits
    clear_to_color(view().screen_bmp, 0xEE);
    render_screen(view());
    EXPECT_TRUE(area_matches(view().screen_bmp, 0, 0, 256, 256, [](int x, int y) {
        const int i = 32 * (y / 8) + x / 8;
        return view().level_palette[12 + tile_pixel(view().chr_tiles + 16 * view().screen_tile_map[i], x & 7, y & 7)];
    }));
}

// The bitmap's rows are reached through its line pointers only: in a sub-bitmap of a wider one,
// the pixels around it stay as they were.
TEST_P(RenderPaths, DrawsThroughTheLinePointersAndNothingAround)
{
    std::mt19937 g(4);
    random_screen(g);
    BITMAP *wide = create_bitmap(256 + 64, 256 + 2);
    clear_to_color(wide, 0xAB);
    BITMAP *own = view().screen_bmp;
    view().screen_bmp = create_sub_bitmap(wide, 40, 1, 256, 256);
    render_screen(view());
    EXPECT_TRUE(screen_follows_the_bit_rule());
    int outside = 0;
    for (int y = 0; y < wide->h; y++)
        for (int x = 0; x < wide->w; x++)
            if ((x < 40 || x >= 296 || y < 1 || y >= 257) && getpixel(wide, x, y) != 0xAB)
                outside++;
    EXPECT_EQ(outside, 0);
    destroy_bitmap(view().screen_bmp);
    destroy_bitmap(wide);
    view().screen_bmp = own;
}

// ---- Edits between renders ----------------------------------------------------------------------

// Each plane byte of a tile on screen, flipped one bit at a time, shows at the next render.
TEST_P(RenderPaths, TileByteEditShowsAtTheNextRender)
{
    std::mt19937 g(5);
    random_screen(g);
    ASSERT_TRUE(renders_right());
    const int t = view().screen_tile_map[32 * 7 + 9];
    for (int b = 0; b < 16; b++) {
        view().chr_tiles[16 * t + b] ^= static_cast<unsigned char>(1 << (b % 8));
        ASSERT_TRUE(renders_right()) << "tile " << t << " byte " << b;
    }
}

// Each of the 16 background colours changed in turn, then all put back: every render shows the
// colours of that moment, the restored ones included.
TEST_P(RenderPaths, ColourEditShowsAtTheNextRender)
{
    std::mt19937 g(6);
    random_screen(g);
    const std::vector<unsigned char> colours = copy_of(view().level_palette, 32);
    ASSERT_TRUE(renders_right());
    for (int i = 0; i < 16; i++) {
        view().level_palette[i] = static_cast<unsigned char>((view().level_palette[i] + 1) & 0x3F);
        ASSERT_TRUE(renders_right()) << "colour " << i;
    }
    memcpy(view().level_palette, colours.data(), 32);
    EXPECT_TRUE(renders_right()) << "colours restored";
    const std::vector<unsigned char> first = screen_copy();
    view().level_palette[5] ^= 0x10;
    render_screen(view());
    view().level_palette[5] ^= 0x10;
    render_screen(view());
    EXPECT_EQ(screen_copy(), first) << "a colour changed and changed back";
}

// The colours are read from the view rendered now, not from one rendered before: another view
// with the same tiles and maps but other colours, drawing into the same bitmap, and the first again.
TEST_P(RenderPaths, ColoursOfAnotherViewShow)
{
    std::mt19937 g(7);
    random_screen(g);
    ASSERT_TRUE(renders_right());
    std::unique_ptr<View> other(new View);
    memcpy(other->chr_tiles, view().chr_tiles, sizeof other->chr_tiles);
    memcpy(other->screen_tile_map, view().screen_tile_map, sizeof other->screen_tile_map);
    memcpy(other->screen_pal_map, view().screen_pal_map, sizeof other->screen_pal_map);
    for (int i = 0; i < 32; i++)
        other->level_palette[i] = static_cast<unsigned char>((view().level_palette[i] + 3) & 0x3F);
    other->screen_bmp = view().screen_bmp;
    clear_to_color(other->screen_bmp, 0xEE);
    render_screen(*other);
    EXPECT_TRUE(screen_follows_the_bit_rule(*other));
    EXPECT_TRUE(renders_right());
}

// Level 10's stage swap rewrites tiles 16-239 and the colours from screen 15 on; going back
// restores both. The screen stays the same, so only the tile and colour bytes change.
TEST_P(RenderPaths, StageSwapRewritingTheTilesShows)
{
    reload_level(10);
    std::mt19937 g(8);
    for (int i = 0; i < 1024; i++) {
        view().screen_tile_map[i] = static_cast<unsigned char>(g());
        view().screen_pal_map[i] = static_cast<unsigned char>(4 * (g() % 4));
    }
    ASSERT_TRUE(renders_right());
    const std::vector<unsigned char> tiles = copy_of(view().chr_tiles, 4096);
    const std::vector<unsigned char> first = screen_copy();
    stage_screen_hook(doc(), view(), 15);
    ASSERT_NE(copy_of(view().chr_tiles, 4096), tiles) << "the swap changed no tile";
    EXPECT_TRUE(renders_right()) << "after the swap";
    EXPECT_NE(screen_copy(), first);
    stage_screen_hook(doc(), view(), 14);
    ASSERT_EQ(copy_of(view().chr_tiles, 4096), tiles);
    EXPECT_TRUE(renders_right()) << "after the swap back";
    EXPECT_EQ(screen_copy(), first);
}

// A whole new set of tiles copied over the old ones, as a level load does.
TEST_P(RenderPaths, TilesReplacedByMemcpyShow)
{
    std::mt19937 g(9);
    random_screen(g);
    ASSERT_TRUE(renders_right());
    unsigned char fresh[4096];
    for (unsigned char &b : fresh)
        b = static_cast<unsigned char>(g());
    memcpy(view().chr_tiles, fresh, sizeof fresh);
    EXPECT_TRUE(renders_right());
}

INSTANTIATE_TEST_SUITE_P(EachPath, RenderPaths, ::testing::ValuesIn(all_paths),
                         [](const ::testing::TestParamInfo<RenderPath> &info) {
                             return std::string(path_name(info.param));
                         });

// ---- The paths together -------------------------------------------------------------------------

class AllPaths : public FreshEditor {
protected:
    RenderPath before = RENDER_PORTABLE;
    void SetUp() override
    {
        FreshEditor::SetUp();
        before = current_render_path();
    }
    void TearDown() override { set_render_path(before); }
};

// Random screens, and between them random partial edits (a tile byte, a colour, a map byte, a
// whole new screen): every available path draws the same bytes each round, and the portable one
// follows the bit rule.
TEST_F(AllPaths, RandomScreensAndEditsDrawTheSameBytesOnEveryPath)
{
    std::mt19937 g(10);
    random_screen(g);
    int compared = 0;
    for (int round = 0; round < 300; round++) {
        switch (g() % 4) {
        case 0: view().chr_tiles[g() % 4096] = static_cast<unsigned char>(g()); break;
        case 1: view().level_palette[g() % 16] = static_cast<unsigned char>(g() % 64); break;
        case 2:
            view().screen_tile_map[g() % 1024] = static_cast<unsigned char>(g());
            view().screen_pal_map[g() % 1024] = static_cast<unsigned char>(4 * (g() % 4));
            break;
        default: random_screen(g); break;
        }
        std::vector<unsigned char> first;
        for (RenderPath p : all_paths) {
            if (!set_render_path(p))
                continue;
            clear_to_color(view().screen_bmp, round & 0xFF);
            render_screen(view());
            if (p == RENDER_PORTABLE) {
                ASSERT_TRUE(screen_follows_the_bit_rule()) << "round " << round;
            }
            if (first.empty()) {
                first = screen_copy();
            } else {
                ASSERT_EQ(screen_copy(), first) << path_name(p) << " differs in round " << round;
                compared++;
            }
        }
    }
    if (compared == 0)
        GTEST_SKIP() << "only one path on this processor: nothing to compare it with";
}

TEST_F(AllPaths, FastestPathFirstAndSelectionKeepsThePathWhenTheProcessorLacksOne)
{
    EXPECT_TRUE(render_path_available(RENDER_PORTABLE));
    int fastest = RENDER_PORTABLE;
    for (RenderPath p : all_paths)
        if (render_path_available(p))
            fastest = p;
    EXPECT_EQ(current_render_path(), fastest) << "the path in use from the start";
    for (RenderPath p : all_paths) {
        const RenderPath now = current_render_path();
        const bool available = render_path_available(p);
        EXPECT_EQ(set_render_path(p), available) << path_name(p);
        EXPECT_EQ(current_render_path(), available ? p : now) << path_name(p);
    }
    const RenderPath now = current_render_path();
    EXPECT_FALSE(set_render_path(RENDER_PATH_COUNT));
    EXPECT_FALSE(set_render_path(static_cast<RenderPath>(-1)));
    EXPECT_EQ(current_render_path(), now);
}

} // namespace
