// Start-up and shutdown. run_editor is the whole program: the banner, Allegro with keyboard, timer
// and mouse, the image file, the 320x240 mode with the NES palette, the view's bitmaps, level 0,
// then the loop until Escape, and on the way out the release and the farewell.
// Every start-up failure prints one line on the console and ends with -1.
#include <allegro.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/command_line.h"
#include "app/test_play.h"
#include "editors/editors.h"
#include "files/image_file.h"
#include "files/output_file.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/window.h"
#include "render/render.h"

namespace {

#include "app/brimox.xpm"

constexpr char banner_border[] = "+---------------------------------------------------------------+";
constexpr char banner_title[] = "| brimox v" BRIMOX_VERSION " 24 December 2026 - Mega Man II level editor DOS |";
constexpr char banner_credit[] = "| Original code by the brimox developers, for makers of hacks.  |";
static_assert(sizeof banner_border - 1 == 65, "banner border is 65 characters");
static_assert(sizeof banner_title - 1 == 65, "banner title is 65 characters");
static_assert(sizeof banner_credit - 1 == 65, "banner credit is 65 characters");

// The largest scale whose window fits in 90% of the desktop, 1 to 8.
int auto_scale()
{
    int w = 0, h = 0;
    if (get_desktop_resolution(&w, &h) != 0 || w <= 0 || h <= 0)
        return 1;
    int k = 1;
    while (k < 8 && DISPLAY_WIDTH * (k + 1) * 10 <= w * 9 && DISPLAY_HEIGHT * (k + 1) * 10 <= h * 9)
        k++;
    return k;
}

// A scale given on the command line may make the window larger than the desktop: said, and the
// window opens all the same.
void warn_if_larger_than_desktop(int k)
{
    int w = 0, h = 0;
    if (get_desktop_resolution(&w, &h) != 0 || w <= 0 || h <= 0)
        return;
    if (DISPLAY_WIDTH * k > w || DISPLAY_HEIGHT * k > h)
        fprintf(stderr, "Warning: --scale %d makes a %dx%d window, larger than the %dx%d desktop.\n", k,
                DISPLAY_WIDTH * k, DISPLAY_HEIGHT * k, w, h);
}

// The farewell's square: U+25A0 on a terminal that shows UTF-8, else the byte 0xFE, the square of
// the old DOS code page, as a file or a pipe has always got it.
const char *farewell_square()
{
    return stdout_shows_utf8() ? "\xE2\x96\xA0" : "\xFE";
}

// The editor's end: its bitmaps, its input feed and Allegro. Whatever the user made is kept by
// now; Allegro's exit waits on its own threads, and under load on Wine one of those can wait for
// ever, so the process ends by itself a few seconds on.
void shutdown_editor(Session &s)
{
    stop_live_input();
    destroy_present_bitmaps();
    destroy_view_bitmaps(s.view);
    end_process_after(5000, 0);
    allegro_exit();
}

} // namespace

namespace {

// The image named on the command line (or megaman2.nes): read whole, taken only when it is a
// regular file of the right size (a FIFO or a device never hangs), and remembered as what a save
// must find again. A failure says so on stdout as ever, and why on stderr; Allegro is shut down.
bool read_first_image(Session &s)
{
    const char *path = s.doc.path.c_str();
    ReadWhy why;
    const ReadStatus status = read_image_bytes(path, s.doc.fill(), ROM_FILE_SIZE, &s.doc.identity, &why);
    if (status == READ_OK) {
        s.doc.mark_saved();
        return true;
    }
    allegro_exit();
    switch (status) {
    case READ_CANNOT_OPEN: printf("Error: unable to open '%s'.\n", path); break;
    case READ_WRONG_KIND_OR_SIZE: puts("Error: file must to have 262160 bytes."); break;
    default: printf("Error: unable to read '%s'.\n", path); break;
    }
    fflush(stdout);
    fprintf(stderr, "brimox: cannot %s '%s': %s\n", status == READ_SHORT ? "read" : "open", path,
            read_why_text(why, ROM_FILE_SIZE).c_str());
    return false;
}

} // namespace

bool load_clean_image(Session &s, const char *path)
{
    s.clean_image.clear();
    if (!path)
        return true;
    std::string error;
    std::vector<unsigned char> bytes;
    if (!read_whole_file(path, bytes, ROM_FILE_SIZE + 1, error)) {
        printf("Error: unable to read the clean image '%s': %s\n", path, error.c_str());
        return false;
    }
    if (bytes.size() != static_cast<size_t>(ROM_FILE_SIZE)) {
        printf("Error: the clean image '%s' must have 262160 bytes.\n", path);
        return false;
    }
    s.clean_image.swap(bytes);
    return true;
}

int run_editor(const EditorOptions &options)
{
    puts(banner_border);
    puts(banner_title);
    puts(banner_credit);
    puts("+---------------------------------------------------------------+\n");
    fflush(stdout);

    prepare_window_identity(brimox_xpm);
    if (allegro_init() != 0) {
        puts("Error: unable to initialise Allegro.");
        report_no_display(allegro_error);
        return -1;
    }
    install_keyboard();
    install_timer();
    if (install_mouse() <= 0) {
        puts("Error: mouse driver not installed.");
        fprintf(stderr, "brimox: no mouse: %s\n", allegro_error[0] ? allegro_error : "Allegro found none");
        allegro_exit();
        return -1;
    }

    std::unique_ptr<Session> session(new (std::nothrow) Session);
    if (!session || !session->doc.allocate()) {
        allegro_exit();
        puts("Error: out of memory.");
        return -1;
    }
    Session &s = *session;
    s.doc.path = options.file;
    s.emulator = options.emulator;
    s.dump_dir = options.dump;
    // Started from a launcher with no file to open: the file selector in the window, below.
    FileInfo st;
    const bool choose_in_window =
        !options.file_given && !stdin_is_terminal() && fs_stat_at(FS_CWD, options.file, true, &st) != 0;
    if (!choose_in_window && !read_first_image(s))
        return -1;
    if (!load_clean_image(s, options.clean)) {
        allegro_exit();
        return -1;
    }
    StartFindings found = {};
    if (!choose_in_window)
        found = look_beside_file(s);

    puts("Press any key...");
    fflush(stdout);
    wait_for_terminal_key();

    set_color_depth(8);
    const int scale = options.scale ? options.scale : auto_scale();
    if (options.scale)
        warn_if_larger_than_desktop(scale);
    set_display_scale(scale);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, DISPLAY_WIDTH * scale, DISPLAY_HEIGHT * scale, 0, 0) != 0) {
        char reason[ALLEGRO_ERROR_SIZE];
        snprintf(reason, sizeof reason, "%s", allegro_error);
        allegro_exit();
        printf("GFX error: %s\n", reason);
        return -1;
    }
    // X11 has no vertical retrace to wait for: the palette is set at once.
    set_palette_range(nes_palette, 0, 255, FALSE);

    if (!create_view_bitmaps(s.view) || !create_present_bitmaps()) {
        shutdown_editor(s);
        puts("Error: out of memory.");
        return -1;
    }

    set_close_button_callback(close_button_pressed);
    install_quit_handlers(s);
    start_live_input();
    if (choose_in_window) {
        if (!open_first_image(s)) {   // cancelled: nothing to edit
            shutdown_editor(s);
            return 0;
        }
    } else {
        open_main_display(s);
        show_start_findings(s, found);
    }
    present(s.view.back_buffer, s.input.x, s.input.y, true);

    while (!loop_pass(s)) {
    }

    leave_test_plays();   // the files of emulators still running go once they have exited
    shutdown_editor(s);
    printf("\n%s Thanks for using brimox.\n\n", farewell_square());
    return unsaved_edits_lost() ? 1 : 0;
}
