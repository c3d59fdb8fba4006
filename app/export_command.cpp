// brimox export [--level N] [--objects] FILE OUTDIR: PNG pictures of the screens and level maps of
// an image, made without a display. The screens are walked as Page Up walks them in the editor, so
// each picture shows what the screen view shows there, stage swaps included; the map places those
// pictures on the cells of the level's layout map.
#include <allegro.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/export.h"
#include "editors/editors.h"
#include "files/atomic_write.h"
#include "files/option_scan.h"
#include "files/output_file.h"
#include "files/read_file.h"
#include "formats/png.h"
#include "render/render.h"

namespace {

constexpr int SCREEN_SIZE = 256;   // screen_bmp: all 256 rows, also the 16 the display leaves out
constexpr int GRID_SIZE = 32;      // layout_grid: 32 x 32 cells
constexpr int MAX_SCREENS = 256;   // the screen number is one byte: navigation never reaches more
constexpr unsigned char BLACK = 13;

const char export_usage[] = "usage: brimox export [--level N] [--objects] FILE OUTDIR";

const char export_help[] =
    "\n"
    "Writes PNG pictures of the image FILE into OUTDIR (made when missing):\n"
    "  level-NN-screen-SS.png  each screen that Page Up reaches, 256x256, as the screen view shows it\n"
    "                          (the view shows its top 240 rows)\n"
    "  level-NN-map.png        the level's screens placed as its layout map places them\n"
    "\n"
    "Options:\n"
    "      --level N   only level N (0-13); all 14 levels by default\n"
    "      --objects   draw the object markers over the screens, as the editor does\n"
    "  -h, --help      show this help and end\n"
    "A FILE or OUTDIR that starts with '-' is given as ./NAME, or after '--'.\n";

// One screen's pixels, row by row, as render_screen left them (with the markers when asked).
struct ScreenPicture {
    unsigned char screen;   // the screen number navigation showed
    unsigned char pixels[SCREEN_SIZE * SCREEN_SIZE];
};

void format_error(char *err, size_t size, const char *what, const char *path, int error)
{
    snprintf(err, size, "%s '%s': %s", what, path, strerror(error));
}

// The pixels of the screen shown now: screen_bmp, and with objects the markers that the main display
// draws over its top 240 rows (the back buffer holds those rows; the markers never reach lower).
void capture_screen(View &v, bool objects, ScreenPicture *out)
{
    out->screen = v.cur_screen;
    for (int y = 0; y < SCREEN_SIZE; y++)
        memcpy(out->pixels + y * SCREEN_SIZE, v.screen_bmp->line[y], SCREEN_SIZE);
    if (!objects)
        return;
    blit(v.screen_bmp, v.back_buffer, 0, 0, 0, 0, SCREEN_SIZE, DISPLAY_HEIGHT);
    draw_all_objects(v.back_buffer, v);
    for (int y = 0; y < DISPLAY_HEIGHT; y++)
        memcpy(out->pixels + y * SCREEN_SIZE, v.back_buffer->line[y], SCREEN_SIZE);
}

// Loads the level and steps through its screens with Page Up's change_screen until it stops
// moving: the screens in the order the editor reaches them (level 12 jumps from 1 to 16).
void walk_level(Session &s, int level, bool objects, std::vector<ScreenPicture> *pictures)
{
    View &v = s.view;
    load_level(s, static_cast<unsigned char>(level));
    pictures->clear();
    pictures->emplace_back();
    capture_screen(v, objects, &pictures->back());
    while (pictures->size() < static_cast<size_t>(MAX_SCREENS)) {
        const unsigned char before = v.cur_screen;
        change_screen(s, {1});
        if (v.cur_screen == before)
            break;
        pictures->emplace_back();
        capture_screen(v, objects, &pictures->back());
    }
}

int write_screens(const char *outdir, int level, const std::vector<ScreenPicture> &pictures, char *err,
                  size_t err_size)
{
    for (const ScreenPicture &p : pictures) {
        char path[4096];
        snprintf(path, sizeof path, "%s/level-%02d-screen-%02d.png", outdir, level, p.screen);
        const unsigned char *rows[SCREEN_SIZE];
        for (int y = 0; y < SCREEN_SIZE; y++)
            rows[y] = p.pixels + y * SCREEN_SIZE;
        if (!write_palette_png(path, SCREEN_SIZE, SCREEN_SIZE, rows, err, err_size))
            return 0;
    }
    return 1;
}

// The level map: decode_layout_map's grid, cropped to the cells it uses, each used cell showing
// the screen at its path position (1 = the first screen navigation reaches). A cell whose position
// lies past the screens the level has, or is 0 (the counter's low six bits wrap on long maps),
// stays black, as do the unused cells inside the crop.
int write_map(Session &s, const char *outdir, int level, const std::vector<ScreenPicture> &pictures, char *err,
              size_t err_size)
{
    unsigned char layout_grid[GRID_SIZE * GRID_SIZE];
    decode_layout_map(s.doc, s.view.layout_map_offset, layout_grid);
    int top = GRID_SIZE, bottom = -1, left = GRID_SIZE, right = -1;
    for (int r = 0; r < GRID_SIZE; r++) {
        for (int c = 0; c < GRID_SIZE; c++) {
            if (!layout_grid[r * GRID_SIZE + c])
                continue;
            top = r < top ? r : top;
            bottom = r > bottom ? r : bottom;
            left = c < left ? c : left;
            right = c > right ? c : right;
        }
    }
    if (bottom < 0) {   // decoding always places the boss cell, but an empty grid must not crash
        top = bottom = left = right = 0;
    }
    const int columns = right - left + 1, rows = bottom - top + 1;
    const int width = columns * SCREEN_SIZE, height = rows * SCREEN_SIZE;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height, BLACK);
    for (int r = top; r <= bottom; r++) {
        for (int c = left; c <= right; c++) {
            const int position = layout_grid[r * GRID_SIZE + c] & 0x3F;
            if (position == 0 || position > static_cast<int>(pictures.size()))
                continue;
            const unsigned char *from = pictures[position - 1].pixels;
            unsigned char *to = pixels.data() + static_cast<size_t>(r - top) * SCREEN_SIZE * width +
                                (c - left) * SCREEN_SIZE;
            for (int y = 0; y < SCREEN_SIZE; y++)
                memcpy(to + static_cast<size_t>(y) * width, from + y * SCREEN_SIZE, SCREEN_SIZE);
        }
    }
    std::vector<const unsigned char *> row_pointers(height);
    for (int y = 0; y < height; y++)
        row_pointers[y] = pixels.data() + static_cast<size_t>(y) * width;
    char path[4096];
    snprintf(path, sizeof path, "%s/level-%02d-map.png", outdir, level);
    return write_palette_png(path, width, height, row_pointers.data(), err, err_size);
}

// The display palette's colours in 8 bits a channel, the way Allegro widens its 6-bit levels.
int widen(int v)
{
    return (v << 2) | (v >> 4);
}

// ---- The command line -----------------------------------------------------------------------

int usage_error(const char *what, const char *arg)
{
    fprintf(stderr, "brimox: export: %s%s%s%s (%s)\n", what, arg ? " '" : "", arg ? arg : "", arg ? "'" : "",
            export_usage);
    return 2;
}

int fail(const char *message)
{
    fprintf(stderr, "brimox: export: %s\n", message);
    return 1;
}

// "0".."13"; -1 otherwise.
int parse_level(const char *text)
{
    char *end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || v < 0 || v >= LEVEL_COUNT)
        return -1;
    return static_cast<int>(v);
}

// Reads the image at path into the document. Returns 1, or 0 with the message in err.
int read_image(Document &doc, const char *path, char *err, size_t err_size)
{
    std::string error;
    if (read_image_path(path, doc.fill(), ROM_FILE_SIZE, error))
        return 1;
    snprintf(err, err_size, "%s", error.c_str());
    return 0;
}

// OUTDIR, made when missing (its parent must exist).
int make_outdir(const char *path, char *err, size_t err_size)
{
    std::string error;
    if (make_folder(path, error))
        return 1;
    snprintf(err, err_size, "%s", error.c_str());
    return 0;
}

// Allegro without a display, unless the process has it already (the in-process tests). Returns
// true when it is there.
bool start_without_display(bool *started)
{
    *started = false;
    if (system_driver)
        return true;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return false;
    set_color_depth(8);
    *started = true;
    return true;
}

} // namespace

int write_palette_png(const char *path, int width, int height, const unsigned char *const *rows,
                      char *err, size_t err_size)
{
    PngColour palette[256];
    for (int i = 0; i < 256; i++)
        palette[i] = {static_cast<unsigned char>(widen(nes_palette[i].r)),
                      static_cast<unsigned char>(widen(nes_palette[i].g)),
                      static_cast<unsigned char>(widen(nes_palette[i].b))};
    std::vector<unsigned char> png;
    std::string error;
    if (!encode_palette_png(width, height, rows, palette, png, error)) {
        snprintf(err, err_size, "cannot write '%s': %s", path, error.c_str());
        return 0;
    }
    // Pictures are for everyone to read, as usual.
    const WriteResult r = write_atomic_path(path, png.data(), png.size(), {REPLACE_TARGET, 0644, false});
    if (r.err != 0) {
        format_error(err, err_size, "cannot write", path, r.err);
        return 0;
    }
    return 1;
}

int export_levels(Session &s, const char *outdir, int level, bool objects, char *err, size_t err_size)
{
    std::vector<ScreenPicture> pictures;
    const int first = level < 0 ? 0 : level, last = level < 0 ? LEVEL_COUNT - 1 : level;
    for (int l = first; l <= last; l++) {
        walk_level(s, l, objects, &pictures);
        if (!write_screens(outdir, l, pictures, err, err_size) || !write_map(s, outdir, l, pictures, err, err_size))
            return 0;
    }
    return 1;
}

int export_screen_pairs(const unsigned char *a, const unsigned char *b, const char *outdir, char *err,
                        size_t err_size)
{
    bool started = false;
    if (!start_without_display(&started)) {
        snprintf(err, err_size, "cannot start Allegro without a display");
        return 0;
    }
    std::unique_ptr<Session> session(new (std::nothrow) Session);
    int ok = 0;
    snprintf(err, err_size, "out of memory");
    if (session && session->doc.allocate() && create_view_bitmaps(session->view)) {
        Session &s = *session;
        remove_stale_temps_in_folder(outdir);
        ok = 1;
        std::vector<ScreenPicture> before, after;
        std::vector<unsigned char> pixels(2 * SCREEN_SIZE * SCREEN_SIZE);
        for (int l = 0; l < LEVEL_COUNT && ok; l++) {
            memcpy(s.doc.fill(), a, ROM_FILE_SIZE);
            walk_level(s, l, true, &before);
            memcpy(s.doc.fill(), b, ROM_FILE_SIZE);
            walk_level(s, l, true, &after);
            for (size_t i = 0; i < before.size() && i < after.size() && ok; i++) {
                if (memcmp(before[i].pixels, after[i].pixels, sizeof before[i].pixels) == 0)
                    continue;
                const unsigned char *rows[SCREEN_SIZE];
                for (int y = 0; y < SCREEN_SIZE; y++) {
                    unsigned char *row = pixels.data() + 2 * SCREEN_SIZE * y;
                    memcpy(row, before[i].pixels + SCREEN_SIZE * y, SCREEN_SIZE);
                    memcpy(row + SCREEN_SIZE, after[i].pixels + SCREEN_SIZE * y, SCREEN_SIZE);
                    rows[y] = row;
                }
                char path[4096];
                snprintf(path, sizeof path, "%s/level-%02d-screen-%02d.png", outdir, l, before[i].screen);
                ok = write_palette_png(path, 2 * SCREEN_SIZE, SCREEN_SIZE, rows, err, err_size);
            }
        }
    }
    if (session)
        destroy_view_bitmaps(session->view);
    session.reset();
    if (started)
        allegro_exit();
    return ok;
}

int export_command(int argc, char **argv)
{
    int level = -1;
    bool objects = false;
    const char *paths[2] = {nullptr, nullptr};
    int path_count = 0;
    enum { OPT_LEVEL = 256, OPT_OBJECTS };
    static const struct option longs[] = {
        {"help", no_argument, nullptr, 'h'},
        {"level", required_argument, nullptr, OPT_LEVEL},
        {"objects", no_argument, nullptr, OPT_OBJECTS},
        {nullptr, 0, nullptr, 0},
    };
    OptionScan scan = {argc, argv, "h", longs, nullptr, nullptr};
    for (int c; (c = next_option(scan)) != OPTIONS_END;) {
        switch (c) {
        case OPTION_OPERAND:
            if (path_count == 2)
                return usage_error("one argument too many:", scan.arg);
            paths[path_count++] = scan.arg;
            break;
        case 'h':
            printf("%s\n%s", export_usage, export_help);
            return 0;
        case OPT_OBJECTS:
            objects = true;
            break;
        case OPT_LEVEL:
            level = parse_level(scan.arg);
            if (level < 0)
                return usage_error("level must be 0-13, not", scan.arg);
            break;
        case OPTION_NO_VALUE:
            return usage_error("missing value for", scan.element);
        default:
            return usage_error("unknown option", scan.element);
        }
    }
    if (path_count < 2)
        return usage_error(path_count == 0 ? "missing FILE and OUTDIR" : "missing OUTDIR", nullptr);
    if (paths[0][0] == '\0' || paths[1][0] == '\0')
        return usage_error("empty FILE or OUTDIR", nullptr);

    bool started = false;
    if (!start_without_display(&started))
        return fail("cannot start Allegro without a display");
    std::unique_ptr<Session> session(new (std::nothrow) Session);
    int ok = 0;
    char err[512] = "out of memory";
    if (session && session->doc.allocate() && create_view_bitmaps(session->view)) {
        Session &s = *session;
        ok = read_image(s.doc, paths[0], err, sizeof err) && make_outdir(paths[1], err, sizeof err);
        if (ok) {
            remove_stale_temps_in_folder(paths[1]);
            ok = export_levels(s, paths[1], level, objects, err, sizeof err);
        }
    }
    if (session)
        destroy_view_bitmaps(session->view);
    session.reset();
    if (started)
        allegro_exit();
    if (!ok)
        return fail(err);
    return 0;
}
