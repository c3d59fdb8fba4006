// The tile format, tile decoding, metatile placement in the screen and strip maps, the two
// renderers and the main display. Every expected pixel is worked out from the tile bytes pixel by
// pixel (tile_pixel, through tests/checks.h), never by the renderers' own paired-column form.
#include <allegro.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "objects/objects.h"
#include "render/render.h"
#include "rom/level.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

// ---- Fixture helpers --------------------------------------------------------------------------

// A small deterministic generator for fixtures.
struct Lcg {
    uint32_t s;
    explicit Lcg(uint32_t seed) : s(seed) {}
    // The low 8 bits are dropped because in a generator modulo 2^32 they repeat after short
    // periods. n must not be 0, as the result is a remainder in 0 to n - 1.
    unsigned next(unsigned n)
    {
        // The product wraps modulo 2^32 through uint32_t, so a seed gives the same fixture bytes
        // on every run.
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % n;
    }
    void fill(unsigned char *p, size_t n)
    {
        for (size_t i = 0; i < n; i++)
            p[i] = static_cast<unsigned char>(next(256));
    }
};

// Text as Allegro's 8x8 font draws it, in a scratch bitmap of its own.
struct Text {
    // Owned by this object: created in the constructor and freed in the destructor, so a copy of
    // the object would free it a second time.
    BITMAP *bmp;
    Text(const char *s, int colour, int background)
    {
        // Each character takes 8 x 8 pixels, so "$00" gives a bitmap of 24 x 8, the size of the
        // areas the display tests compare. The background colour fills the rest of each character
        // cell, so no clearing is needed first.
        bmp = create_bitmap(8 * static_cast<int>(strlen(s)), 8);
        textout_ex(bmp, font, s, 0, 0, colour, background);
    }
    ~Text() { destroy_bitmap(bmp); }
    int at(int x, int y) const { return getpixel(bmp, x, y); }
    int width() const { return bmp->w; }
};

// Overwrites two adjoining ranges of the image, 0x1600 + 0x400 being 0x1A00, so 0x500 bytes in a
// row become 0xFF. The change is made in the image itself, so a level must be loaded again
// afterwards to be built from it.
void empty_object_lists(int row)
{
    memset(rom_for_test() + level_table[row].tiles_offset + 0x1600, 0xFF, 0x400);
    memset(rom_for_test() + level_table[row].tiles_offset + 0x1A00, 0xFF, 0x100);
}

// ---- Tile rows ----------------------------------------------------------------------------------

class TileRows : public ::testing::Test {
protected:
    // Room for two tiles of 16 bytes. The tests write tile 1, from byte 16 on, and leave tile 0
    // zero, so a decoder that ignored the tile number would read the wrong bytes.
    unsigned char tiles[32];
    unsigned char colours[16];
    void SetUp() override
    {
        memset(tiles, 0, sizeof tiles);
        for (int i = 0; i < 16; i++)
            colours[i] = static_cast<unsigned char>(0x21 + 2 * i);   // all distinct
    }
};

// A pixel value is the lo bit plus twice the hi bit, with bit 7 as the leftmost pixel. For lo 0x0F
// (00001111) and hi 0x3C (00111100) this gives 0 0 2 2 3 3 1 1.
struct RowCase {
    unsigned char lo, hi;
    int values[8];
};

// The lopsided pairs tell apart mistakes that the uniform ones hide: 0x80 with 0x01 comes out
// differently if the planes are swapped or the bits are read from the right.
const RowCase row_cases[] = {
    {0xFF, 0x00, {1, 1, 1, 1, 1, 1, 1, 1}},
    {0x00, 0xFF, {2, 2, 2, 2, 2, 2, 2, 2}},
    {0xFF, 0xFF, {3, 3, 3, 3, 3, 3, 3, 3}},
    {0x80, 0x01, {1, 0, 0, 0, 0, 0, 0, 2}},
    {0x00, 0x00, {0, 0, 0, 0, 0, 0, 0, 0}},
    {0xAA, 0x55, {1, 2, 1, 2, 1, 2, 1, 2}},
    {0x0F, 0x3C, {0, 0, 2, 2, 3, 3, 1, 1}},
    {0x01, 0x80, {2, 0, 0, 0, 0, 0, 0, 1}},
};

// The tile format itself: each row case read back pixel by pixel, and written pixel by pixel into
// a tile of other bytes, which changes the two bytes of that row and no other.
TEST_F(TileRows, TilePixelReadsAndSetTilePixelWritesTheTwoPlaneBytesOfTheRow)
{
    for (const RowCase &c : row_cases)
        for (int r = 0; r < 8; r++) {
            unsigned char tile[TILE_BYTES];
            // A non-zero filler, so that reading a neighbouring row gives wrong values and a write
            // to another byte shows.
            memset(tile, 0xC3, sizeof tile);
            tile[r] = c.lo;
            tile[8 + r] = c.hi;
            for (int x = 0; x < 8; x++)
                EXPECT_EQ(tile_pixel(tile, x, r), c.values[x]) << "lo " << int(c.lo) << " hi " << int(c.hi) << " x " << x;
            memset(tile, 0xC3, sizeof tile);
            // Writing over 0xC3 rather than over zeros means that set_tile_pixel has to clear bits
            // as well as set them; the pair 0x00, 0x00 passes only if it does.
            for (int x = 0; x < 8; x++)
                set_tile_pixel(tile, x, r, c.values[x]);
            for (int b = 0; b < TILE_BYTES; b++)
                EXPECT_EQ(tile[b], b == r ? c.lo : b == 8 + r ? c.hi : 0xC3) << "byte " << b << " row " << r;
        }
}

// The row decoder against tile_pixel for every pair of plane bytes, in every row of a tile.
TEST_F(TileRows, EveryPairOfPlaneBytesDecodesAsTilePixelReadsIt)
{
    // Mismatches are counted and checked once at the end, since the loops compare 8 x 65536 x 8
    // pixels, over four million.
    int wrong = 0;
    for (int r = 0; r < 8; r++)
        for (int pair = 0; pair < 0x10000; pair++) {
            tiles[16 + r] = static_cast<unsigned char>(pair);
            tiles[16 + 8 + r] = static_cast<unsigned char>(pair >> 8);
            // The palette offset changes along with the pair and the row, so each pair meets 0, 4,
            // 8 and 12 twice over the eight rows. Pair 0x1234 in row 1 gives 4 * (0x1235 & 3) = 4.
            const int p = 4 * ((pair + r) & 3);
            unsigned char out[8];
            decode_tile_row(out, tiles, 1, r, p, colours);
            for (int x = 0; x < 8; x++)
                wrong += out[x] != colours[p + tile_pixel(tiles + 16, x, r)];
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(TileRows, RowBytesGiveThePixelValuesOfTheTileFormat)
{
    for (const RowCase &c : row_cases)
        for (int p = 0; p < 16; p += 4)
            for (int r = 0; r < 8; r++) {
                // Clears the row set in the round before, so that only row r holds bits and a
                // decoder reading another row returns value 0.
                memset(tiles, 0, sizeof tiles);
                tiles[16 + r] = c.lo;        // tile 1, so that the tile number counts too
                tiles[16 + 8 + r] = c.hi;
                // One guard byte on each side of the eight pixels; the decoder is given out + 1.
                unsigned char out[10];
                memset(out, 0xEE, sizeof out);
                decode_tile_row(out + 1, tiles, 1, r, p, colours);
                for (int x = 0; x < 8; x++)
                    EXPECT_EQ(out[1 + x], colours[p + c.values[x]])
                        << "lo " << int(c.lo) << " hi " << int(c.hi) << " p " << p << " r " << r << " x " << x;
                EXPECT_EQ(out[0], 0xEE);   // exactly eight bytes written
                EXPECT_EQ(out[9], 0xEE);
            }
}

TEST_F(TileRows, EveryRowOfRandomTilesMatchesTheBitRule)
{
    Lcg g(7);
    std::vector<unsigned char> chr(4096);
    g.fill(chr.data(), chr.size());
    for (int t = 0; t < 256; t++)
        for (int r = 0; r < 8; r++) {
            const int p = 4 * static_cast<int>(g.next(4));
            unsigned char out[8];
            decode_tile_row(out, chr.data(), t, r, p, colours);
            for (int x = 0; x < 8; x++)
                ASSERT_EQ(out[x], colours[p + tile_pixel(&chr[16 * t], x, r)]) << "t " << t << " r " << r;
        }
}

// Value 0 is looked up at colours[p] like the other values, so this holds only if entries 0, 4, 8
// and 12 of the loaded level_palette are the same colour, the first byte of level 0's palette in
// the image. It thus tests the palette load together with the decoder.
TEST_F(TileRows, AllZeroTileDrawsTheUniversalColourWhateverThePaletteOffset)
{
    start_editor_for_test();
    View &v = view();
    memset(v.chr_tiles + 16 * 5, 0, 16);
    for (int p = 0; p < 16; p += 4)
        for (int r = 0; r < 8; r++) {
            unsigned char out[8];
            decode_tile_row(out, v.chr_tiles, 5, r, p, v.level_palette);
            for (int x = 0; x < 8; x++)
                EXPECT_EQ(out[x], doc().byte(level_table[0].palette_offset)) << "p " << p;
        }
}

// ---- Metatile placement -----------------------------------------------------------------------

// Level 0's definition and attribute tables in the image, cleared for each test to fill; the
// view's maps, tiles and colours under the names the tests use.
class Metatiles : public ::testing::Test {
protected:
    // 256 metatiles with four definition bytes each, one per quarter, and one attribute byte each.
    static constexpr size_t DEFS_SIZE = 1024, ATTRS_SIZE = 256;
    unsigned char *defs = nullptr;
    unsigned char *attrs = nullptr;
    unsigned char *screen_tile_map = nullptr, *screen_pal_map = nullptr;
    unsigned char *chr_tiles = nullptr, *level_palette = nullptr;
    // The pointers lead straight into the image and the view, so a test's writes are seen by the
    // next compose or render without a reload. The editor has to be started first, because the
    // pointers are taken from its image and view.
    void SetUp() override
    {
        start_editor_for_test();
        defs = rom_for_test() + level_table[0].metatile_offset;
        attrs = rom_for_test() + level_table[0].attr_offset;
        memset(defs, 0, DEFS_SIZE);
        memset(attrs, 0, ATTRS_SIZE);
        View &v = view();
        screen_tile_map = v.screen_tile_map;
        screen_pal_map = v.screen_pal_map;
        chr_tiles = v.chr_tiles;
        level_palette = v.level_palette;
    }
    // Changes the two maps only; pixels follow when render_screen or its like is called. Cells run
    // from 0 to 63 and metatiles from 0 to 255, so the casts lose nothing.
    void compose(int cell, int m)
    {
        compose_metatile(doc(), view(), static_cast<unsigned char>(cell), static_cast<unsigned char>(m));
    }
};

// One expected map entry: its position in the map, the tile number there, and the palette as an
// offset into the colours (0, 4, 8 or 12), not as a number from 0 to 3.
struct Placed {
    int index;
    int tile;
    int pal;
};

// The two tables order the quarters differently. Definition bytes go down the columns: top-left,
// bottom-left, top-right, bottom-right. Attribute bit pairs go along the rows from the low end:
// top-left, top-right, bottom-left, bottom-right. 0xE4 is 11 10 01 00, so top-right gets palette 1
// (offset 4) and bottom-left palette 2 (offset 8).
TEST_F(Metatiles, DefinitionBytesAndAttributeE4AtCell9)
{
    const unsigned char m = 0x37;
    defs[4 * m + 0] = 0x10;
    defs[4 * m + 1] = 0x11;
    defs[4 * m + 2] = 0x12;
    defs[4 * m + 3] = 0x13;
    attrs[m] = 0xE4;
    // 0xEE is neither an expected tile number nor a palette offset, so an entry that was not
    // written can be told from one that was.
    memset(screen_tile_map, 0xEE, 1024);
    memset(screen_pal_map, 0xEE, 1024);
    compose(9, m);
    // Cell 9 is column 1, row 1: top-left tile at map index 132.
    const Placed expected[] = {
        {132, 0x40, 0},  {164, 0x41, 0},  {133, 0x42, 0},  {165, 0x43, 0},    // top-left
        {196, 0x44, 8},  {228, 0x45, 8},  {197, 0x46, 8},  {229, 0x47, 8},    // bottom-left
        {134, 0x48, 4},  {166, 0x49, 4},  {135, 0x4A, 4},  {167, 0x4B, 4},    // top-right
        {198, 0x4C, 12}, {230, 0x4D, 12}, {199, 0x4E, 12}, {231, 0x4F, 12},   // bottom-right
    };
    std::vector<bool> touched(1024, false);
    for (const Placed &p : expected) {
        EXPECT_EQ(screen_tile_map[p.index], p.tile) << "index " << p.index;
        EXPECT_EQ(screen_pal_map[p.index], p.pal) << "index " << p.index;
        touched[p.index] = true;
    }
    for (int i = 0; i < 1024; i++)
        if (!touched[i]) {
            EXPECT_EQ(screen_tile_map[i], 0xEE) << "index " << i;
            EXPECT_EQ(screen_pal_map[i], 0xEE) << "index " << i;
        }
}

// A quarter byte q names the four tiles from 4 * q on, cut to 8 bits. 0x41 gives 0x104, so tiles 4
// to 7, the same as 0x01 would; 0x80 gives 0x200, so tiles 0 to 3.
TEST_F(Metatiles, QuarterByteNamesTilesModulo256)
{
    const struct {
        unsigned char q;
        int tiles[4];
    } cases[] = {{0x41, {4, 5, 6, 7}}, {0xFF, {0xFC, 0xFD, 0xFE, 0xFF}}, {0x00, {0, 1, 2, 3}}, {0x80, {0, 1, 2, 3}}};
    for (const auto &c : cases) {
        defs[4 * 2] = c.q;   // metatile 2, top-left quarter
        compose(0, 2);
        // Indices 0, 32, 1, 33 are the quarter's tiles in numbering order: down the left column,
        // then down the right one.
        EXPECT_EQ(screen_tile_map[0], c.tiles[0]) << "q " << int(c.q);
        EXPECT_EQ(screen_tile_map[32], c.tiles[1]) << "q " << int(c.q);
        EXPECT_EQ(screen_tile_map[1], c.tiles[2]) << "q " << int(c.q);
        EXPECT_EQ(screen_tile_map[33], c.tiles[3]) << "q " << int(c.q);
    }
}

TEST_F(Metatiles, EveryCellLandsAtItsColumnAndRow)
{
    Lcg g(11);
    g.fill(defs, DEFS_SIZE);
    g.fill(attrs, ATTRS_SIZE);
    for (int k = 0; k < 64; k++) {
        const unsigned m = g.next(256);
        // Reset for each cell, or the tiles of the cells composed before would count as writes
        // outside this one.
        memset(screen_tile_map, 0xEE, 1024);
        memset(screen_pal_map, 0xEE, 1024);
        compose(k, m);
        // Cells are numbered down the columns: the low three bits are the row, the next three the
        // column. Cell 10 is column 1, row 2.
        const int row = k & 7, col = k >> 3;
        int written = 0;
        for (int ty = 0; ty < 32; ty++)
            for (int tx = 0; tx < 32; tx++) {
                const int i = 32 * ty + tx;
                // The tile's place within the cell; outside 0 to 3 in either direction the tile
                // belongs to another cell and must be untouched.
                const int dy = ty - 4 * row, dx = tx - 4 * col;
                if (dy < 0 || dy > 3 || dx < 0 || dx > 3) {
                    ASSERT_EQ(screen_tile_map[i], 0xEE) << "cell " << k << " wrote outside at " << i;
                    ASSERT_EQ(screen_pal_map[i], 0xEE) << "cell " << k << " wrote outside at " << i;
                    continue;
                }
                written++;
                const int qx = dx / 2, qy = dy / 2;
                // Definition bytes are indexed column first (2 * qx + qy), while the attribute
                // shift below is row first (2 * qy + qx). For the top-right quarter, qx = 1 and qy
                // = 0 give definition byte 2 but attribute bits 2-3.
                const int q = defs[4 * m + 2 * qx + qy];
                EXPECT_EQ(screen_tile_map[i], (4 * q + 2 * (dx & 1) + (dy & 1)) & 0xFF) << "cell " << k;
                EXPECT_EQ(screen_pal_map[i], 4 * ((attrs[m] >> (2 * (2 * qy + qx))) & 3)) << "cell " << k;
            }
        // Counts the map positions that the loops assigned to this cell: its 4 x 4 tiles must all
        // lie inside the 32 x 32 map.
        EXPECT_EQ(written, 16);
    }
}

// Cell 63 is column 7, row 7, so its first tile is at 32 * 28 + 28 = 924 and its last at 1023, the
// end of the map. The display shows 240 lines only, so the bottom 16 lines of the cell can be
// checked only in the bitmap.
TEST_F(Metatiles, Cell63FillsMapRows30And31AndBitmapRows240To255)
{
    const unsigned char m = 9;
    defs[4 * m + 1] = 0x21;   // bottom-left quarter: tiles 0x84-0x87
    defs[4 * m + 3] = 0x22;   // bottom-right quarter: tiles 0x88-0x8B
    attrs[m] = 0xB0;          // bottom-left palette 3, bottom-right palette 2
    compose(63, m);
    // The top-left definition byte was cleared in SetUp, so this quarter shows tile 0.
    EXPECT_EQ(screen_tile_map[924], 0);      // top-left tile of the cell
    EXPECT_EQ(screen_tile_map[924 + 64], 0x84);
    EXPECT_EQ(screen_tile_map[924 + 96], 0x85);
    EXPECT_EQ(screen_tile_map[924 + 99], 0x8B);
    EXPECT_EQ(screen_pal_map[924 + 64], 12);
    EXPECT_EQ(screen_pal_map[924 + 99], 8);
    EXPECT_EQ(924 + 99, 32 * 31 + 31);

    Lcg g(3);
    g.fill(chr_tiles, 4096);
    clear_to_color(view().screen_bmp, 0xEE);
    render_screen(view());
    // area_matches hands the function coordinates counted from the corner of the area, so x and y
    // are already those within the metatile.
    EXPECT_TRUE(area_matches(view().screen_bmp, 224, 224, 32, 32, [&](int x, int y) {
        return metatile_pixel(defs, attrs, chr_tiles, level_palette, m, x, y);
    }));
}

TEST_F(Metatiles, RenderedCell9CoversX32To63AndY32To63)
{
    Lcg g(5);
    g.fill(defs, DEFS_SIZE);
    g.fill(attrs, ATTRS_SIZE);
    g.fill(chr_tiles, 4096);
    // A uniform background of metatile 0, over which one cell is replaced. Checking all 64 cells
    // then shows both that cell 9 changed and that its neighbours did not.
    for (int k = 0; k < 64; k++)
        compose(k, 0);
    compose(9, 200);
    render_screen(view());
    for (int cy = 0; cy < 8; cy++)
        for (int cx = 0; cx < 8; cx++) {
            const unsigned m = (cx == 1 && cy == 1) ? 200 : 0;
            EXPECT_TRUE(area_matches(view().screen_bmp, 32 * cx, 32 * cy, 32, 32, [&](int x, int y) {
                return metatile_pixel(defs, attrs, chr_tiles, level_palette, m, x, y);
            })) << "cell at column " << cx << " row " << cy;
        }
}

// ---- render_screen ----------------------------------------------------------------------------

TEST(RenderScreen, EveryPixelFollowsTheMapsAndTheBitRule)
{
    start_editor_for_test();
    View &v = view();
    Lcg g(99);
    g.fill(v.chr_tiles, 4096);
    // Colours stay below 64, so the 0xEE that the bitmap is cleared to below cannot be drawn, and
    // a pixel left out is noticed.
    for (int i = 0; i < 32; i++)
        v.level_palette[i] = static_cast<unsigned char>(g.next(64));
    for (int i = 0; i < 1024; i++) {
        v.screen_tile_map[i] = static_cast<unsigned char>(g.next(256));
        v.screen_pal_map[i] = static_cast<unsigned char>(4 * g.next(4));
    }
    clear_to_color(v.screen_bmp, 0xEE);
    render_screen(v);
    EXPECT_TRUE(area_matches(v.screen_bmp, 0, 0, 256, 256, [&](int x, int y) {
        // The tile index comes from the coordinates divided by 8, the pixel within the tile from
        // their low three bits. Pixel (100, 50) is in tile 32 * 6 + 12 = 204, at column 4, row 2.
        const int i = 32 * (y / 8) + x / 8;
        return v.level_palette[v.screen_pal_map[i] + tile_pixel(v.chr_tiles + 16 * v.screen_tile_map[i], x & 7, y & 7)];
    }));
}

// ---- render_strip -----------------------------------------------------------------------------

class Strip : public Metatiles {
protected:
    void SetUp() override
    {
        // The base SetUp must run first: it sets the pointers filled here, and it clears the
        // tables, which would wipe the random bytes if it ran later.
        Metatiles::SetUp();
        Lcg g(21);
        g.fill(defs, DEFS_SIZE);
        g.fill(attrs, ATTRS_SIZE);
        g.fill(chr_tiles, 4096);
    }
    void render() { render_strip(doc(), view()); }
    ::testing::AssertionResult strip_shows(unsigned first)
    {
        for (int j = 0; j < 4; j++) {
            auto r = area_matches(view().strip_bmp, 0, 33 * j, 32, 32, [&](int x, int y) {
                return metatile_pixel(defs, attrs, chr_tiles, level_palette, first + j, x, y);
            });
            if (!r)
                return r << " (strip metatile " << j << ")";
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(Strip, Position20ShowsMetatiles20To23AndEndsAt24)
{
    // strip_pos is the first metatile to draw on the way in and the one after the last on the way
    // out, so the next call continues with the following page.
    view().strip_pos = 20;
    render();
    EXPECT_EQ(view().strip_pos, 24);
    EXPECT_TRUE(strip_shows(20));
}

// The strip map is four tiles wide and each metatile takes 16 entries, so strip metatile 1 starts
// at 16 and the tile below is 4 further on, not 32 as in the screen map. The quarters and palettes
// are the same as for a screen cell.
TEST_F(Strip, MapsUseRowsOfFourTiles)
{
    const unsigned char m = 21;   // strip metatile 1 when the strip starts at 20
    defs[4 * m + 0] = 0x10;
    defs[4 * m + 1] = 0x11;
    defs[4 * m + 2] = 0x12;
    defs[4 * m + 3] = 0x13;
    attrs[m] = 0xE4;
    view().strip_pos = 20;
    render();
    const Placed expected[] = {
        {16, 0x40, 0},  {20, 0x41, 0},  {17, 0x42, 0},  {21, 0x43, 0},
        {24, 0x44, 8},  {28, 0x45, 8},  {25, 0x46, 8},  {29, 0x47, 8},
        {18, 0x48, 4},  {22, 0x49, 4},  {19, 0x4A, 4},  {23, 0x4B, 4},
        {26, 0x4C, 12}, {30, 0x4D, 12}, {27, 0x4E, 12}, {31, 0x4F, 12},
    };
    for (const Placed &p : expected) {
        EXPECT_EQ(view().strip_tile_map[p.index], p.tile) << "index " << p.index;
        EXPECT_EQ(view().strip_pal_map[p.index], p.pal) << "index " << p.index;
    }
}

TEST_F(Strip, SeparatorRowsKeepWhatWasThere)
{
    BITMAP *strip_bmp = view().strip_bmp;
    clear_to_color(strip_bmp, 0xEE);
    // Each separator pixel gets a value of its own (0-31, 100-131, 200-231), so a line
    // overwritten, shifted sideways or exchanged with another shows.
    for (int x = 0; x < 32; x++) {
        putpixel(strip_bmp, x, 32, x);
        putpixel(strip_bmp, x, 65, 100 + x);
        putpixel(strip_bmp, x, 98, 200 + x);
    }
    view().strip_pos = 0;
    render();
    EXPECT_TRUE(strip_shows(0));
    for (int x = 0; x < 32; x++) {
        EXPECT_EQ(getpixel(strip_bmp, x, 32), x);
        EXPECT_EQ(getpixel(strip_bmp, x, 65), 100 + x);
        EXPECT_EQ(getpixel(strip_bmp, x, 98), 200 + x);
    }
}

TEST(StripNumbers, LastPageOfLevel7ReachesMetatile255AndPosition256)
{
    start_editor_for_test();
    reload_level(7);
    View &v = view();
    // The last four metatiles, 252 to 255. The position after them needs a ninth bit, which an
    // 8-bit field would lose.
    v.strip_pos = 252;
    render_strip(doc(), v);
    EXPECT_EQ(v.strip_pos, 256);   // 16 bits: no wrap to 0
    for (int j = 0; j < 4; j++)
        EXPECT_TRUE(area_matches(v.strip_bmp, 0, 33 * j, 32, 32, [&](int x, int y) {
            // The tables are given by their place in the image rather than through level_table, so
            // a wrong table entry for this level would show as well. The attributes follow the
            // 0x400 definition bytes directly.
            return metatile_pixel(doc().rom() + 0x1C000, doc().rom() + 0x1C400, v.chr_tiles, v.level_palette, 252 + j, x, y);
        })) << "strip metatile " << j;
}

// ---- Main display -----------------------------------------------------------------------------

// The 18 frame colours of the cursor, in the order the redraws give them from a cleared counter.
const int cursor_colours[18] = {2, 4, 8, 10, 12, 16, 18, 20, 24, 26, 28, 32, 50, 52, 56, 58, 60, 0};

class MainDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_editor_for_test();
        // Emptied before the reload below, so that the level is loaded from the changed image.
        empty_object_lists(0);
        // The start-up order again, with the lists emptied: a cleared counter, frames, level 0.
        view().cursor_blink = 0;
        // 13 is the background that expected_display assumes wherever nothing is drawn. The
        // counter is cleared first because the load draws the display once, which moves the cursor
        // to its first colour, 2.
        clear_to_color(screen, 13);
        draw_frames(doc(), view());
        reload_level(0);
    }
    // True on the one-pixel edge of the 32 x 32 square at (x0, y0); both x0 + 31 and y0 + 31
    // belong to it.
    static bool on_outline(int x, int y, int x0, int y0)
    {
        return x >= x0 && x <= x0 + 31 && y >= y0 && y <= y0 + 31 &&
               (x == x0 || x == x0 + 31 || y == y0 || y == y0 + 31);
    }
    // The whole 320x240 display as this layout describes it, the cursor at (cx, cy) in `colour`.
    std::vector<int> expected_display(int cx, int cy, int colour, const char *level, const char *scr)
    {
        // Built in layers, later ones over earlier ones: background, screen view with cursor,
        // frames, strip, preview, texts. The bitmaps are read when this is called, so call it
        // after the redraw under test.
        std::vector<int> d(320 * 240, 13);
        auto set = [&](int x, int y, int c) { d[320 * y + x] = c; };
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 256; x++)
                set(x, y, on_outline(x, y, cx, cy) ? colour : getpixel(view().screen_bmp, x, y));
        for (int x = 285; x <= 318; x++) {
            set(x, 0, 48);
            set(x, 132, 48);
            set(x, 139, 16);
            set(x, 172, 16);
        }
        for (int y = 0; y <= 132; y++) {
            set(285, y, 48);
            set(318, y, 48);
        }
        for (int y = 139; y <= 172; y++) {
            set(285, y, 16);
            set(318, y, 16);
        }
        for (int y = 0; y < 131; y++)
            for (int x = 0; x < 32; x++)
                set(286 + x, 1 + y, getpixel(view().strip_bmp, x, y));
        // Takes the top 32 lines of the strip, its first metatile, so this expectation fits only
        // while that one is the chosen metatile, as after a level load.
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++)
                set(286 + x, 140 + y, getpixel(view().strip_bmp, x, y));
        Text lt(level, 38, 13), st(scr, 42, 13);
        // One width serves for both texts, so they must be equally long.
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < lt.width(); x++) {
                set(258 + x, 8 + y, lt.at(x, y));
                set(258 + x, 18 + y, st.at(x, y));
            }
        return d;
    }
    ::testing::AssertionResult screen_is(const std::vector<int> &d)
    {
        return area_matches(screen, 0, 0, 320, 240, [&](int x, int y) { return d[320 * y + x]; });
    }
};

TEST_F(MainDisplay, LayoutAfterTheFirstLoad)
{
    EXPECT_TRUE(screen_is(expected_display(0, 0, 2, "$00", "$00")));
    // The separators are part of the strip bitmap and so of the strip on view.
    for (int x = 286; x <= 317; x++) {
        EXPECT_EQ(screen_pixel(x, 33), 48);
        EXPECT_EQ(screen_pixel(x, 66), 48);
        EXPECT_EQ(screen_pixel(x, 99), 48);
    }
}

TEST_F(MainDisplay, ScreenViewShowsRows0To239OfTheScreenBitmap)
{
    // Neighbouring pixels differ by 1 across and by 3 down (modulo 64), so a copy shifted by a
    // column or a line does not match.
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            putpixel(view().screen_bmp, x, y, (x + 3 * y) & 0x3F);
    // The second display since the counter was cleared, hence cursor colour 4.
    redraw_display(view());
    EXPECT_TRUE(screen_is(expected_display(0, 0, 4, "$00", "$00")));
}

TEST_F(MainDisplay, LevelAndScreenNumbersInHex)
{
    const struct {
        int level, screen;
        const char *level_text, *screen_text;
    } cases[] = {{10, 3, "$0a", "$03"}, {13, 10, "$0d", "$0a"}, {0, 0, "$00", "$00"}, {12, 18, "$0c", "$12"}};
    for (const auto &c : cases) {
        reload_level(c.level);
        // Set after the reload and before the redraw, which takes the number to print from here.
        view().cur_screen = static_cast<unsigned char>(c.screen);
        redraw_display(view());
        Text lt(c.level_text, 38, 13), st(c.screen_text, 42, 13);
        EXPECT_TRUE(area_matches(screen, 258, 8, 24, 8, [&](int x, int y) { return lt.at(x, y); })) << c.level_text;
        EXPECT_TRUE(area_matches(screen, 258, 18, 24, 8, [&](int x, int y) { return st.at(x, y); })) << c.screen_text;
    }
}

// The colour is the low six bits of an 8-bit counter, so the 18 colours come round while the
// counter goes from 0 to 0x40, again up to 0x80, and, as bit 7 then sets bit 6 too, from 0xC2 to
// 0. That makes 3 x 18 = 54 redraws for a full cycle, and the loop covers two.
TEST_F(MainDisplay, CursorColoursRunThroughTheEighteenColoursThreeTimesPerCycle)
{
    // The first display after start-up is colour 2; counting it as the first, the nineteenth
    // redraw (n = 18) is colour 2 again.
    EXPECT_EQ(screen_pixel(0, 0), 2);
    for (int n = 1; n <= 2 * 54; n++) {
        redraw_display(view());
        const int want = cursor_colours[n % 18];
        ASSERT_EQ(screen_pixel(0, 0), want) << "redraw " << n;
        ASSERT_EQ(screen_pixel(31, 31), want) << "redraw " << n;
        ASSERT_EQ(screen_pixel(31, 0), want) << "redraw " << n;
        ASSERT_EQ(screen_pixel(0, 31), want) << "redraw " << n;
    }
}

TEST_F(MainDisplay, CursorCounterFromAnyStartJoinsTheSameCycle)
{
    for (int start = 0; start < 256; start++) {
        View &v = view();
        v.cursor_blink = static_cast<unsigned char>(start);
        // Enough steps to bring a start value outside the cycle onto it: 5, for example, goes to 8
        // and continues with 10 and 12.
        for (int n = 0; n < 54; n++)
            draw_view(v);
        // Finds where in the colour sequence the counter now stands, as the position depends on
        // the start value; the next 18 steps must follow from there.
        int k = -1;
        for (int i = 0; i < 18; i++)
            if (cursor_colours[i] == (v.cursor_blink & 63))
                k = i;
        ASSERT_GE(k, 0) << "start " << start;
        for (int n = 1; n <= 18; n++) {
            draw_view(v);
            ASSERT_EQ(v.cursor_blink & 63, cursor_colours[(k + n) % 18]) << "start " << start;
            ASSERT_EQ(screen_pixel(0, 0), cursor_colours[(k + n) % 18]) << "start " << start;
        }
    }
}

TEST_F(MainDisplay, CursorFrameSitsOnItsCellAndRow7IsClippedAtTheBottom)
{
    const int cells[] = {0, 7, 9, 0x38, 0x2D, 63, 0x3B};
    View &v = view();
    for (int cell : cells) {
        v.cursor_cell = static_cast<unsigned char>(cell);
        const unsigned char before = v.cursor_blink;
        redraw_display(v);
        const int colour = v.cursor_blink & 63;
        // The counter's step, traced for 12: 12 & 0xA5 is 4, halved 2, with the low bit flipped 3;
        // 12 | 3 is 15, plus 1 is 16. The cast gives the wrap from 256 to 0.
        EXPECT_EQ(v.cursor_blink, static_cast<unsigned char>((before | (((before & 0xA5) >> 1) ^ 1)) + 1));
        // Cell 0x2D is 45: column 5, row 5, so the frame starts at (160, 160). Comparing the full
        // view also shows that the frame of the cell before is gone.
        const int x0 = 32 * (cell >> 3), y0 = 32 * (cell & 7);
        EXPECT_TRUE(area_matches(screen, 0, 0, 256, 240, [&](int x, int y) {
            return on_outline(x, y, x0, y0) ? colour : getpixel(v.screen_bmp, x, y);
        })) << "cell " << cell;
    }
    // Row 7: the frame spans y 224-255; its sides reach the last line and no bottom edge shows.
    v.cursor_cell = 7;
    redraw_display(v);
    const int colour = v.cursor_blink & 63;
    for (int y = 224; y < 240; y++) {
        EXPECT_EQ(screen_pixel(0, y), colour);
        EXPECT_EQ(screen_pixel(31, y), colour);
    }
    for (int x = 1; x < 31; x++) {
        EXPECT_EQ(screen_pixel(x, 224), colour);
        EXPECT_EQ(screen_pixel(x, 239), getpixel(v.screen_bmp, x, 239));
    }
}

TEST_F(MainDisplay, NewNumberOverwritesTheOldOneAndOnlyTheViewIsRedrawn)
{
    // Start with numbers that differ from the later ones in their digits, so that remains of the
    // old text would show.
    reload_level(13);
    view().cur_screen = 0x1F;
    redraw_display(view());
    // A mark on the strip frame stays: neither the load nor the redraw draws the frames.
    putpixel(screen, 285, 50, 0x27);
    reload_level(10);
    view().cur_screen = 3;
    redraw_display(view());
    Text lt("$0a", 38, 13), st("$03", 42, 13);
    EXPECT_TRUE(area_matches(screen, 258, 8, 24, 8, [&](int x, int y) { return lt.at(x, y); }));
    EXPECT_TRUE(area_matches(screen, 258, 18, 24, 8, [&](int x, int y) { return st.at(x, y); }));
    EXPECT_EQ(screen_pixel(285, 50), 0x27);
    // The level load itself put the strip's first metatile into the preview.
    EXPECT_TRUE(area_matches(screen, 286, 140, 32, 32, [&](int x, int y) { return getpixel(view().strip_bmp, x, y); }));
}

// The preview box shows metatile m as the test decoder draws it from the level's tables.
::testing::AssertionResult preview_shows(unsigned m)
{
    const View &v = view();
    // Looks the tables up through the view's current level, so it can be used after any reload; m
    // is a metatile number, not a strip slot.
    const LevelInfo &level = level_table[v.cur_level];
    return area_matches(screen, 286, 140, 32, 32, [&](int x, int y) {
        return metatile_pixel(doc().rom() + level.metatile_offset, doc().rom() + level.attr_offset, v.chr_tiles,
                              v.level_palette, m, x, y);
    });
}

// Before the first level load there is no metatile to show: the preview box keeps what it held,
// also when draw_frames draws the frames around it.
TEST(Preview, NothingIsDrawnBeforeTheFirstLevelLoad)
{
    // The second argument starts the editor without loading a level, which the assertion below
    // confirms.
    start_editor_for_test(0, false);
    ASSERT_FALSE(view().level_loaded);
    clear_to_color(screen, 0x21);
    draw_metatile_preview(doc(), view());
    EXPECT_TRUE(area_matches(screen, 286, 140, 32, 32, [](int, int) { return 0x21; }));
    draw_frames(doc(), view());
    EXPECT_TRUE(area_matches(screen, 286, 140, 32, 32, [](int, int) { return 0x21; }));
    // Both frame colours are on screen, so draw_frames did draw and the untouched box is not the
    // result of a call that did nothing.
    EXPECT_EQ(screen_pixel(285, 139), 16);
    EXPECT_EQ(screen_pixel(285, 0), 48);

    reload_level(0);
    ASSERT_TRUE(view().level_loaded);
    // The load has drawn a preview already; clearing it makes sure that the next call draws what
    // is compared.
    clear_to_color(screen, 0x21);
    view().cur_metatile = 3;
    draw_metatile_preview(doc(), view());
    EXPECT_TRUE(preview_shows(3));
}

TEST_F(MainDisplay, DrawFramesPutsSeparatorsAndShowsTheMetatileALeftClickPlaces)
{
    View &v = view();
    BITMAP *strip_bmp = v.strip_bmp;
    // Strip slots on view hold strip_start to strip_start + 3, so a preview copied from the strip
    // bitmap could not show this one.
    v.cur_metatile = static_cast<unsigned char>(v.strip_start + 5);   // not in the strip's first slot
    clear_to_color(strip_bmp, 0x21);
    // Column 5 holds its line number, so the rows next to a separator would show a shift as well
    // as an overwrite.
    for (int y = 0; y < 131; y++)
        putpixel(strip_bmp, 5, y, y & 0x3F);
    clear_to_color(screen, 13);
    draw_frames(doc(), v);
    for (int x = 0; x < 32; x++) {
        EXPECT_EQ(getpixel(strip_bmp, x, 32), 48);
        EXPECT_EQ(getpixel(strip_bmp, x, 65), 48);
        EXPECT_EQ(getpixel(strip_bmp, x, 98), 48);
        EXPECT_EQ(getpixel(strip_bmp, x, 31), x == 5 ? 31 : 0x21);   // the rows beside them are left
        EXPECT_EQ(getpixel(strip_bmp, x, 33), x == 5 ? 33 : 0x21);
    }
    EXPECT_TRUE(preview_shows(v.cur_metatile));
    // The strip itself reaches the screen only with the next redraw.
    EXPECT_EQ(screen_pixel(290, 50), 13);
    redraw_display(v);
    EXPECT_TRUE(area_matches(screen, 286, 1, 32, 131, [&](int x, int y) { return getpixel(strip_bmp, x, y); }));
    EXPECT_EQ(screen_pixel(290, 33), 48);
}

// Returning from the picture (F10) or the layout map (F12), the preview shows the metatile that
// a left click places, however it was chosen: from a paged strip or from the screen.
TEST_F(MainDisplay, PreviewShowsTheChosenMetatileAfterThePictureAndTheLayoutMap)
{
    const struct {
        int key;
        bool from_screen;
    } cases[] = {{KEY_F10, false}, {KEY_F12, false}, {KEY_F10, true}, {KEY_F12, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key == KEY_F10 ? "F10" : "F12");
        SCOPED_TRACE(c.from_screen ? "picked from the screen" : "picked from the strip");
        // Starts the editor afresh for each case, so that the page and the choice made in one do
        // not carry over to the next.
        SetUp();
        press(KEY_TAB);
        script_click(300, 70, 2);   // strip slot 2 of the second page
        run_main_loop();
        if (c.from_screen) {
            // Column 200 / 32 = 6 and row 150 / 32 = 4 give cell 52, whose metatile is read below
            // from the same place in the layout.
            script_click(200, 150, 2);   // cell 6 * 8 + 4
            script_nothing();
            run_main_loop();
        }
        const unsigned m = c.from_screen ? doc().byte(level_table[0].layout_offset + 52) : view().strip_start + 6u;
        ASSERT_EQ(view().cur_metatile, m);
        // If the chosen metatile were the strip's first, a preview wrongly set back to that one
        // would pass unnoticed.
        ASSERT_NE(m, view().strip_start) << "the case must choose another metatile than the strip's first";
        script_key_down(c.key);
        script_key_up(c.key);
        script_key(KEY_ENTER);
        script_nothing(2);
        run_main_loop();
        EXPECT_TRUE(preview_shows(m));
    }
}

} // namespace
