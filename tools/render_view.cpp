// render_view IMAGE LEVEL SCREENS_FORWARD OUT: the screen view that the editor shows for a level,
// rendered in-process without a display, for comparing with screenshots of the real editor.
//
// It starts the editor the way the test harness does (Allegro without a display, `screen` a memory
// bitmap), loads IMAGE as the image in memory, makes LEVEL the current level, steps to the next
// screen SCREENS_FORWARD times as Page Up does, and writes rows 0-239 of screen_bmp to OUT: 256 x 240
// bytes, row by row, each byte an NES colour number. The cursor frame and the object markers are
// drawn on the display only, so they are not part of the output.
#include <allegro.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>

#include "app/app.h"
#include "editors/editors.h"
#include "render/render.h"

// The loop never runs here: no input is ever asked for.
void poll_input(Session &) {}
void start_live_input() {}
bool choose_image_file(Session &, const char *, char *, size_t) { return false; }   // no file is chosen here
int display_alert(Session &, const char *, const char *) { return 1; }
void stop_live_input() {}

namespace {

int fail(const char *what, const char *detail)
{
    fprintf(stderr, "render_view: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    return 1;
}

// A decimal number from min to max; -1 when the text is not one.
long parse_number(const char *text, long min, long max)
{
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (text[0] == '\0' || *end != '\0' || errno != 0 || v < min || v > max)
        return -1;
    return v;
}

int read_image(Document &doc, const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return fail("cannot open the image", strerror(errno));
    size_t got = fread(doc.fill(), 1, ROM_FILE_SIZE, f);
    int extra = fgetc(f);
    fclose(f);
    if (got != static_cast<size_t>(ROM_FILE_SIZE) || extra != EOF)
        return fail("the image must have 262160 bytes", path);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: render_view IMAGE LEVEL SCREENS_FORWARD OUT\n");
        return 1;
    }
    const long level = parse_number(argv[2], 0, LEVEL_COUNT - 1);
    const long forward = parse_number(argv[3], 0, 255);
    if (level < 0)
        return fail("LEVEL must be 0-13", argv[2]);
    if (forward < 0)
        return fail("SCREENS_FORWARD must be 0-255", argv[3]);

    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return fail("cannot start Allegro without a display", nullptr);
    set_color_depth(8);
    std::unique_ptr<Session> session(new (std::nothrow) Session);
    if (!session || !session->doc.allocate() || !create_view_bitmaps(session->view))
        return fail("out of memory", nullptr);
    Session &s = *session;
    if (read_image(s.doc, argv[1]) != 0)
        return 1;

    text_mode(13);
    draw_frames(s.doc, s.view);
    load_level(s, static_cast<unsigned char>(level));
    for (long i = 0; i < forward; i++)
        change_screen(s, {1});

    FILE *out = fopen(argv[4], "wb");
    if (!out)
        return fail("cannot create the output", strerror(errno));
    int ok = 1;
    for (int y = 0; y < 240 && ok; y++)
        ok = fwrite(s.view.screen_bmp->line[y], 1, 256, out) == 256;
    ok = (fclose(out) == 0) && ok;
    if (!ok)
        return fail("cannot write the output", argv[4]);

    destroy_view_bitmaps(s.view);
    return 0;
}
END_OF_MAIN()
