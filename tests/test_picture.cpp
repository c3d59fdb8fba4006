// The full-screen picture and its attribute editor: the picture's pixels against a per-bit decoder
// written here, the stored palette drawn without fix-ups, the screen cleared to 250, the selection
// frame, the editor's selection by arrows and right clicks with their bounds, the quarter steps of
// the selected area, F5 and F9, and the black picture that F11 shows before any rendering.
#include "tests/checks.h"
#include "tests/harness.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/picture_editor.h"
#include "editors/palette_editor.h"
#include "objects/objects.h"
#include "render/render.h"

namespace {

// The picture's data, at the offsets the game keeps it.
constexpr int NAMES = 0x2EE00;
constexpr int ATTRS = 0x2F1C0;
constexpr int PALETTE = 0x34499;
constexpr int TILES = 0x20800;

// The colour of picture pixel (x, y), read bit by bit from the image: the tile's two planes, the
// area's attribute byte and quarter, the palette as stored.
int expected_picture_pixel(int x, int y)
{
    const unsigned char *rom = doc().rom();
    const int tile = rom[NAMES + 32 * (y / 8) + x / 8];
    const unsigned char *t = rom + TILES + 16 * tile;
    const int value = tile_pixel(t, x % 8, y % 8);
    const int a = rom[ATTRS + 8 * (y / 32) + x / 32];
    const int quarter = (x % 32) / 16 + 2 * ((y % 32) / 16);
    const int pal = (a >> (2 * quarter)) & 3;
    return rom[PALETTE + 4 * pal + value];
}

bool on_frame(int x, int y, int s)
{
    const int x0 = 32 * (s % 8), y0 = 32 * (s / 8);
    const bool in_x = x >= x0 && x <= x0 + 31, in_y = y >= y0 && y <= y0 + 31;
    return (in_x && (y == y0 || y == y0 + 31)) || (in_y && (x == x0 || x == x0 + 31));
}

// The screen's picture area: the decoded picture (or black, when `black`), with area s framed in
// colour 48 when s >= 0.
void expect_picture_on_screen(int s, bool black)
{
    int wrong = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++) {
            int want = black ? 13 : expected_picture_pixel(x, y);
            if (s >= 0 && on_frame(x, y, s))
                want = 48;
            if (screen_pixel(x, y) != want && wrong++ < 5)
                ADD_FAILURE() << "screen (" << x << ", " << y << ") is " << screen_pixel(x, y)
                              << ", expected " << want << (s >= 0 ? " with area " : "") << s;
        }
    EXPECT_EQ(wrong, 0);
}

void expect_right_columns(int colour)
{
    int wrong = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 256; x < 320; x++)
            wrong += screen_pixel(x, y) != colour;
    EXPECT_EQ(wrong, 0) << "pixels right of the picture not in colour " << colour;
}

// A right click in the middle of area s, which selects it.
void script_select(int s)
{
    script_click(32 * (s % 8) + 12, 32 * (s / 8) + 12, 2);
}

// Opens the picture editor over the main display as F11 does (F10 renders the picture first),
// plays the script queued so far in it, and closes it with Enter.
void run_picture_editor()
{
    push_mode(session(), picture_mode);
    script_key(KEY_ENTER);
    run_main_loop();
    EXPECT_EQ(session().mode_count, 1) << "Enter closes the editor";
    EXPECT_FALSE(holding());
}

class Picture : public FreshEditor {};

// ---- Rendering ------------------------------------------------------------------------------

TEST_F(Picture, RenderMatchesAPerBitDecoderOfTheImage)
{
    for (unsigned seed : {0u, 3u, 11u}) {
        SCOPED_TRACE(seed);
        start_editor_for_test(seed);
        // The level's tiles and working palette play no part.
        memset(view().chr_tiles, 0x5A, 4096);
        memset(view().level_palette, 0x21, 32);
        render_picture(doc(), view());
        int wrong = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 256; x++)
                wrong += bitmap_pixel(view().picture_bmp, x, y) != expected_picture_pixel(x, y);
        EXPECT_EQ(wrong, 0);
        expect_picture_on_screen(-1, false);
        expect_right_columns(250);
    }
}

TEST_F(Picture, QuarterPalettesFromTheAttributeByteWithTheStoredPaletteNotFixedUp)
{
    // Area 9 (row 1, column 1) all of one blank tile, attribute 0xE4: its quarters draw pixel value 0
    // of palettes 0, 1, 2 and 3, that is palette bytes 0, 4, 8 and 12 as stored.
    const int blank = 0xFF;
    memset(rom_for_test() + TILES + 16 * blank, 0, 16);
    for (int r = 4; r < 8; r++)
        for (int c = 4; c < 8; c++)
            rom_for_test()[NAMES + 32 * r + c] = blank;
    rom_for_test()[ATTRS + 9] = 0xE4;
    const unsigned char colours[4] = {0x11, 0x22, 0x33, 0x0A};
    for (int n = 0; n < 4; n++)
        rom_for_test()[PALETTE + 4 * n] = colours[n];
    render_picture(doc(), view());
    struct Quarter {
        int x, y, colour;
    };
    const Quarter quarters[] = {{32, 32, 0x11}, {48, 32, 0x22}, {32, 48, 0x33}, {48, 48, 0x0A}};
    for (const Quarter &q : quarters)
        for (int dy = 0; dy < 16; dy++)
            for (int dx = 0; dx < 16; dx++)
                ASSERT_EQ(bitmap_pixel(view().picture_bmp, q.x + dx, q.y + dy), q.colour)
                    << "(" << q.x + dx << ", " << q.y + dy << ")";
}

TEST_F(Picture, RenderShowsOnlyThe240RowsOfThePicture)
{
    // The bitmap is 240 rows high; the attribute row 7 bottom quarters colour no visible tile, so
    // changing them changes nothing.
    render_picture(doc(), view());
    std::vector<int> before;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++)
            before.push_back(bitmap_pixel(view().picture_bmp, x, y));
    for (int a = 56; a < 64; a++)
        rom_for_test()[ATTRS + a] ^= 0xF0;
    render_picture(doc(), view());
    int changed = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++)
            changed += bitmap_pixel(view().picture_bmp, x, y) != before[static_cast<size_t>(256 * y + x)];
    EXPECT_EQ(changed, 0);
}

TEST_F(Picture, ShowPictureFramesTheAreaInColour48)
{
    render_picture(doc(), view());
    for (int s : {0, 9, 7, 56, 63}) {
        SCOPED_TRACE(s);
        clear_to_color(screen, 13);
        show_picture(view(), static_cast<unsigned char>(s));
        // Area 63's bottom edge lies below the screen: only its top and sides show.
        expect_picture_on_screen(s, false);
        expect_right_columns(13);
    }
}

// ---- The picture attribute editor -----------------------------------------------------------

TEST_F(Picture, F11BeforeAnyRenderingShowsABlackPictureWithArea0Framed)
{
    std::vector<int> right;
    for (int y = 0; y < 240; y++)
        for (int x = 256; x < 320; x++)
            right.push_back(screen_pixel(x, y));
    const auto before = image_copy();
    run_picture_editor();
    expect_picture_on_screen(0, true);
    // The rest of the screen, the main display's frames and strip, is not cleared.
    int changed = 0;
    size_t i = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 256; x < 320; x++)
            changed += screen_pixel(x, y) != right[i++];
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(screen_pixel(285, 0), 48);   // the strip frame is still there
    expect_image(before);
}

TEST_F(Picture, EveryEntryAfterRenderingFramesArea0OverThePicture)
{
    render_picture(doc(), view());
    run_picture_editor();
    expect_picture_on_screen(0, false);
    // The area selected when the editor last closed is not kept.
    script_select(20);
    run_picture_editor();
    expect_picture_on_screen(20, false);
    run_picture_editor();
    expect_picture_on_screen(0, false);
}

TEST_F(Picture, ArrowKeysMoveTheSelectionWithinItsBounds)
{
    struct Case {
        int start, key, expected;
    };
    const Case cases[] = {
        {0, KEY_LEFT, 0},   {0, KEY_UP, 0},     {5, KEY_UP, 5},      {63, KEY_RIGHT, 63},
        {60, KEY_DOWN, 60}, {7, KEY_RIGHT, 8},  {8, KEY_LEFT, 7},    {55, KEY_DOWN, 63},
        {9, KEY_UP, 1},     {9, KEY_DOWN, 17},  {62, KEY_RIGHT, 63}, {56, KEY_DOWN, 56},
        {8, KEY_UP, 0},     {1, KEY_LEFT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "area " << c.start << ", key " << c.key);
        start_editor_for_test();
        script_select(c.start);
        script_key(c.key);
        run_picture_editor();
        expect_picture_on_screen(c.expected, true);
    }
}

TEST_F(Picture, AHeldArrowStepsOnce)
{
    script_key_down(KEY_DOWN);
    script_nothing(4);
    script_key_up(KEY_DOWN);
    run_picture_editor();
    expect_picture_on_screen(8, true);
}

TEST_F(Picture, RightClickSelectsTheAreaUnderThePointerUpToX255)
{
    struct Case {
        int x, y, expected;
    };
    const Case cases[] = {{255, 239, 63}, {0, 0, 0}, {32, 31, 1}, {31, 32, 8}, {100, 200, 51},
                          {256, 10, 5},   {319, 239, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        start_editor_for_test();
        const auto before = image_copy();
        script_select(5);
        script_click(c.x, c.y, 2);
        run_picture_editor();
        expect_picture_on_screen(c.expected, true);
        expect_image(before);
    }
}

TEST_F(Picture, LeftClicksStepTheQuarterUnderThePointerInTheSelectedArea)
{
    // Area 10: row 1, column 2, its square x 64-95, y 32-63.
    struct Case {
        int dx, dy, quarter;
    };
    const Case cases[] = {{0, 0, 0}, {16, 0, 1}, {15, 15, 0}, {0, 16, 2}, {31, 31, 3}, {16, 15, 1}};
    for (const Case &c : cases)
        for (int clicks = 1; clicks <= 4; clicks++) {
            SCOPED_TRACE(testing::Message() << "offset (" << c.dx << ", " << c.dy << "), " << clicks
                                            << " clicks");
            start_editor_for_test();
            rom_for_test()[ATTRS + 10] = 0x9C;
            const auto before = image_copy();
            script_select(10);
            for (int i = 0; i < clicks; i++)
                script_click(64 + c.dx, 32 + c.dy, 1);
            run_picture_editor();
            const int shift = 2 * c.quarter;
            const int n = (((0x9C >> shift) & 3) + clicks) & 3;
            const int want = (0x9C & ~(3 << shift)) | (n << shift);
            expect_image(before, ATTRS + 10, want);
            // Each step renders the picture again.
            expect_picture_on_screen(10, false);
            expect_right_columns(250);
        }
}

TEST_F(Picture, ALeftClickOutsideTheSelectedAreaChangesNothing)
{
    const auto before = image_copy();
    script_click(40, 10, 1);    // area 1, while area 0 is selected
    script_click(32, 0, 1);     // just right of area 0
    script_click(0, 32, 1);     // just below it
    run_picture_editor();
    expect_image(before);
    expect_picture_on_screen(0, true);   // not rendered
}

TEST_F(Picture, BothButtonsActAsTheLeftButton)
{
    rom_for_test()[ATTRS + 0] = 0x00;
    const auto before = image_copy();
    script_click(20, 5, 3);    // top-right quarter of the selected area 0
    script_click(200, 5, 3);   // area 6: not selected, and not a right click either
    run_picture_editor();
    expect_image(before, ATTRS + 0, 0x04);
    expect_picture_on_screen(0, false);
}

TEST_F(Picture, F11ThenALeftClickRendersThePictureForTheFirstTime)
{
    rom_for_test()[ATTRS + 0] = 0x3F;
    const auto before = image_copy();
    script_click(5, 20, 1);   // bottom-left quarter: bits 4-5 go from 3 to 0
    run_picture_editor();
    expect_image(before, ATTRS + 0, 0x0F);
    expect_picture_on_screen(0, false);
    expect_right_columns(250);
}

// A folder of its own for the save, so that the test never writes the working folder.
class PictureSave : public Picture {
protected:
    void SetUp() override
    {
        Picture::SetUp();
        ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
        snprintf(dir, sizeof dir, "/tmp/brimox_picture_XXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_EQ(chdir(dir), 0);
    }
    void TearDown() override
    {
        unlink(ROM_FILE_NAME);
        EXPECT_EQ(chdir(old_dir), 0);
        rmdir(dir);
    }
    char old_dir[4096] = {};
    char dir[64] = {};
};

TEST_F(PictureSave, F5SavesTheMessageWaitsForEnterAndThePictureIsShownWithoutFrame)
{
    push_mode(session(), picture_mode);
    script_select(12);
    script_key(KEY_F5);
    run_main_loop();
    EXPECT_TRUE(saved_file_equals_memory());
    EXPECT_FALSE(doc().differs_from_file());
    // The message over the picture waits for Enter.
    expect_text("Changes saved, hit ENTER.", 28, 120, 15, 48);
    ASSERT_NE(top_mode(session()).mode, &picture_mode);

    // Enter closes it and puts back what was under it: the picture with area 12 framed, until
    // Enter is up again.
    script_key_down(KEY_ENTER);
    run_main_loop();
    EXPECT_EQ(top_mode(session()).mode, &picture_mode);
    EXPECT_TRUE(holding());
    expect_picture_on_screen(12, true);
    // Then the picture alone, without the frame, and the editor goes on.
    script_key_up(KEY_ENTER);
    run_main_loop();
    EXPECT_FALSE(holding());
    expect_picture_on_screen(-1, true);
    EXPECT_EQ(top_mode(session()).mode, &picture_mode);

    // The next move frames the area again; Enter ends the editor.
    script_key(KEY_RIGHT);
    run_main_loop();
    expect_picture_on_screen(13, true);
    press(KEY_ENTER);
    EXPECT_EQ(session().mode_count, 1);
}

TEST_F(Picture, F9OpensThePaletteEditorOnThePicturePaletteThenRendersAndFrames)
{
    rom_for_test()[PALETTE + 5] = 0x21;
    const auto before = image_copy();
    push_mode(session(), picture_mode);
    script_select(3);
    script_key(KEY_F9);
    run_main_loop();
    ASSERT_EQ(top_mode(session()).mode, &palette_mode);
    EXPECT_EQ(top_mode(session()).arg.i, 0);   // on the picture's palette
    script_click(63, 79, 2);        // pick colour 0x0F from the grid
    script_click(85, 100, 1);       // assign it to position 5
    script_key_down(KEY_ENTER);     // ends the palette editor
    run_main_loop();
    expect_image(before, PALETTE + 5, 0x0F);
    EXPECT_EQ(top_mode(session()).mode, &picture_mode);
    expect_picture_on_screen(3, false);
    expect_right_columns(250);
    // The picture editor goes on once Enter is up.
    EXPECT_TRUE(holding());
    script_key_up(KEY_ENTER);
    script_key(KEY_DOWN);
    run_main_loop();
    expect_picture_on_screen(11, false);
    press(KEY_ENTER);
    EXPECT_EQ(session().mode_count, 1);
}

// ---- From the main loop ---------------------------------------------------------------------

TEST_F(Picture, F10InTheMainLoopRendersEditsAndRestoresTheMainDisplay)
{
    move_objects_off_screen_0();   // no markers over the view
    press(KEY_F10);
    ASSERT_EQ(top_mode(session()).mode, &picture_mode);
    // The picture was rendered on the way in.
    int wrong = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++)
            wrong += bitmap_pixel(view().picture_bmp, x, y) != expected_picture_pixel(x, y);
    EXPECT_EQ(wrong, 0);
    expect_picture_on_screen(0, false);
    expect_right_columns(250);

    press(KEY_ENTER);
    EXPECT_EQ(session().mode_count, 1);
    EXPECT_TRUE(screen_view_shown(40, 40, 216, 200));
    EXPECT_EQ(screen_pixel(285, 0), 48);     // strip frame
    EXPECT_EQ(screen_pixel(285, 139), 16);   // preview frame
}

TEST_F(Picture, F11InTheMainLoopShowsThePictureAsLastRenderedThenTheMainDisplay)
{
    move_objects_off_screen_0();   // no markers over the view
    press(KEY_F11);
    ASSERT_EQ(top_mode(session()).mode, &picture_mode);
    press(KEY_RIGHT);
    expect_picture_on_screen(1, true);
    press(KEY_ENTER);
    EXPECT_EQ(session().mode_count, 1);
    // Nothing of the picture is left: the main display is drawn again from the image.
    EXPECT_TRUE(screen_view_shown(40, 40, 216, 200));
    EXPECT_EQ(screen_pixel(285, 0), 48);   // the strip's frame
}

} // namespace
