// The file selector, and every other dialog of Allegro's GUI (an alert): drawn into the back buffer
// at the display's 320x240, in the display's font, and shown scaled as the rest of the window, with
// the pointer read in display pixels. The selector is made of Allegro's dialog objects: the heading,
// the path (which may be typed), the list of the folder's subfolders and images (app/image_list.h:
// nothing else, so no FILE.unsaved or restore point and no other file), OK and Cancel. Paths stay
// as the user gave them: relative ones are never made absolute.
#include <allegro.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/image_list.h"
#include "platform/window.h"

namespace {

// ---- Dialogs drawn at the display's size ------------------------------------------------------

int (*dialog_buttons)(void);
BITMAP *dialog_display = nullptr;   // the back buffer, while a dialog runs
long last_present_ms = -1000;

int dialog_mouse_x() { return display_pixel(mouse_x, display_scale()); }
int dialog_mouse_y() { return display_pixel(mouse_y, display_scale()); }

// Allegro's dialogs run loops of their own, which read the buttons through this hook on every pass:
// the dialog is presented from here (50 times a second), and while a quit is asked for (a quit
// signal, the close button) each dialog gets an Escape and closes as cancelled, and the loop then
// acts on the quit.
int buttons_present_or_quit()
{
    if (quit_flag() && !keypressed())
        simulate_keypress(KEY_ESC << 8 | 27);
    if (dialog_display) {
        const long ms = loop_clock_ms();
        if (ms - last_present_ms >= 20) {
            present(dialog_display, dialog_mouse_x(), dialog_mouse_y(), true);
            last_present_ms = ms;
        }
    }
    return dialog_buttons();
}

// Dialogs draw into the back buffer while one of these lives; what was under them comes back.
class DisplayDialogs {
public:
    explicit DisplayDialogs(BITMAP *back) : under_(create_bitmap(back->w, back->h))
    {
        if (under_)
            blit(back, under_, 0, 0, 0, 0, back->w, back->h);
        dialog_display = back;
        gui_set_screen(back);
        gui_mouse_x = dialog_mouse_x;
        gui_mouse_y = dialog_mouse_y;
        gui_fg_color = 48;
        gui_bg_color = 13;
        gui_mg_color = 0x2D;
        clear_keybuf();
    }
    ~DisplayDialogs()
    {
        if (under_) {
            blit(under_, dialog_display, 0, 0, 0, 0, under_->w, under_->h);
            destroy_bitmap(under_);
        }
        gui_set_screen(nullptr);
        gui_mouse_x = nullptr;
        gui_mouse_y = nullptr;
        dialog_display = nullptr;
    }
    DisplayDialogs(const DisplayDialogs &) = delete;
    DisplayDialogs &operator=(const DisplayDialogs &) = delete;

private:
    BITMAP *under_;
};

// ---- The selector -----------------------------------------------------------------------------

enum { BOX, HEADING, PATH, LIST, OK, CANCEL, END };

// The folder the list shows and its names: the list's getter has no context of its own.
struct Listing {
    std::string folder;
    std::vector<std::string> names;
} listing;

char *list_getter(int index, int *size)
{
    if (index < 0) {
        *size = static_cast<int>(listing.names.size());
        return nullptr;
    }
    return const_cast<char *>(listing.names[index].c_str());
}

// Allegro's list frames the row picked with dots over its text's top and bottom pixels: the row is
// drawn again, whole, as a plain bar.
void draw_picked_row(const DIALOG *d)
{
    const int rows = (d->h - 4) / text_height(font), count = static_cast<int>(listing.names.size());
    const int row = d->d1 - d->d2;
    if (d->d1 < 0 || d->d1 >= count || row < 0 || row >= rows)
        return;
    const int right = d->x + (count > rows ? d->w - 15 : d->w - 3);
    const int y = d->y + 2 + row * text_height(font);
    BITMAP *b = gui_get_screen();
    rectfill(b, d->x + 2, y, right, y + text_height(font) - 1, d->fg);
    set_clip_rect(b, d->x + 2, y, right, y + text_height(font) - 1);
    textout_ex(b, font, listing.names[d->d1].c_str(), d->x + 10, y, d->bg, d->fg);
    set_clip_rect(b, 0, 0, b->w - 1, b->h - 1);
}

// The list, which puts the name picked in it into the path (dp3: the path's object).
int list_proc(int msg, DIALOG *d, int c)
{
    const int before = d->d1;
    const int r = d_list_proc(msg, d, c);
    if (msg == MSG_DRAW)
        draw_picked_row(d);
    if (d->d1 != before && d->d1 >= 0 && d->d1 < static_cast<int>(listing.names.size())) {
        DIALOG *path = static_cast<DIALOG *>(d->dp3);
        const std::string text = listing.folder + listing.names[d->d1];
        snprintf(static_cast<char *>(path->dp), path->d1 + 1, "%s", text.c_str());
        path->d2 = static_cast<int>(strlen(static_cast<char *>(path->dp)));
        object_message(path, MSG_DRAW, 0);
    }
    return r;
}

// The folder a typed or picked path names, with a separator at its end; empty when it is none.
std::string as_folder(const std::string &path)
{
    if (path.empty())
        return "";
    if (path == ".." || (path.size() > 2 && path.compare(path.size() - 3, 3, "/..") == 0))
        return path + "/";
    FileInfo st;
    if (fs_stat_at(FS_CWD, path.c_str(), true, &st) != 0 || st.kind != FILE_FOLDER)
        return "";
    return fs_is_separator(path.back()) ? path : path + "/";
}

// A folder reached by a step: "sub/../" is "", and "../" taken from "sub/" gives "" too.
std::string step_into(const std::string &folder, const std::string &name)
{
    return name == "../" ? parent_folder(folder) : folder + name;
}

} // namespace

void start_dialog_hooks()
{
    dialog_buttons = gui_mouse_b;
    gui_mouse_b = buttons_present_or_quit;
}

void stop_dialog_hooks()
{
    if (dialog_buttons)
        gui_mouse_b = dialog_buttons;
}

int display_alert(Session &s, const char *line1, const char *line2)
{
    // Allegro's own alert centres itself on the window, not on the display it is drawn into.
    const int w = std::min(DISPLAY_WIDTH - 8, std::max(text_length(font, line1), text_length(font, line2)) + 32);
    const int x = (DISPLAY_WIDTH - w) / 2, y = 80;
    DIALOG d[] = {
        {d_shadow_box_proc, x, y, w, 64, 48, 13, 0, 0, 0, 0, nullptr, nullptr, nullptr},
        {d_ctext_proc, DISPLAY_WIDTH / 2, y + 10, 1, 1, 48, 13, 0, 0, 0, 0, const_cast<char *>(line1), nullptr, nullptr},
        {d_ctext_proc, DISPLAY_WIDTH / 2, y + 22, 1, 1, 48, 13, 0, 0, 0, 0, const_cast<char *>(line2), nullptr, nullptr},
        {d_button_proc, DISPLAY_WIDTH / 2 - 32, y + 40, 64, 16, 48, 13, 0, D_EXIT, 0, 0, const_cast<char *>("OK"),
         nullptr, nullptr},
        {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
    };
    DisplayDialogs dialogs(s.view.back_buffer);
    return do_dialog(d, 3);
}

bool choose_image_file(Session &s, const char *heading, char *path, size_t size)
{
    // The selector's name after the title as it stands; before any image, after the program's name.
    set_window_identity_title((std::string(window_title()[0] ? window_title() : "brimox") + " - " + heading).c_str());
    std::vector<char> text(size > 1 ? size : 2);
    snprintf(text.data(), text.size(), "%s", path);
    listing.folder = folder_of(path);
    listing.names = image_list(listing.folder);
    DIALOG d[] = {
        {d_shadow_box_proc, 8, 20, 304, 200, 48, 13, 0, 0, 0, 0, nullptr, nullptr, nullptr},
        {d_ctext_proc, 160, 28, 1, 1, 48, 13, 0, 0, 0, 0, const_cast<char *>(heading), nullptr, nullptr},
        {d_edit_proc, 16, 44, 288, 8, 48, 13, 0, D_EXIT, static_cast<int>(text.size() - 1), 0, text.data(), nullptr,
         nullptr},
        {list_proc, 16, 58, 288, 130, 48, 13, 0, D_EXIT, 0, 0, reinterpret_cast<void *>(list_getter), nullptr, nullptr},
        {d_button_proc, 88, 196, 64, 16, 48, 13, 0, D_EXIT, 0, 0, const_cast<char *>("OK"), nullptr, nullptr},
        {d_button_proc, 168, 196, 64, 16, 48, 13, 0, D_EXIT, 0, 0, const_cast<char *>("Cancel"), nullptr, nullptr},
        {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
    };
    d[LIST].dp3 = &d[PATH];
    d[PATH].d2 = static_cast<int>(strlen(text.data()));   // typing goes on at the path's end
    bool chosen = false;
    {
        DisplayDialogs dialogs(s.view.back_buffer);
        for (int focus = PATH;;) {
            const int closed = do_dialog(d, focus);
            if (closed < 0 || closed == CANCEL)
                break;
            // The list (a double click, Enter) names what is picked; the path or OK what is typed.
            std::string picked = text.data();
            if (closed == LIST && d[LIST].d1 >= 0 && d[LIST].d1 < static_cast<int>(listing.names.size()))
                picked = step_into(listing.folder, listing.names[d[LIST].d1]);
            const std::string folder = as_folder(picked);
            if (folder.empty() && !picked.empty()) {
                snprintf(path, size, "%s", picked.c_str());
                chosen = true;
                break;
            }
            // A folder: the list shows it, and the path names it.
            listing.folder = picked.empty() ? "" : folder;
            listing.names = image_list(listing.folder);
            snprintf(text.data(), text.size(), "%s", listing.folder.c_str());
            d[PATH].d2 = static_cast<int>(strlen(text.data()));
            d[LIST].d1 = 0;
            d[LIST].d2 = 0;
            focus = closed == LIST ? LIST : PATH;
        }
    }
    // What the selector was given is no command: every change queued meanwhile is dropped.
    drop_queued_input();
    s.input = InputState();
    s.input.x = display_pixel(mouse_x, display_scale());
    s.input.y = display_pixel(mouse_y, display_scale());
    // A key or button still down from the selector (the Escape or Enter, the double click that
    // closed it) counts only once it is pressed again; the modifiers count as they are held.
    for (int key_code = KEY_MODIFIERS; key_code < KEY_MAX; key_code++)
        s.input.held[key_code] = key[key_code] ? 1 : 0;
    s.drew = true;
    if (window_title()[0])
        set_window_identity_title(window_title());   // the title as it was, without the heading
    return chosen;
}
