// brimox export: the screen pictures against the editor's own rendering of each screen reached
// another way (show_edit_place puts a level straight on a screen, without Page Up's walk), the map
// against the screen pictures cell by cell, maps that overflow the grid, the markers, the command
// line and the failures that must leave no partial file. PNG files are read back with libpng.
#include <dirent.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/export.h"
#include "editors/editors.h"
#include "render/render.h"
#include "rom/level.h"
#include "tests/checks.h"
#include "tests/temp_tree.h"

namespace {

struct Png {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;   // palette indices, row by row
    std::vector<png_color> palette;
    int pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Reads an 8-bit palette PNG; fails the test on anything else.
::testing::AssertionResult read_png(const std::string &path, Png *out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return ::testing::AssertionFailure() << "cannot open " << path;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return ::testing::AssertionFailure() << "libpng cannot read " << path;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    const int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    png_colorp palette = nullptr;
    int colours = 0;
    png_get_PLTE(png, info, &palette, &colours);
    out->palette.assign(palette, palette + colours);
    out->pixels.assign(static_cast<size_t>(out->width) * out->height, 0);
    if (type == PNG_COLOR_TYPE_PALETTE && depth == 8) {
        for (int y = 0; y < out->height; y++)
            png_read_row(png, out->pixels.data() + static_cast<size_t>(y) * out->width, nullptr);
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    if (type != PNG_COLOR_TYPE_PALETTE || depth != 8)
        return ::testing::AssertionFailure() << path << ": colour type " << type << ", depth " << depth;
    for (unsigned char p : out->pixels)
        if (p >= colours)
            return ::testing::AssertionFailure() << path << ": pixel " << int(p) << " past the palette";
    return ::testing::AssertionSuccess();
}

// Every palette entry is the display palette's colour, widened from 6 bits as Allegro does.
void expect_nes_palette(const Png &p)
{
    ASSERT_FALSE(p.palette.empty());
    for (size_t i = 0; i < p.palette.size(); i++) {
        const RGB &c = nes_palette[i];
        EXPECT_EQ(p.palette[i].red, (c.r << 2) | (c.r >> 4)) << "entry " << i;
        EXPECT_EQ(p.palette[i].green, (c.g << 2) | (c.g >> 4)) << "entry " << i;
        EXPECT_EQ(p.palette[i].blue, (c.b << 2) | (c.b >> 4)) << "entry " << i;
    }
}

// The screens Page Up reaches on a level, in order: all of them, except level 12's 2-15.
std::vector<int> reached_screens(int level)
{
    std::vector<int> screens;
    const int count = static_cast<unsigned char>(level_table[level].screen_count);
    for (int s = 0; s < (count > 0 ? count : 1); s++)
        if (level != 12 || s < 2 || s > 15)
            screens.push_back(s);
    return screens;
}

std::string screen_name(int level, int screen)
{
    char name[64];
    snprintf(name, sizeof name, "level-%02d-screen-%02d.png", level, screen);
    return name;
}

std::string map_name(int level)
{
    char name[64];
    snprintf(name, sizeof name, "level-%02d-map.png", level);
    return name;
}

// The w x h block at (x0, y0) of a picture against all 256 rows of screen_bmp.
void expect_block_is_screen(const Png &p, int x0, int y0, const std::string &what)
{
    int wrong = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            if (p.pixel(x0 + x, y0 + y) != view().screen_bmp->line[y][x] && ++wrong <= 3)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << p.pixel(x0 + x, y0 + y)
                              << ", the editor renders " << int(view().screen_bmp->line[y][x]);
    EXPECT_EQ(wrong, 0) << what;
}

std::vector<unsigned char> screen_bitmap()
{
    std::vector<unsigned char> pixels;
    for (int y = 0; y < 256; y++)
        pixels.insert(pixels.end(), view().screen_bmp->line[y], view().screen_bmp->line[y] + 256);
    return pixels;
}

void expect_block_black(const Png &p, int x0, int y0, const std::string &what)
{
    int wrong = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            wrong += p.pixel(x0 + x, y0 + y) != 13;
    EXPECT_EQ(wrong, 0) << what << " is not all black";
}

// A fresh editor, the image in memory also written to a file, and an empty output folder.
class Export : public FreshEditor {
protected:
    char dir_[64] = "/tmp/brimox-export-test-XXXXXX";
    std::string image_, out_;
    char cwd_[4096] = "";

    void SetUp() override
    {
        FreshEditor::SetUp();
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        ASSERT_NE(mkdtemp(dir_), nullptr);
        image_ = std::string(dir_) + "/image.nes";
        out_ = std::string(dir_) + "/out";
        write_image();
    }
    void TearDown() override
    {
        if (chdir(cwd_) != 0)   // a test that changed folders and failed halfway
            ADD_FAILURE() << "cannot go back to " << cwd_;
        const std::string command = std::string("rm -rf '") + dir_ + "'";
        if (system(command.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir_;
    }
    void write_image()
    {
        FILE *f = fopen(image_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(doc().image(), 1, ROM_FILE_SIZE, f), static_cast<size_t>(ROM_FILE_SIZE));
        ASSERT_EQ(fclose(f), 0);
    }
    int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "export");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return export_command(static_cast<int>(args.size()), argv.data());
    }
    std::string out(const std::string &name) const { return out_ + "/" + name; }
};

// The command has a session of its own: the editor's session stays where it was, its image and
// its screen as they were.
TEST_F(Export, EveryScreenPictureIsTheScreenTheEditorShowsThere)
{
    reload_level(5);
    press(KEY_PGUP);
    const std::vector<unsigned char> image = image_copy();
    const std::vector<unsigned char> shown = screen_bitmap();
    ASSERT_EQ(run({image_, out_}), 0);
    EXPECT_EQ(view().cur_level, 5);
    EXPECT_EQ(view().cur_screen, 1);
    EXPECT_EQ(image_copy(), image);
    EXPECT_EQ(screen_bitmap(), shown);
    std::vector<std::string> expected_names;
    for (int level = 0; level < LEVEL_COUNT; level++) {
        expected_names.push_back(map_name(level));
        for (int s : reached_screens(level)) {
            expected_names.push_back(screen_name(level, s));
            Png p;
            ASSERT_TRUE(read_png(out(screen_name(level, s)), &p));
            ASSERT_EQ(p.width, 256);
            ASSERT_EQ(p.height, 256);
            if (level == 0 && s == 0)
                expect_nes_palette(p);
            show_edit_place(session(), {static_cast<unsigned char>(level), static_cast<unsigned char>(s)});
            expect_block_is_screen(p, 0, 0, screen_name(level, s));
        }
    }
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(names_in(out_), expected_names);   // also: no temporary file left
}

// Level 10 takes other tiles and colours from screen 15 on, level 12 other colours on screen 1:
// on an image of random bytes those differences show in every pixel row.
TEST_F(Export, StageSwapsShowAsInTheEditorOnARandomImage)
{
    start_editor_for_test(7);
    write_image();
    for (int level : {10, 12}) {
        ASSERT_EQ(run({"--level", std::to_string(level), image_, out_}), 0);
        for (int s : reached_screens(level)) {
            Png p;
            ASSERT_TRUE(read_png(out(screen_name(level, s)), &p));
            show_edit_place(session(), {static_cast<unsigned char>(level), static_cast<unsigned char>(s)});
            expect_block_is_screen(p, 0, 0, screen_name(level, s));
        }
    }
}

// export_levels pictures the document of the session it is given, as edited and not saved, and
// leaves it as it is, with no step of its own: here a cell of level 12's screen 16 and the
// alternate colours of its screen 1, against the pictures of the file as written before.
TEST_F(Export, ExportLevelsPicturesTheSessionsDocumentAsEdited)
{
    const uint32_t cell = level_table[12].layout_offset + 64 * 16 + 9;
    {
        Step step(doc(), edit_place(session()));
        step.write(cell, static_cast<unsigned char>(doc().byte(cell) + 1));
        for (uint32_t i = 0; i < 3; i++)
            step.write(LEVEL12_ALT_COLOURS + i, static_cast<unsigned char>(doc().byte(LEVEL12_ALT_COLOURS + i) ^ 0x10));
    }
    const std::vector<unsigned char> edited = image_copy();
    ASSERT_EQ(mkdir(out_.c_str(), 0777), 0);
    char err[256] = "";
    ASSERT_EQ(export_levels(session(), out_.c_str(), 12, false, err, sizeof err), 1) << err;
    EXPECT_EQ(image_copy(), edited);
    EXPECT_EQ(journal_step_count(doc()), 1u);
    ASSERT_EQ(run({"--level", "12", image_, out_ + "-file"}), 0);
    EXPECT_EQ(names_in(out_), names_in(out_ + "-file"));
    for (int s : reached_screens(12)) {
        Png p, f;
        ASSERT_TRUE(read_png(out(screen_name(12, s)), &p));
        ASSERT_TRUE(read_png(out_ + "-file/" + screen_name(12, s), &f));
        show_edit_place(session(), {12, static_cast<unsigned char>(s)});
        expect_block_is_screen(p, 0, 0, screen_name(12, s));
        if (s == 1 || s == 16) {
            EXPECT_NE(p.pixels, f.pixels) << "screen " << s << " as in the file";
        } else {
            EXPECT_EQ(p.pixels, f.pixels) << "screen " << s;
        }
    }
}

TEST_F(Export, MapPlacesTheScreensOnTheCellsOfTheLayoutMap)
{
    // Three screens right, down, two more right and the boss: rows 0-1, columns 0-4.
    const unsigned char map[] = {0x42, 0x01, 0x00};
    memcpy(rom_for_test() + level_table[0].tiles_offset + 0x1400, map, sizeof map);
    write_image();
    ASSERT_EQ(run({"--level", "0", image_, out_}), 0);
    Png m;
    ASSERT_TRUE(read_png(out(map_name(0)), &m));
    ASSERT_EQ(m.width, 5 * 256);
    ASSERT_EQ(m.height, 2 * 256);
    expect_nes_palette(m);
    struct Cell {
        int row, column, screen;   // screen -1: black
    };
    const Cell cells[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 3, -1}, {0, 4, -1},
                          {1, 0, -1}, {1, 1, -1}, {1, 2, 3}, {1, 3, 4}, {1, 4, 5}};
    for (const Cell &c : cells) {
        const std::string what = "cell (" + std::to_string(c.row) + ", " + std::to_string(c.column) + ")";
        if (c.screen < 0) {
            expect_block_black(m, 256 * c.column, 256 * c.row, what);
            continue;
        }
        // The cell equals the screen's own picture, which equals the editor's rendering.
        Png s;
        ASSERT_TRUE(read_png(out(screen_name(0, c.screen)), &s));
        show_edit_place(session(), {0, static_cast<unsigned char>(c.screen)});
        expect_block_is_screen(m, 256 * c.column, 256 * c.row, what);
        expect_block_is_screen(s, 0, 0, screen_name(0, c.screen));
    }
}

// Level 12's path positions count the screens navigation reaches: position 3 is screen 16.
TEST_F(Export, MapOfLevel12CountsTheScreensNavigationReaches)
{
    const unsigned char map[] = {0x06, 0x00};   // seven screens in a row, then the boss
    // Level 12 keeps its map in level 4's area, behind the first 0: level 4's map is left empty.
    const uint32_t at = level_table[4].tiles_offset + 0x1400;
    rom_for_test()[at] = 0x00;
    memcpy(rom_for_test() + at + 1, map, sizeof map);
    write_image();
    ASSERT_EQ(run({"--level=12", image_, out_}), 0);
    Png m;
    ASSERT_TRUE(read_png(out(map_name(12)), &m));
    ASSERT_EQ(m.width, 8 * 256);
    ASSERT_EQ(m.height, 256);
    const std::vector<int> screens = reached_screens(12);   // 0, 1, 16, 17, 18
    for (int c = 0; c < 8; c++) {
        if (c < static_cast<int>(screens.size())) {
            show_edit_place(session(), {12, static_cast<unsigned char>(screens[c])});
            expect_block_is_screen(m, 256 * c, 0, "cell " + std::to_string(c));
        } else {
            expect_block_black(m, 256 * c, 0, "cell " + std::to_string(c) + ", past the last screen");
        }
    }
}

TEST_F(Export, MapThatOverflowsTheGridStillExports)
{
    // 40 one-screen runs that turn down: rows 32 on fall off the grid; the map ends without a
    // boss cell inside it. Positions 25-32 lie past level 0's 24 screens and stay black.
    unsigned char *map = rom_for_test() + level_table[0].tiles_offset + 0x1400;
    memset(map, 0x40, 40);
    map[40] = 0x00;
    write_image();
    ASSERT_EQ(run({"--level", "0", image_, out_}), 0);
    Png m;
    ASSERT_TRUE(read_png(out(map_name(0)), &m));
    ASSERT_EQ(m.width, 256);
    ASSERT_EQ(m.height, 32 * 256);
    show_edit_place(session(), {0, 0});
    expect_block_is_screen(m, 0, 0, "row 0");
    show_edit_place(session(), {0, 23});
    expect_block_is_screen(m, 0, 23 * 256, "row 23");
    expect_block_black(m, 0, 24 * 256, "row 24");
    expect_block_black(m, 0, 31 * 256, "row 31");
}

// The markers where the display draws them; elsewhere, and in the 16 rows below the display, the
// picture is the plain one.
TEST_F(Export, ObjectsDrawsTheMarkersOverTheScreens)
{
    ASSERT_EQ(run({"--level", "0", image_, out_ + "-plain"}), 0);
    ASSERT_EQ(run({"--objects", "--level", "0", image_, out_}), 0);
    int marked = 0;
    for (int s : reached_screens(0)) {
        Png plain, with;
        ASSERT_TRUE(read_png(out_ + "-plain/" + screen_name(0, s), &plain));
        ASSERT_TRUE(read_png(out(screen_name(0, s)), &with));
        show_edit_place(session(), {0, static_cast<unsigned char>(s)});
        std::vector<char> marker(256 * 256, 0);
        for (const ObjectList *l : {&view().list256, &view().list64}) {
            for (int k = 0; k < l->on_screen; k++) {
                const ObjectSlot &o = l->slots[k];
                const int tx = o.x > 232 ? 232 : o.x;
                for (int y = o.y - 8; y <= o.y + 7; y++)
                    for (int x = std::max(o.x - 8, 0); x <= std::min(o.x + 7, 255); x++)
                        if (y >= 0 && y < 240)
                            marker[y * 256 + x] = 1;
                for (int y = o.y; y < o.y + 8 && y < 240; y++)
                    for (int x = tx; x < tx + 24 && x < 256; x++)
                        marker[y * 256 + x] = 1;
                // The square's corner shows the list's marker colour.
                EXPECT_EQ(with.pixel(std::max(o.x - 8, 0), std::max(o.y - 8, 0)), l == &view().list64 ? 17 : 3)
                    << "screen " << s << " slot " << k;
                marked++;
            }
        }
        int wrong = 0;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++)
                wrong += !marker[y * 256 + x] && with.pixel(x, y) != plain.pixel(x, y);
        EXPECT_EQ(wrong, 0) << "screen " << s << ": pixels outside the markers differ";
    }
    EXPECT_GT(marked, 0) << "the demo level 0 has no object to show";
}

TEST_F(Export, CommandLine)
{
    ASSERT_EQ(chdir(dir_), 0);   // TearDown goes back
    FILE *f = fopen((std::string(dir_) + "/short.nes").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("short", f);
    fclose(f);
    const std::string dash_image = std::string(dir_) + "/-image.nes";
    ASSERT_EQ(rename(image_.c_str(), dash_image.c_str()), 0);
    image_ = dash_image;
    const std::string as_file = std::string(dir_) + "/short.nes";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *message;   // in stderr (status 1, 2) or stdout (0); null: no output expected
    };
    const Case cases[] = {
        {{}, 2, "missing FILE and OUTDIR"},
        {{image_}, 2, "missing OUTDIR"},
        {{"--", image_, out_, "extra"}, 2, "one argument too many"},
        {{"--level"}, 2, "missing value for '--level'"},
        {{"--level", "14", "--", image_, out_}, 2, "level must be 0-13, not '14'"},
        {{"--level=-1", "--", image_, out_}, 2, "level must be 0-13, not '-1'"},
        {{"--level", "3x", "--", image_, out_}, 2, "level must be 0-13, not '3x'"},
        {{"--level", "", "--", image_, out_}, 2, "level must be 0-13"},
        {{"--colour", "--", image_, out_}, 2, "unknown option '--colour'"},
        {{"-image.nes", out_}, 2, "unknown option '-image.nes'"},   // an option without ./ or --
        {{"--", "", out_}, 2, "empty FILE or OUTDIR"},
        {{"--help"}, 0, "usage: brimox export [--level N] [--objects] FILE OUTDIR"},
        {{"--", std::string(dir_) + "/missing.nes", out_}, 1, "brimox: export: cannot open"},
        {{"--", as_file, out_}, 1, "is not an image of 262160 bytes"},
        {{"--", dir_, out_}, 1, "is not an image of 262160 bytes"},
        {{"--", image_, as_file}, 1, "is not a folder"},
        {{"--", image_, std::string(dir_) + "/no/such"}, 1, "cannot make the folder"},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const std::string &a : c.args)
            joined += " " + a;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = run(c.args);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << "export" << joined;
        const std::string &text = c.status == 0 ? out : err;
        EXPECT_NE(text.find(c.message), std::string::npos) << "export" << joined << ": " << text;
        if (c.status != 0) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "export" << joined << ": " << err;
            EXPECT_EQ(err.rfind("brimox: ", 0), 0u) << err;
            EXPECT_TRUE(out.empty()) << out;
        }
        EXPECT_TRUE(names_in(out_).empty()) << "export" << joined << " wrote files";
    }
    // "--" and ./NAME both reach a file whose name starts with '-'; OUTDIR is made.
    EXPECT_EQ(run({"--level", "13", "./-image.nes", "out"}), 0);
    EXPECT_EQ(run({"--level", "13", "--", "-image.nes", "out2"}), 0);
    EXPECT_EQ(names_in(out_), names_in(std::string(dir_) + "/out2"));
    EXPECT_FALSE(names_in(out_).empty());
}

// A file that cannot be written ends the export with an error; the pictures written before it are
// whole, and no temporary file is left behind.
TEST_F(Export, WriteFailureLeavesNoPartialFile)
{
    ASSERT_EQ(mkdir(out_.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(out(map_name(0)).c_str(), 0777), 0);   // a folder where the map must go
    ::testing::internal::CaptureStderr();
    const int status = run({image_, out_});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("cannot write '" + out(map_name(0)) + "'"), std::string::npos) << err;
    for (const std::string &name : names_in(out_)) {
        EXPECT_NE(name[0], '.') << "temporary file left: " << name;
        if (name == map_name(0))
            continue;
        Png p;
        EXPECT_TRUE(read_png(out(name), &p));
    }
    EXPECT_TRUE(names_in(out(map_name(0))).empty());
    EXPECT_EQ(names_in(out_).size(), reached_screens(0).size() + 1) << "it went on after the error";
}

TEST_F(Export, UnwritableFolderIsAnErrorWithNoFileLeft)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a folder without write permission";
    ASSERT_EQ(mkdir(out_.c_str(), 0555), 0);
    ::testing::internal::CaptureStderr();
    const int status = run({image_, out_});
    const std::string err = ::testing::internal::GetCapturedStderr();
    chmod(out_.c_str(), 0755);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("brimox: export: cannot write"), std::string::npos) << err;
    EXPECT_TRUE(names_in(out_).empty());
}

TEST_F(Export, WritePalettePngRefusesAMissingFolder)
{
    const unsigned char row[4] = {13, 48, 0, 63};
    const unsigned char *rows[1] = {row};
    char err[256] = "";
    const std::string path = std::string(dir_) + "/missing/a.png";
    EXPECT_EQ(write_palette_png(path.c_str(), 4, 1, rows, err, sizeof err), 0);
    EXPECT_NE(strstr(err, "cannot write"), nullptr) << err;
    const std::string good = std::string(dir_) + "/a.png";
    ASSERT_EQ(write_palette_png(good.c_str(), 4, 1, rows, err, sizeof err), 1) << err;
    Png p;
    ASSERT_TRUE(read_png(good, &p));
    EXPECT_EQ(p.pixels, std::vector<unsigned char>(row, row + 4));
    EXPECT_EQ(p.palette.size(), 64u);   // up to the highest colour used
    expect_nes_palette(p);
    struct stat st;
    ASSERT_EQ(stat(good.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

} // namespace
