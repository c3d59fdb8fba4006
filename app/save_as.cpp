// Save as (Ctrl+Shift+S): the file selector asks for a name, and the image is written there by the
// same save as F5 (a restore point of a file it replaces, FILE.bps with --clean, the dump with
// --dump). The editor then edits that file. A file that is there already is replaced only once a
// message has asked and Enter has said yes; a save that fails leaves the editor on the file it had.
#include <stdio.h>

#include <string>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/save_message.h"
#include "files/image_file.h"
#include "platform/fs.h"
#include "render/render.h"

namespace {

void back_to_display(Session &s) { redraw_display(s.view); }

// Writes the image to target as F5 writes FILE; on success target is the document's file.
void save_to(Session &s, const std::string &target)
{
    const std::string old_path = s.doc.path;
    const FileIdentity old_identity = s.doc.identity;
    s.doc.path = target;
    s.doc.identity = FileIdentity();   // the file the user chose: nothing of it to find again
    if (save_command(s, back_to_display)) {
        hold_image_file(target.c_str());
        return;
    }
    s.doc.path = old_path;
    s.doc.identity = old_identity;
}

// The name asked for, while the message asks whether to replace what is there.
struct SaveAsTarget : ModeState {
    std::string path;
};

const Mode &replace_mode();

void replace_it(Session &s, const Arg &a)
{
    const std::string target = mode_state<SaveAsTarget>(s, replace_mode()).path;
    close_message(s, a);
    save_to(s, target);
}

const Key replace_keys[] = {
    {0, K_ENTER, replace_it, {0}, NO_WAIT, "replace it"},
    {0, K_ESC, close_message, {0}, NO_WAIT, "keep it: nothing is written"},
};
const Mode replace = {"save as", "save as (Enter: replace it; Esc: keep it)", nullptr, replace_keys, {}, nullptr,
                      nullptr, true};

const Mode &replace_mode() { return replace; }

// The chosen file is the one being edited: what the path names, or the same file by another name.
bool is_the_open_file(const Session &s, const char *path, const FileInfo &st)
{
    return s.doc.path == path || (s.doc.identity.known && !s.doc.identity.via_link && st.dev == s.doc.identity.dev &&
                                  st.ino == s.doc.identity.ino);
}

} // namespace

void save_as(Session &s, const Arg &)
{
    char path[4096];
    snprintf(path, sizeof path, "%s", s.doc.path.c_str());
    if (!choose_image_file(s, "Save the image as", path, sizeof path)) {
        redraw_display(s.view);
        return;
    }
    FileInfo st;
    if (fs_stat_at(FS_CWD, path, true, &st) != 0) {
        save_to(s, path);   // a new file
        return;
    }
    if (is_the_open_file(s, path, st)) {
        save_command(s, back_to_display);   // the file being edited: F5
        return;
    }
    mode_state<SaveAsTarget>(s, replace).path = path;
    char first[SAVE_LINE_CHARS + 1];
    line_with_path(first, "", path, " is there already.");
    const char *lines[] = {first, "Enter: replace it; Esc: keep it."};
    show_message(s, lines, 2, 120, 10, back_to_display, &replace);
}
