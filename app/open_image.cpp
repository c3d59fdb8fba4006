// Opening another image from the editor (Ctrl+O) and, for a start from a launcher that named no
// file, the first one: Allegro's own file selector in the window. The edits of the image left are
// kept in its FILE.unsaved first; a file that cannot be read leaves the one open as it was.
#include <allegro.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/save_message.h"
#include "files/image_file.h"
#include "render/render.h"

void say_about_file(Session &s, const char *before, const char *path, const char *after, const std::string &reason)
{
    char first[SAVE_LINE_CHARS + 1], second[SAVE_LINE_CHARS + 1];
    line_with_path(first, before, path, after);
    snprintf(second, sizeof second, "%s", reason.c_str());
    const char *lines[] = {first, second};
    show_message(s, lines, reason.empty() ? 1 : 2, 120, 10, [](Session &s) { redraw_display(s.view); });
}

bool open_image(Session &s, const char *path, std::string *why)
{
    std::vector<unsigned char> bytes(ROM_FILE_SIZE);
    FileIdentity identity = {};
    ReadWhy w;
    if (read_image_bytes(path, bytes.data(), bytes.size(), &identity, &w) != READ_OK) {
        *why = read_why_text(w, ROM_FILE_SIZE);
        return false;
    }
    memcpy(s.doc.fill(), bytes.data(), bytes.size());
    s.doc.mark_saved();
    s.doc.path = path;
    s.doc.identity = identity;
    const StartFindings found = look_beside_file(s);
    clear_view(s.view);
    s.mode_states.clear();
    open_main_display(s);
    show_start_findings(s, found);
    return true;
}

void open_other_image(Session &s, const Arg &)
{
    const std::string left = s.doc.path;
    const bool kept = s.doc.differs_from_file();
    if (kept) {
        std::string earlier;
        const int error = keep_unsaved(left.c_str(), s.doc.image(), ROM_FILE_SIZE, &earlier);
        if (error != 0) {
            say_about_file(s, "ERROR: cannot keep edits in ", left.c_str(), ".unsaved:", strerror(error));
            return;
        }
        say_unsaved_kept(left.c_str(), earlier);
    }
    char path[4096];
    snprintf(path, sizeof path, "%s", left.c_str());
    std::string why;
    if (!choose_image_file(s, path, sizeof path)) {
        show_main_display(s);
    } else if (!open_image(s, path, &why)) {
        show_main_display(s);
        say_about_file(s, "ERROR: cannot open ", path, ":", why);
        return;
    }
    if (kept)
        say_about_file(s, "Unsaved edits kept in ", left.c_str(), ".unsaved.", "");
}

bool open_first_image(Session &s)
{
    char path[4096] = "";
    std::string why;
    for (;;) {
        if (!choose_image_file(s, path, sizeof path))
            return false;
        if (open_image(s, path, &why))
            return true;
        // Said in the window, where a start from a launcher can be seen; then the selector again.
        std::string text = std::string("Cannot open ") + path;
        alert(text.c_str(), why.c_str(), nullptr, "OK", nullptr, 0, 0);
    }
}
