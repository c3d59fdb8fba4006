// F5: the save. files/ does the file work; this writes FILE.bps beside it with --clean and the text
// form with --dump, and shows the outcome over the screen view in up to four lines until a new press
// of Enter, with a line for the findings of brimox check that the save brings.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "editors/editors.h"
#include "editors/save_message.h"
#include "files/output_file.h"
#include "formats/patch.h"
#include "text/text.h"

namespace {

constexpr char SAVED[] = "Changes saved, hit ENTER.";
constexpr char CHANGED[] = "ERROR: file changed on disk;";
constexpr char OVERWRITE[] = "F5 again overwrites; Enter goes on.";

// The statuses after which the document counts as saved. An unsynced folder is among them although
// its message begins with ERROR, so save_command still marks the document and goes on to the patch
// and the dump.
bool saved(const SaveResult &result)
{
    return result.status == SAVE_DONE || result.status == SAVE_DONE_NO_RESTORE_POINT ||
           result.status == SAVE_DONE_FOLDER_NOT_SYNCED;
}

// With --clean: FILE.bps, the patch from the clean image to the bytes just saved. Returns 0 when
// done or not asked for, else the errno of the write (EINVAL when no patch could be made).
int write_clean_patch(const Session &s)
{
    if (s.clean_image.empty())
        return 0;
    std::vector<unsigned char> patch;
    std::string error;
    if (!patch_create(PATCH_BPS, s.clean_image.data(), s.clean_image.size(), s.doc.image(), ROM_FILE_SIZE, patch,
                      error))
        return EINVAL;
    // The suffix goes after the whole name, extension included: "a.nes" gives "a.nes.bps".
    const std::string out = std::string(s.doc.path.c_str()) + ".bps";
    int err = 0;
    return write_output_file(out.c_str(), patch.data(), patch.size(), error, &err) ? 0 : err;
}

// How many findings of brimox check the image has that it did not have as loaded (the image before
// every step that undo can reach).
int new_findings(const Document &doc)
{
    Document loaded;
    if (!loaded.allocate())
        return 0;
    unsigned char *image = loaded.fill();
    memcpy(image, doc.image(), ROM_FILE_SIZE);
    std::vector<bool> seen(ROM_SIZE, false);
    struct Undo {
        unsigned char *rom;
        std::vector<bool> &seen;
    } undo = {image + ROM_HEADER_SIZE, seen};
    journal_each_change(doc, [](uint32_t offset, unsigned char old_value, unsigned char, void *context) {
        Undo &u = *static_cast<Undo *>(context);
        if (!u.seen[offset])
            u.rom[offset] = old_value;
        u.seen[offset] = true;
    }, &undo);
    std::vector<Finding> before, now;
    check_image(loaded, false, before);
    check_image(doc, false, now);
    std::multiset<std::string> had;
    for (const Finding &f : before)
        had.insert(finding_line(f));
    int added = 0;
    for (const Finding &f : now) {
        const auto it = had.find(finding_line(f));
        if (it == had.end())
            added++;
        else
            had.erase(it);
    }
    return added;
}

} // namespace

void line_with_path(char line[SAVE_LINE_CHARS + 1], const char *before, const char *path, const char *after)
{
    const int room = SAVE_LINE_CHARS - static_cast<int>(strlen(before) + strlen(after));
    const int len = static_cast<int>(strlen(path));
    // Cut at the line's end should the words alone not fit.
    const std::string text = len <= room ? std::string(before) + path + after
                                         : std::string(before) + "..." + (path + len - (room - 3)) + after;
    snprintf(line, SAVE_LINE_CHARS + 1, "%s", text.c_str());
}

// "FILE: reason." in a line, the path cut to leave the reason room.
void reason_line(char line[SAVE_LINE_CHARS + 1], const char *path, int err)
{
    char reason[SAVE_LINE_CHARS + 1];
    // An err of 0 means no reason was recorded; EIO stands in so that a failure is not explained
    // with the text for success.
    snprintf(reason, sizeof reason, ": %s.", strerror(err ? err : EIO));
    line_with_path(line, "", path, reason);
}

int save_message(const SaveResult &result, const char *path, char lines[SAVE_LINES][SAVE_LINE_CHARS + 1])
{
    // Copies through "%s", so a percent sign in the text is harmless, and cuts at SAVE_LINE_CHARS.
    auto put = [&](int i, const char *text) { snprintf(lines[i], SAVE_LINE_CHARS + 1, "%s", text); };
    switch (result.status) {
    case SAVE_DONE:
        put(0, SAVED);
        return 1;
    case SAVE_DONE_NO_RESTORE_POINT: {
        char point[SAVE_LINE_CHARS + 1];
        snprintf(point, sizeof point, "No restore point: %s.", point_text(result.point));
        put(0, SAVED);
        put(1, point);
        return 2;
    }
    case SAVE_DONE_FOLDER_NOT_SYNCED:
        put(0, "ERROR: saved, but the folder");
        put(1, "could not be synced.");
        return 2;
    case SAVE_CHANGED_ON_DISK:
        put(0, CHANGED);
        line_with_path(lines[1], "edits kept in ", path, ".unsaved.");
        put(2, OVERWRITE);
        return 3;
    // Uses all four lines: the path line ends in a colon and the system's reason gets a line to
    // itself.
    case SAVE_CHANGED_UNSAVED_FAILED:
        put(0, CHANGED);
        line_with_path(lines[1], "unable to write ", path, ".unsaved:");
        snprintf(lines[2], SAVE_LINE_CHARS + 1, "%s.", strerror(result.err ? result.err : EIO));
        put(3, OVERWRITE);
        return 4;
    // Shares its branch with default, so an unknown status is reported as a failure, never as a
    // save.
    case SAVE_FAILED:
    default:
        put(0, "ERROR: unable to save.");
        reason_line(lines[1], path, result.err);
        return 2;
    }
}

bool save_command(Session &s, void (*on_return)(Session &))
{
    const SaveResult result = save_image_bytes(s.doc.path.c_str(), s.doc.image(), ROM_FILE_SIZE, &s.doc.identity);
    char lines[SAVE_LINES][SAVE_LINE_CHARS + 1];
    int count = save_message(result, s.doc.path.c_str(), lines);
    if (saved(result)) {
        s.doc.mark_saved();
        const int err = write_clean_patch(s);
        if (err != 0 && count + 2 <= SAVE_LINES) {
            line_with_path(lines[count++], "ERROR: unable to write ", s.doc.path.c_str(), ".bps:");
            snprintf(lines[count++], SAVE_LINE_CHARS + 1, "%s.", strerror(err));
        }
        std::string error;
        if (s.dump_dir && !write_dump(s.doc, s.dump_dir, error) && count < SAVE_LINES)
            line_with_path(lines[count++], "ERROR: unable to dump to ", s.dump_dir, ".");
        const int added = count < SAVE_LINES ? new_findings(s.doc) : 0;
        if (added > 0) {
            const std::string words = string_printf("%d new warning%s: brimox check ", added, added == 1 ? "" : "s");
            line_with_path(lines[count++], words.c_str(), s.doc.path.c_str(), "");
        }
    }
    const char *shown[SAVE_LINES];
    for (int i = 0; i < count; i++)
        shown[i] = lines[i];
    show_message(s, shown, count, 120, 10, on_return);
    return saved(result);
}
