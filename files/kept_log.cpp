/*
 * Prints where unsaved edits went and flushes that line before the log is touched, so a log
 * failure cannot hold it back. The log is read whole, extended in memory, cut to its newest lines
 * and written anew.
 */
#include "files/kept_log.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "files/atomic_write.h"
#include "files/file_ops.h"
#include "files/read_file.h"

namespace {

constexpr size_t LOG_LIMIT = 1 << 20;   // a log larger than this is started again

// "YYYY-MM-DD HH:MM:SS" of now, in local time.
std::string local_time_text()
{
    LocalTime t;
    local_time_of(fs_now(), &t);
    char text[32];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

void add_to_log(const std::string &line)
{
    std::string folder;
    if (fs_state_folder(&folder) != 0 || make_private_folder(folder) != 0)
        return;
    const std::string path = folder + FS_SEPARATOR + "brimox.log";
    std::vector<unsigned char> log;
    std::string error;
    // The clear drops whatever a failed read left behind, so the new line then becomes the whole
    // log.
    if (!read_whole_file(path.c_str(), log, LOG_LIMIT, error))
        log.clear();
    log.insert(log.end(), line.begin(), line.end());
    // The newest KEPT_LOG_LINES lines: what follows the line end that has that many after it.
    size_t from = log.size();
    // Counts line ends from the back, the new line's own first: the 201st stops the scan and the
    // 200 lines after it stay. With fewer, from reaches 0 and everything is kept.
    for (int ends = 0; from > 0; from--)
        if (log[from - 1] == '\n' && ends++ == KEPT_LOG_LINES)
            break;
    const WriteOptions o = {REPLACE_NAME, 0600, false};
    write_atomic_path(path.c_str(), log.data() + from, log.size() - from, o);
}

} // namespace

void report_kept_edits(FILE *out, const char *kept, const char *note)
{
    fprintf(out, "Unsaved edits kept in %s%s.\n", kept, note);
    fflush(out);
    if (!FS_LOGS_KEPT_EDITS)
        return;
    std::string full;
    // Without a full path the entry is still logged, with the path as given.
    if (fs_full_path(kept, &full) != 0)
        full = kept;
    add_to_log(local_time_text() + " Unsaved edits kept in " + full + note + ".\r\n");
}
