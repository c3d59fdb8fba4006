// F5: the save command. rom/image_file.cpp does the file work; this shows its outcome over the
// screen view, in one line or two, and waits for a new press of Enter.
#include <allegro.h>
#include <stdio.h>
#include <string.h>

#include "app/app.h"
#include "app/command_line.h"
#include "render/render.h"
#include "files/image_file.h"
#include "rom/journal.h"
#include "rom/rom.h"

FileIdentity image_identity;

namespace {

constexpr char SAVED[] = "Changes saved, hit ENTER.";
constexpr char CHANGED[] = "ERROR: file changed on disk;";

struct PointText {
    PointStatus point;
    const char *text;
};
const PointText point_texts[] = {
    {POINT_DISK_FULL, "disk full"},         {POINT_SIZE_LIMIT, "file size limit"},
    {POINT_NO_PERMISSION, "no permission"}, {POINT_READ_ONLY, "read-only disk"},
    {POINT_LINK, ".bak is a link"},         {POINT_NOT_A_FOLDER, ".bak is not a folder"},
    {POINT_WRITE_ERROR, "write error"},
};

const char *point_text(PointStatus p)
{
    for (const PointText &t : point_texts)
        if (t.point == p)
            return t.text;
    return "write error";
}

// before + path + after in line; a path too long for the line keeps its end behind "...".
void line_with_path(char line[SAVE_LINE_CHARS + 1], const char *before, const char *path, const char *after)
{
    const int room = SAVE_LINE_CHARS - static_cast<int>(strlen(before) + strlen(after));
    const int len = static_cast<int>(strlen(path));
    if (len <= room)
        snprintf(line, SAVE_LINE_CHARS + 1, "%s%s%s", before, path, after);
    else
        snprintf(line, SAVE_LINE_CHARS + 1, "%s...%s%s", before, path + len - (room - 3), after);
}

} // namespace

int save_message(const SaveResult &result, const char *path, char lines[2][SAVE_LINE_CHARS + 1])
{
    const char *second = nullptr;
    char point[SAVE_LINE_CHARS + 1];
    switch (result.status) {
    case SAVE_DONE:
        snprintf(lines[0], SAVE_LINE_CHARS + 1, "%s", SAVED);
        return 1;
    case SAVE_DONE_NO_RESTORE_POINT:
        snprintf(point, sizeof point, "No restore point: %s.", point_text(result.point));
        snprintf(lines[0], SAVE_LINE_CHARS + 1, "%s", SAVED);
        second = point;
        break;
    case SAVE_DONE_FOLDER_NOT_SYNCED:
        snprintf(lines[0], SAVE_LINE_CHARS + 1, "ERROR: saved, but the folder");
        second = "could not be synced.";
        break;
    case SAVE_CHANGED_ON_DISK:
        snprintf(lines[0], SAVE_LINE_CHARS + 1, "%s", CHANGED);
        line_with_path(lines[1], "edits kept in ", path, ".unsaved.");
        return 2;
    case SAVE_CHANGED_UNSAVED_FAILED:
        snprintf(lines[0], SAVE_LINE_CHARS + 1, "%s", CHANGED);
        line_with_path(lines[1], "unable to write ", path, ".unsaved.");
        return 2;
    case SAVE_FAILED:
    default:
        snprintf(lines[0], SAVE_LINE_CHARS + 1, "ERROR: unable to save.");
        return 1;
    }
    snprintf(lines[1], SAVE_LINE_CHARS + 1, "%s", second);
    return 2;
}

void save_rom_image()
{
    static unsigned char bytes[ROM_FILE_SIZE];
    file_form(bytes);
    const SaveResult result = save_image_file(image_path(), bytes, &image_identity);
    const bool saved = result.status == SAVE_DONE || result.status == SAVE_DONE_NO_RESTORE_POINT ||
                       result.status == SAVE_DONE_FOLDER_NOT_SYNCED;
    if (saved) {
        remember_file_bytes(bytes);
        write_clean_patch(bytes);
    }

    char lines[2][SAVE_LINE_CHARS + 1];
    const int count = save_message(result, image_path(), lines);
    // Centred over the screen view, as long as every line fits beside it; a wider line is centred
    // on the whole 320-pixel display instead.
    int x = 128;
    for (int i = 0; i < count; i++)
        if (text_length(font, lines[i]) > 256)
            x = 160;
    text_mode(48);
    for (int i = 0; i < count; i++)
        textout_centre(back_buffer, font, lines[i], x, 120 + 10 * i, 15);

    // clear_keybuf does not clear key[], so an Enter held from before the save must first be let go:
    // only a new press ends the wait.
    clear_keybuf();
    wait_key_release(KEY_ENTER);
    wait_key_press(KEY_ENTER);
}
