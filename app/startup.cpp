// Start-up and shutdown. run_editor is the whole program: the banner, Allegro with keyboard, timer
// and mouse, the image file, the 320x240 mode with the NES palette, the four off-screen bitmaps,
// level 0, then main_loop_step until Escape, and on the way out the release and the farewell.
// Every start-up failure prints one line on the console and ends with -1.
#include <allegro.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "app/app.h"
#include "app/command_line.h"
#include "app/test_play.h"
#include "editors/editors.h"
#include "render/render.h"
#include "files/image_file.h"
#include "rom/rom.h"

namespace {

constexpr char banner_border[] = "+---------------------------------------------------------------+";
constexpr char banner_title[] = "| brimox v" BRIMOX_VERSION " 24 December 2026 - Mega Man II level editor DOS |";
constexpr char banner_credit[] = "| Original code by the brimox developers, for makers of hacks.  |";
static_assert(sizeof banner_border - 1 == 65, "banner border is 65 characters");
static_assert(sizeof banner_title - 1 == 65, "banner title is 65 characters");
static_assert(sizeof banner_credit - 1 == 65, "banner credit is 65 characters");

// ---- "Press any key..." on a terminal -------------------------------------------------------
// There is no window before the graphics mode, so the key is read from the terminal, in raw mode,
// with its settings put back afterwards, also when a signal ends the wait.

struct termios saved_termios;
volatile sig_atomic_t termios_saved = 0;
const int wait_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction saved_actions[4];

void restore_terminal_on_signal(int sig)
{
    if (termios_saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    for (int i = 0; i < 4; i++)
        if (wait_signals[i] == sig)
            sigaction(sig, &saved_actions[i], nullptr);
    raise(sig);
}

void wait_for_terminal_key()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_termios) != 0)
        return;
    termios_saved = 1;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = restore_terminal_on_signal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 4; i++)
        sigaction(wait_signals[i], &sa, &saved_actions[i]);

    struct termios raw = saved_termios;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char c;
    while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    termios_saved = 0;
    for (int i = 0; i < 4; i++)
        sigaction(wait_signals[i], &saved_actions[i], nullptr);
}

} // namespace

int allocate_buffers()
{
    rom_image = static_cast<unsigned char *>(malloc(ROM_FILE_SIZE));
    chr_tiles = static_cast<unsigned char *>(malloc(4096));
    level_palette = static_cast<unsigned char *>(malloc(32));
    return rom_image && chr_tiles && level_palette;
}

int create_bitmaps()
{
    BITMAP **bitmaps[] = {&back_buffer, &screen_bmp, &strip_bmp, &picture_bmp, &map_bmp};
    const int size[][2] = {{DISPLAY_WIDTH, DISPLAY_HEIGHT}, {256, 256}, {32, 131}, {256, 240}, {320, 240}};
    for (int i = 0; i < 5; i++) {
        *bitmaps[i] = create_bitmap(size[i][0], size[i][1]);
        if (!*bitmaps[i])
            return 0;
        clear_to_color(*bitmaps[i], 13);
    }
    return 1;
}

void shutdown_editor()
{
    destroy_present_bitmaps();
    if (screen == back_buffer)
        screen = nullptr;   // the tests' display is the back buffer itself
    BITMAP **bitmaps[] = {&map_bmp, &screen_bmp, &strip_bmp, &picture_bmp, &back_buffer};
    for (BITMAP **b : bitmaps) {
        if (*b)
            destroy_bitmap(*b);
        *b = nullptr;
    }
    unsigned char **buffers[] = {&rom_image, &chr_tiles, &level_palette};
    for (unsigned char **p : buffers) {
        free(*p);
        *p = nullptr;
    }
    rom = nullptr;
    allegro_exit();
}

namespace {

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

// Allegro calls this from its own thread: it only sets the flag that the loops read.
void close_button_pressed()
{
    quit_requested = 1;
}

} // namespace

int run_editor(const EditorOptions &options)
{
    set_emulator_option(options.emulator);
    puts(banner_border);
    puts(banner_title);
    puts(banner_credit);
    puts("+---------------------------------------------------------------+\n");
    fflush(stdout);

    if (allegro_init() != 0) {
        puts("Error: unable to initialise Allegro.");
        return -1;
    }
    install_keyboard();
    install_timer();
    if (install_mouse() <= 0) {
        puts("Error: mouse driver not installed.");
        allegro_exit();
        return -1;
    }

    clear_editor_state();
    if (!allocate_buffers()) {
        shutdown_editor();
        puts("Error: out of memory.");
        return -1;
    }
    // The file is opened without blocking (a FIFO or a device never hangs), taken only when it is a
    // regular file of the right size, and remembered as what a save must find again.
    switch (read_image_file(image_path(), rom_image, &image_identity)) {
    case READ_OK:
        break;
    case READ_CANNOT_OPEN:
        shutdown_editor();
        printf("Error: unable to open '%s'.\n", image_path());
        return -1;
    case READ_WRONG_KIND_OR_SIZE:
        shutdown_editor();
        puts("Error: file must to have 262160 bytes.");
        return -1;
    case READ_SHORT:
        shutdown_editor();
        printf("Error: unable to read '%s'.\n", image_path());
        return -1;
    }
    if (!load_clean_image(options.clean)) {
        shutdown_editor();
        return -1;
    }
    rom = rom_image + ROM_HEADER_SIZE;
    remember_file_bytes(rom_image);
    remove_stale_temp_files(image_path(), stdout);
    report_interrupted_save(image_path(), stdout);
    report_earlier_unsaved_edits();

    puts("Press any key...");
    fflush(stdout);
    wait_for_terminal_key();

    set_color_depth(8);
    const int scale = options.scale ? options.scale : auto_scale();
    set_display_scale(scale);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, DISPLAY_WIDTH * scale, DISPLAY_HEIGHT * scale, 0, 0) != 0) {
        char reason[ALLEGRO_ERROR_SIZE];
        snprintf(reason, sizeof reason, "%s", allegro_error);
        shutdown_editor();
        printf("GFX error: %s\n", reason);
        return -1;
    }
    // X11 has no vertical retrace to wait for: the palette is set at once.
    set_palette_range(nes_palette, 0, 255, FALSE);

    if (!create_bitmaps() || !create_present_bitmaps()) {
        shutdown_editor();
        puts("Error: out of memory.");
        return -1;
    }

    set_close_button_callback(close_button_pressed);
    install_quit_handlers();
    draw_frames();
    load_level();
    update_window_title();
    present();

    try {
        while (!main_loop_step()) {
        }
    } catch (const QuitRequested &) {
        // The close button in one of the editors' own loops: quit as from the main loop.
    }
    keep_unsaved_edits();

    reap_test_plays();   // the files of emulators still running stay for them
    shutdown_editor();
    puts("\n\xFE Thanks for using brimox.\n");
    return 0;
}
