// Opening another image from the editor (Ctrl+O) and, for a start from a launcher that named no
// file, the first one: the file selector in the window (app/file_selector.cpp). The edits of the
// image left are kept in its FILE.unsaved once the other is read; a cancel, or a file that cannot
// be read, leaves the one open as it was.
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
    // Closing it puts back what was under it: the main display, or another message still to read.
    show_message(s, lines, reason.empty() ? 1 : 2, 120, 10, nullptr);
}

namespace {

// An image read from its file, not yet the document's.
struct ReadImage {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(ROM_FILE_SIZE);
    FileIdentity identity = {};
};

bool read_other_image(const char *path, ReadImage &r, std::string *why)
{
    ReadWhy w;
    if (read_image_bytes(path, r.bytes.data(), r.bytes.size(), &r.identity, &w) == READ_OK)
        return true;
    *why = read_why_text(w, ROM_FILE_SIZE);
    return false;
}

// The image becomes the document, the main display opened on it, with what start-up would say of it.
void take_image(Session &s, const char *path, const ReadImage &r)
{
    memcpy(s.doc.fill(), r.bytes.data(), r.bytes.size());
    s.doc.mark_saved();
    s.doc.path = path;
    s.doc.identity = r.identity;
    const StartFindings found = look_beside_file(s);
    clear_view(s.view);
    s.mode_states.clear();
    open_main_display(s);
    show_start_findings(s, found);
}

} // namespace

bool open_image(Session &s, const char *path, std::string *why)
{
    ReadImage r;
    if (!read_other_image(path, r, why))
        return false;
    take_image(s, path, r);
    return true;
}

// Ctrl+O: nothing is written until another image is really opened; a cancel, or a file that cannot
// be read, leaves the session as it was, edits and all.
void open_other_image(Session &s, const Arg &)
{
    const std::string left = s.doc.path;
    char path[4096];
    snprintf(path, sizeof path, "%s", left.c_str());
    if (!choose_image_file(s, "Open an image (262160 bytes)", path, sizeof path)) {
        show_main_display(s);
        return;
    }
    ReadImage r;
    std::string why;
    if (!read_other_image(path, r, &why)) {
        show_main_display(s);
        say_about_file(s, "ERROR: cannot open ", path, ":", why);
        return;
    }
    const bool kept = s.doc.differs_from_file();
    if (kept) {
        std::string earlier;
        const int error = keep_unsaved(left.c_str(), s.doc.image(), ROM_FILE_SIZE, &earlier);
        if (error != 0) {
            show_main_display(s);
            say_about_file(s, "ERROR: cannot keep edits in ", left.c_str(), ".unsaved:", strerror(error));
            return;
        }
        say_unsaved_kept(left.c_str(), earlier);
    }
    take_image(s, path, r);
    if (kept)
        say_about_file(s, "Unsaved edits kept in ", left.c_str(), ".unsaved.", "");
}

bool open_first_image(Session &s)
{
    char path[4096] = "";
    std::string why;
    for (;;) {
        if (!choose_image_file(s, "Open an image (262160 bytes)", path, sizeof path))
            return false;
        if (open_image(s, path, &why))
            return true;
        // Said in the window, where a start from a launcher can be seen; then the selector again.
        std::string text = std::string("Cannot open ") + path;
        display_alert(s, text.c_str(), why.c_str());
    }
}
