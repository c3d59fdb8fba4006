// Restore points: before a save replaces FILE, the file being replaced is copied to
// FILE.bak/YYYYMMDD-HHMMSS+HHMM.nes (the local time and how far it is ahead of UTC; -2, -3 and so on
// when a second comes twice), and the newest RESTORE_POINTS_KEPT are kept. They are ordered by the
// moment their names give, so that a change of time zone changes nothing. A point of kept edits (a
// FILE.unsaved moved aside) ends in -unsaved.nes and is never pruned. FILE.bak/ and its files are
// brimox's own names: a symbolic link at any of them is never followed.
#include "files/restore_points.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "files/atomic_write.h"
#include "files/file_ops.h"
#include "files/read_file.h"

namespace {

constexpr char BAK_SUFFIX[] = ".bak";
constexpr char KEPT_TAIL[] = "-unsaved";   // before ".nes": a point of kept edits
constexpr int STAMP_LEN = 15;              // YYYYMMDD-HHMMSS
constexpr int ZONE_LEN = 5;                // +HHMM
// The largest file kept as a restore point: far past any image.
constexpr size_t RESTORE_POINT_LIMIT = 64u << 20;

struct Point {
    char name[FS_NAME_MAX + 1];
    char stamp[STAMP_LEN + ZONE_LEN + 1];   // as named: the wall clock, and the offset when named
    long long utc;              // the moment of the name, in seconds since 1970
    long seq;                   // 1 for the first point of a second, then 2, 3, ...
    bool kept;                  // kept edits: never pruned
    bool zoned;                 // the name has the offset (those of earlier versions have none)
};

bool digits(const char *p, int n)
{
    for (int i = 0; i < n; i++)
        if (p[i] < '0' || p[i] > '9')
            return false;
    return true;
}

int number(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; i++)
        v = v * 10 + (p[i] - '0');
    return v;
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
long long days_from_civil(int y, int m, int d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = static_cast<int>(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Takes "STAMP[+HHMM|-HHMM][-N][-unsaved].nes", STAMP being YYYYMMDD-HHMMSS and N from 2; anything
// else is not a point. A name without the offset is an earlier version's, of local time here.
bool parse_point(const char *name, Point *p)
{
    if (strlen(name) > FS_NAME_MAX || !digits(name, 8) || name[8] != '-' || !digits(name + 9, 6))
        return false;
    const char *rest = name + STAMP_LEN;
    int offset = 0;
    p->zoned = (*rest == '+' || *rest == '-') && digits(rest + 1, 4) && number(rest + 1, 2) <= 14 &&
               number(rest + 3, 2) < 60;
    if (p->zoned) {
        offset = (*rest == '-' ? -1 : 1) * (number(rest + 1, 2) * 60 + number(rest + 3, 2));
        rest += ZONE_LEN;
    } else {
        LocalTime here;
        local_time_of(fs_now(), &here);
        offset = here.utc_offset_minutes;
    }
    long seq = 1;
    if (rest[0] == '-' && rest[1] >= '1' && rest[1] <= '9') {
        char *end;
        seq = strtol(rest + 1, &end, 10);
        if (seq < 2 || seq > 100000)
            return false;
        rest = end;
    }
    p->kept = strncmp(rest, KEPT_TAIL, strlen(KEPT_TAIL)) == 0;
    if (p->kept)
        rest += strlen(KEPT_TAIL);
    if (strcmp(rest, ".nes") != 0)
        return false;
    snprintf(p->name, sizeof p->name, "%s", name);
    const int stamp_len = STAMP_LEN + (p->zoned ? ZONE_LEN : 0);
    memcpy(p->stamp, name, stamp_len);
    p->stamp[stamp_len] = '\0';
    p->utc = days_from_civil(number(name, 4), number(name + 4, 2), number(name + 6, 2)) * 86400 +
             number(name + 9, 2) * 3600 + number(name + 11, 2) * 60 + number(name + 13, 2) - offset * 60LL;
    p->seq = seq;
    return true;
}

bool older(const Point &a, const Point &b)
{
    if (a.utc != b.utc)
        return a.utc < b.utc;
    return a.seq != b.seq ? a.seq < b.seq : strcmp(a.name, b.name) < 0;
}

// The points in the folder, oldest first.
std::vector<Point> list_points(int bak)
{
    std::vector<Point> points;
    each_entry(bak, [&](const char *name) {
        Point p;
        FileInfo st;
        if (parse_point(name, &p) && fs_stat_at(bak, name, false, &st) == 0 && st.kind == FILE_REGULAR)
            points.push_back(p);
    });
    std::sort(points.begin(), points.end(), older);
    return points;
}

struct ErrnoPoint {
    int err;
    PointStatus status;
};
const ErrnoPoint errno_points[] = {
    {ENOSPC, POINT_DISK_FULL},      {EDQUOT, POINT_DISK_FULL},   {EFBIG, POINT_SIZE_LIMIT},
    {EACCES, POINT_NO_PERMISSION},  {EPERM, POINT_NO_PERMISSION}, {EROFS, POINT_READ_ONLY},
    {ELOOP, POINT_LINK},            {ENOTDIR, POINT_NOT_A_FOLDER}, {ENAMETOOLONG, POINT_NAME_TOO_LONG},
};

PointStatus point_status(int err)
{
    for (const ErrnoPoint &e : errno_points)
        if (e.err == err)
            return e.status;
    return POINT_WRITE_ERROR;
}

// An errno that point_status takes to why.
int point_errno(PointStatus why)
{
    for (const ErrnoPoint &e : errno_points)
        if (e.status == why)
            return e.err;
    return EIO;
}

// Opens NAME.bak in folder without following a link there, or says why not.
int open_bak(int folder, const char *bak, PointStatus *why)
{
    const int fd = fs_open_folder_at(folder, bak, false);
    if (fd >= 0)
        return fd;
    const int err = errno;
    FileInfo st;
    if (fs_stat_at(folder, bak, false, &st) == 0)
        *why = st.kind == FILE_LINK ? POINT_LINK : st.kind == FILE_FOLDER ? point_status(err) : POINT_NOT_A_FOLDER;
    else
        *why = point_status(err);
    errno = err;
    return -1;
}

// Opens FILE.bak/ (made when missing, p->made_folder then set) in bak, checked as writable.
PointStatus open_points(int folder, const char *leaf, NewPoint *p, Fd &bak)
{
    p->made_file = p->made_folder = false;
    p->name[0] = '\0';
    if (!name_with_suffix(p->bak, leaf, BAK_SUFFIX))
        return POINT_NAME_TOO_LONG;
    PointStatus why = POINT_WRITE_ERROR;
    bak.reset(open_bak(folder, p->bak, &why));
    if (bak < 0 && errno == ENOENT) {
        // Another process may make it at the same moment: then it is there to use all the same.
        if (fs_mkdir_at(folder, p->bak, 0777) == 0)
            p->made_folder = true;
        else if (errno != EEXIST)
            return point_status(errno);
        bak.reset(open_bak(folder, p->bak, &why));
    }
    if (bak < 0) {
        drop_restore_point(folder, *p);
        return why;
    }
    if (fs_folder_write_protected(bak)) {
        drop_restore_point(folder, *p);
        return POINT_NO_PERMISSION;
    }
    return POINT_KEPT;
}

// Gives a new point (of kept edits when kept) the first free name of this second after every
// point there is: put(name) returns 0, EEXIST for a name taken meanwhile, or another errno, which
// ends the search.
template <typename Put>
int name_new_point(const std::vector<Point> &points, bool kept, NewPoint *p, Put put)
{
    LocalTime t;
    local_time_of(fs_now(), &t);
    const int zone = t.utc_offset_minutes < 0 ? -t.utc_offset_minutes : t.utc_offset_minutes;
    char stamp[40];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d%c%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
             t.second, t.utc_offset_minutes < 0 ? '-' : '+', zone / 60, zone % 60);
    // After the oldest points of this second were removed, their names are free again: a new point
    // still comes after every one there is.
    long first = 1;
    for (const Point &q : points)
        if (strcmp(q.stamp, stamp) == 0 && q.seq >= first)
            first = q.seq + 1;
    const char *tail = kept ? KEPT_TAIL : "";
    int err = EEXIST;
    for (long seq = first; seq < first + 1000 && err == EEXIST; seq++) {
        if (seq == 1)
            snprintf(p->name, sizeof p->name, "%s%s.nes", stamp, tail);
        else
            snprintf(p->name, sizeof p->name, "%s-%ld%s.nes", stamp, seq, tail);
        err = put(p->name);
    }
    if (err)
        p->name[0] = '\0';
    return err;
}

} // namespace

PointStatus keep_restore_point(int folder, const char *leaf, int old, const FileInfo &old_st, NewPoint *p)
{
    Fd bak;
    const PointStatus opened = open_points(folder, leaf, p, bak);
    if (opened != POINT_KEPT)
        return opened;

    // Saving the same bytes again makes no new point: twenty presses of F5 without an edit would
    // otherwise push every earlier point out.
    const std::vector<Point> points = list_points(bak);
    if (!points.empty()) {
        Fd newest(fs_open_read_at(bak, points.back().name, false));
        if (newest >= 0 && count_differences(newest, old) == 0) {
            snprintf(p->name, sizeof p->name, "%s", points.back().name);
            return POINT_KEPT;
        }
    }

    std::vector<unsigned char> content;
    const FileRead r = read_open_file(old, RESTORE_POINT_LIMIT, content);
    if (r.outcome != READ_FILE_OK) {
        drop_restore_point(folder, *p);
        return r.outcome == READ_FILE_TOO_LARGE ? POINT_SIZE_LIMIT : point_status(r.err);
    }
    const WriteOptions o = {REPLACE_NOTHING, (old_st.mode & 0666) | 0600, false};
    const int err = name_new_point(points, false, p, [&](const char *name) {
        return write_atomic(bak, name, content.data(), content.size(), o).err;
    });
    if (err) {
        drop_restore_point(folder, *p);
        return point_status(err);
    }
    p->made_file = true;
    return POINT_KEPT;
}

int move_to_restore_point(int folder, const char *leaf, const char *name, NewPoint *p)
{
    Fd bak;
    const PointStatus opened = open_points(folder, leaf, p, bak);
    if (opened != POINT_KEPT)
        return point_errno(opened);
    const int err = name_new_point(list_points(bak), true, p,
                                   [&](const char *point) { return fs_move_new(folder, name, bak, point); });
    if (err) {
        drop_restore_point(folder, *p);
        return err;
    }
    p->made_file = true;
    fs_sync_folder(bak);
    fs_sync_folder(folder);
    return 0;
}

void drop_restore_point(int folder, const NewPoint &p)
{
    if (p.made_file) {
        Fd bak(fs_open_folder_at(folder, p.bak, false));
        if (bak >= 0)
            fs_unlink_at(bak, p.name);
    }
    if (p.made_folder)
        fs_rmdir_at(folder, p.bak);   // only when empty
}

void prune_restore_points(int folder, const NewPoint &p)
{
    Fd bak(fs_open_folder_at(folder, p.bak, false));
    if (bak < 0)
        return;
    const std::vector<Point> points = list_points(bak);
    size_t left = 0;
    for (const Point &q : points)
        left += !q.kept;
    for (const Point &old : points) {
        if (left <= static_cast<size_t>(RESTORE_POINTS_KEPT))
            break;
        if (old.kept || strcmp(old.name, p.name) == 0)
            continue;
        if (fs_unlink_at(bak, old.name) == 0)
            left--;
    }
}

namespace {

struct PointText {
    PointStatus point;
    const char *text;
};
const PointText point_texts[] = {
    {POINT_DISK_FULL, "disk full"},         {POINT_SIZE_LIMIT, "file size limit"},
    {POINT_NO_PERMISSION, "no permission"}, {POINT_READ_ONLY, "read-only disk"},
    {POINT_LINK, ".bak is a link"},         {POINT_NOT_A_FOLDER, ".bak is not a folder"},
    {POINT_NAME_TOO_LONG, "name too long"}, {POINT_WRITE_ERROR, "write error"},
};

} // namespace

const char *point_text(PointStatus p)
{
    for (const PointText &t : point_texts)
        if (t.point == p)
            return t.text;
    return "write error";
}

int list_restore_points(const char *path, FILE *out)
{
    char leaf[FS_NAME_MAX + 1], bak_name[FS_NAME_MAX + 1];
    Fd folder(open_parent(FS_CWD, path, leaf));
    if (folder < 0) {
        fprintf(stderr, "brimox: cannot open the folder of %s: %s\n", path, strerror(errno));
        return 1;
    }
    if (!name_with_suffix(bak_name, leaf, BAK_SUFFIX)) {
        fprintf(stderr, "brimox: %s%s: %s\n", path, BAK_SUFFIX, strerror(ENAMETOOLONG));
        return 1;
    }
    PointStatus why = POINT_WRITE_ERROR;
    Fd bak(open_bak(folder, bak_name, &why));
    if (bak < 0) {
        if (errno == ENOENT) {
            fprintf(out, "No restore points of %s.\n", path);
            return 0;
        }
        if (why == POINT_LINK)
            fprintf(stderr, "brimox: %s%s is a symbolic link; brimox does not follow it.\n", path, BAK_SUFFIX);
        else if (why == POINT_NOT_A_FOLDER)
            fprintf(stderr, "brimox: %s%s is not a folder.\n", path, BAK_SUFFIX);
        else
            fprintf(stderr, "brimox: cannot open %s%s: %s\n", path, BAK_SUFFIX, strerror(errno));
        return 1;
    }
    const std::vector<Point> points = list_points(bak);
    if (points.empty()) {
        fprintf(out, "No restore points of %s.\n", path);
        return 0;
    }

    // The file the points are compared with.
    Resolved target;
    Fd file;
    int file_err = 0;
    if (resolve_path(path, &target) != 0)
        file_err = errno;
    else if (!target.exists)
        file_err = ENOENT;
    else {
        file.reset(fs_open_read_at(target.dir, target.leaf, false));
        FileInfo st;
        if (file < 0)
            file_err = errno;
        else if (fs_stat(file, &st) != 0 || st.kind != FILE_REGULAR) {
            file_err = EINVAL;
            file.reset();
        }
    }

    for (auto p = points.rbegin(); p != points.rend(); ++p) {
        const char *s = p->stamp;
        char when[40];
        snprintf(when, sizeof when, "%.4s-%.2s-%.2s %.2s:%.2s:%.2s%s%s", s, s + 4, s + 6, s + 9, s + 11, s + 13,
                 p->zoned ? " " : "", p->zoned ? s + STAMP_LEN : "");
        const char *kept = p->kept ? "  (kept edits)" : "";
        long long differ = -1;
        if (file >= 0) {
            Fd point(fs_open_read_at(bak, p->name, false));
            if (point >= 0)
                differ = count_differences(point, file);
        }
        if (differ >= 0)
            fprintf(out, "%s  differs in %6lld byte%s  %s%s%c%s%s\n", when, differ, differ == 1 ? " " : "s", path,
                    BAK_SUFFIX, FS_SEPARATOR, p->name, kept);
        else
            fprintf(out, "%s  differs in      ? bytes  %s%s%c%s%s\n", when, path, BAK_SUFFIX, FS_SEPARATOR, p->name,
                    kept);
    }
    if (file < 0) {
        fprintf(stderr, "brimox: cannot read %s: %s\n", path,
                file_err == EINVAL ? "not a regular file" : strerror(file_err));
        return 1;
    }
    return 0;
}
