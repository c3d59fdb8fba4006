// What a start finds beside FILE, said in the window before the first command, where a start from a
// launcher (which has no console) can see it: another running editor that holds FILE, and kept
// edits of an earlier session in FILE.unsaved. R takes the kept edits in as one undo step (F5 then
// saves them, Ctrl+Z takes them back); Enter or Esc goes on with FILE and moves them into FILE.bak/
// as a restore point of kept edits, so that nothing is lost and the message does not come back. A
// FILE.unsaved that holds FILE's own bytes goes without a word.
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

namespace {

void restore_kept_edits(Session &s, const Arg &a)
{
    close_message(s, a);
    const char *path = s.doc.path.c_str();
    std::vector<unsigned char> kept(ROM_FILE_SIZE);
    ReadWhy why;
    if (read_unsaved(path, kept.data(), kept.size(), &why) != READ_OK) {
        say_about_file(s, "ERROR: cannot read ", path, ".unsaved:", read_why_text(why, ROM_FILE_SIZE) + ".");
        return;
    }
    {
        // The header is not the editor's to change: only the ROM behind it comes back.
        Step step(s.doc, edit_place(s));
        for (uint32_t at = 0; at < ROM_FILE_SIZE - ROM_HEADER_SIZE; at++)
            if (s.doc.byte(at) != kept[ROM_HEADER_SIZE + at])
                step.write(at, kept[ROM_HEADER_SIZE + at]);
    }
    show_main_display(s);
    snprintf(s.notice, sizeof s.notice, "kept edits restored (Ctrl+Z takes them back)");
}

void keep_kept_edits(Session &s, const Arg &a)
{
    close_message(s, a);
    const char *path = s.doc.path.c_str();
    std::string moved;
    const int err = move_unsaved_to_restore_point(path, &moved);
    if (err == ENOENT)   // another editor took them meanwhile
        return;
    if (err != 0) {
        say_about_file(s, "ERROR: cannot keep them in ", path, ".bak/:", std::string(strerror(err)) + ".");
        return;
    }
    printf("Unsaved edits of an earlier session kept in %s.\n", moved.c_str());
    fflush(stdout);
    snprintf(s.notice, sizeof s.notice, "kept edits in %s", moved.c_str() + fs_leaf_offset(path));
}

const Key kept_edits_keys[] = {
    {0, K_R, restore_kept_edits, {0}, NO_WAIT, "restore them (one undo step)"},
    {0, K_ENTER, keep_kept_edits, {0}, NO_WAIT, "keep them in FILE.bak/"},
    {0, K_ESC, keep_kept_edits, {0}, NO_WAIT, "keep them in FILE.bak/"},
};

} // namespace

const Mode kept_edits_mode = {"kept edits", "kept edits (R: restore them; Enter: keep them in FILE.bak/)", nullptr,
                              kept_edits_keys, {}, nullptr, nullptr, true};

StartFindings look_beside_file(Session &s)
{
    const char *path = s.doc.path.c_str();
    StartFindings f = {image_file_holder(path), false, 0};
    hold_image_file(path);
    remove_stale_temp_files(path, stdout);
    report_interrupted_save(path, stdout);
    const KeptEdits k = look_at_unsaved(path, s.doc.image(), ROM_FILE_SIZE);
    f.kept_edits = k.found == UNSAVED_DIFFERS;
    f.kept_written = k.written;
    if (f.kept_edits)
        printf("Unsaved edits from an earlier session are in %s.unsaved.\n", path);
    if (f.holder)
        printf("%s is open in brimox %ld.\n", path, f.holder);
    fflush(stdout);
    return f;
}

void show_start_findings(Session &s, const StartFindings &f)
{
    const char *path = s.doc.path.c_str();
    if (f.kept_edits) {
        LocalTime t;
        local_time_of(f.kept_written, &t);
        char when[SAVE_LINE_CHARS + 1], where[SAVE_LINE_CHARS + 1], keep[SAVE_LINE_CHARS + 1];
        snprintf(when, sizeof when, "Unsaved edits of %04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                 t.minute);
        line_with_path(where, "are in ", path, ".unsaved.");
        line_with_path(keep, "Enter: keep them in ", path, ".bak/.");
        const char *lines[] = {when, where, "R: restore them.", keep};
        show_message(s, lines, 4, 120, 10, nullptr, &kept_edits_mode);
    }
    // Over the kept edits' message: the one to read first.
    if (f.holder) {
        char by[SAVE_LINE_CHARS + 1], held[SAVE_LINE_CHARS + 1];
        snprintf(by, sizeof by, " is open in brimox %ld.", f.holder);
        const bool one_line = strlen(path) + strlen(by) <= SAVE_LINE_CHARS;
        line_with_path(held, "", path, one_line ? by : " is open");
        snprintf(by, sizeof by, "in brimox %ld.", f.holder);
        const char *lines[] = {held, by};
        show_message(s, lines, one_line ? 1 : 2, 100, 10, nullptr);
    }
}
