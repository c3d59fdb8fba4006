// The same jobs on Windows' wide calls. A descriptor is a slot of a table that keeps the handle and
// the full path it was opened by; a name "in a folder" is that folder's path and the name, made
// whole by GetFullPathNameW, in UTF-16, with the \\?\ prefix once it is long. Every file is opened
// sharing reading, writing and deleting: the editor's own open handles then never stop a rename
// over the file, and other programs may read it while it is open here.
#include "platform/fs.h"

#include <windows.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#include <string>

namespace {

// ---- Text and errors --------------------------------------------------------------------------

bool widen(const char *text, std::wstring *out)
{
    out->clear();
    if (!*text)
        return true;
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0) {
        errno = EILSEQ;
        return false;
    }
    out->resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &(*out)[0], n);
    out->resize(static_cast<size_t>(n - 1));
    return true;
}

bool narrow(const wchar_t *text, std::string *out)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        errno = EILSEQ;
        return false;
    }
    out->resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &(*out)[0], n, nullptr, nullptr);
    out->resize(static_cast<size_t>(n - 1));
    return true;
}

struct ErrorErrno {
    DWORD error;
    int err;
};
const ErrorErrno error_errnos[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},       {ERROR_PATH_NOT_FOUND, ENOENT},      {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},          {ERROR_BAD_NET_NAME, ENOENT},        {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},        {ERROR_PRIVILEGE_NOT_HELD, EPERM},   {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_LOCK_VIOLATION, EBUSY},        {ERROR_ALREADY_EXISTS, EEXIST},      {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_DISK_FULL, ENOSPC},            {ERROR_HANDLE_DISK_FULL, ENOSPC},    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_WRITE_PROTECT, EROFS},         {ERROR_NOT_SAME_DEVICE, EXDEV},      {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_DIRECTORY, ENOTDIR},           {ERROR_NOT_SUPPORTED, ENOTSUP},      {ERROR_INVALID_FUNCTION, ENOTSUP},
    {ERROR_TOO_MANY_LINKS, EMLINK},       {ERROR_TOO_MANY_OPEN_FILES, EMFILE}, {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},          {ERROR_INVALID_HANDLE, EBADF},       {ERROR_INVALID_NAME, EINVAL},
    {ERROR_INVALID_PARAMETER, EINVAL},    {ERROR_NEGATIVE_SEEK, EINVAL},       {ERROR_FILE_TOO_LARGE, EFBIG},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP}, {ERROR_NO_UNICODE_TRANSLATION, EILSEQ},
};

// Sets errno from the last error of a call that failed; returns -1.
int fail()
{
    const DWORD error = GetLastError();
    errno = EIO;
    for (const ErrorErrno &e : error_errnos)
        if (e.error == error)
            errno = e.err;
    return -1;
}

int fail_with(int err)
{
    errno = err;
    return -1;
}

// ---- Paths ----------------------------------------------------------------------------------

bool separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool has_drive(const wchar_t *p)
{
    return ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) && p[1] == L':';
}

// A path that names its folder itself, not relative to a folder given with it: rooted ("\x"),
// with a drive ("C:\x", and "C:x", relative to that drive's current folder), or UNC ("\\s\x").
bool stands_alone(const std::wstring &p)
{
    return !p.empty() && (separator(p[0]) || has_drive(p.c_str()));
}

// The length of the root of a full path: "C:\", "\\server\share\" (or without the last '\').
size_t root_length(const std::wstring &full)
{
    if (has_drive(full.c_str()))
        return full.size() > 2 && separator(full[2]) ? 3 : 2;
    if (full.size() > 1 && separator(full[0]) && separator(full[1])) {
        size_t at = 2;
        for (int part = 0; part < 2 && at < full.size(); part++) {
            while (at < full.size() && !separator(full[at]))
                at++;
            if (at < full.size())
                at++;
        }
        return at;
    }
    return full.empty() ? 0 : 1;
}

// The path as the calls take it: the \\?\ prefix (\\?\UNC\ for a share) from the length where a
// plain path stops working (CreateDirectoryW's, 248). Devices ("\\.\NUL") stay as they are.
std::wstring system_path(const std::wstring &full)
{
    if (full.size() < MAX_PATH - 12 || full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0)
        return full;
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// ---- The descriptor table -------------------------------------------------------------------

constexpr int SLOTS = 256;
constexpr int FIRST_FD = 3;   // 0, 1 and 2 look like the standard streams

struct Slot {
    bool used;
    HANDLE handle;
    std::wstring path;   // full, without the prefix; no separator at its end but a root's
};
Slot slots[SLOTS];
SRWLOCK slots_lock = SRWLOCK_INIT;

// A descriptor for handle (opened by path), or -1 (EMFILE) with handle closed.
int take_slot(HANDLE handle, const std::wstring &path)
{
    AcquireSRWLockExclusive(&slots_lock);
    for (int i = 0; i < SLOTS; i++)
        if (!slots[i].used) {
            slots[i].used = true;
            slots[i].handle = handle;
            slots[i].path = path;
            ReleaseSRWLockExclusive(&slots_lock);
            return FIRST_FD + i;
        }
    ReleaseSRWLockExclusive(&slots_lock);
    CloseHandle(handle);
    return fail_with(EMFILE);
}

Slot *slot_of(int fd)
{
    const int i = fd - FIRST_FD;
    if (i < 0 || i >= SLOTS || !slots[i].used) {
        errno = EBADF;
        return nullptr;
    }
    return &slots[i];
}

HANDLE handle_of(int fd)
{
    Slot *s = slot_of(fd);
    return s ? s->handle : INVALID_HANDLE_VALUE;
}

// The full path of name in the folder dir (FS_CWD: the current folder; a name that stands alone
// ignores dir), in *full. False with errno.
bool path_at(int dir, const char *name, std::wstring *full)
{
    std::wstring wide;
    if (!widen(name, &wide))
        return false;
    if (wide.empty()) {
        errno = ENOENT;
        return false;
    }
    std::wstring joined;
    if (dir == FS_CWD || stands_alone(wide)) {
        joined = wide;
    } else {
        const Slot *s = slot_of(dir);
        if (!s)
            return false;
        joined = s->path;
        if (!separator(joined.back()))
            joined += L'\\';
        joined += wide;
    }
    const DWORD size = GetFullPathNameW(joined.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        fail();
        return false;
    }
    full->assign(size, L'\0');
    const DWORD n = GetFullPathNameW(joined.c_str(), size, &(*full)[0], nullptr);
    if (n == 0 || n >= size) {
        fail();
        return false;
    }
    full->resize(n);
    while (full->size() > root_length(*full) && separator(full->back()))
        full->pop_back();
    return true;
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// CreateFileW on a full path; folders open too when flags has FILE_FLAG_BACKUP_SEMANTICS.
HANDLE open_path(const std::wstring &full, DWORD access, DWORD disposition, DWORD flags)
{
    return CreateFileW(system_path(full).c_str(), access, SHARE_ALL, nullptr, disposition, flags, nullptr);
}

DWORD attributes_of(const std::wstring &full)
{
    return GetFileAttributesW(system_path(full).c_str());
}

bool is_folder(const std::wstring &full)
{
    const DWORD a = attributes_of(full);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The path of the file at full once the system has followed every link on the way, without the
// \\?\ prefix (GetFinalPathNameByHandleW). False when nothing can be opened there.
bool final_path(const std::wstring &full, std::wstring *out)
{
    const HANDLE h = open_path(full, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const DWORD size = GetFinalPathNameByHandleW(h, nullptr, 0, VOLUME_NAME_DOS);
    out->assign(size, L'\0');
    const DWORD n = size ? GetFinalPathNameByHandleW(h, &(*out)[0], size, VOLUME_NAME_DOS) : 0;
    CloseHandle(h);
    if (n == 0 || n >= size)
        return false;
    out->resize(n);
    if (out->compare(0, 8, L"\\\\?\\UNC\\") == 0)
        out->replace(0, 8, L"\\\\");
    else if (out->compare(0, 4, L"\\\\?\\") == 0)
        out->erase(0, 4);
    return true;
}

size_t leaf_start(const std::wstring &p)
{
    size_t at = p.size();
    while (at > 0 && !separator(p[at - 1]))
        at--;
    return at;
}

// What a link at full is, and where it leads to.
enum LinkKind {
    NO_LINK,
    REPARSE_LINK,   // a symbolic link or a junction (a folder's link): its reparse point says where
    HIDDEN_LINK,    // a file found under another last name: Wine shows Unix links so, as the files
                    // they lead to; its final path says where
};

LinkKind link_at(const std::wstring &full, WIN32_FIND_DATAW *found = nullptr, std::wstring *target = nullptr)
{
    const DWORD a = attributes_of(full);
    if (a == INVALID_FILE_ATTRIBUTES)
        return NO_LINK;
    WIN32_FIND_DATAW data = {};
    const HANDLE h = FindFirstFileW(system_path(full).c_str(), &data);
    if (h != INVALID_HANDLE_VALUE)
        FindClose(h);
    if (found)
        *found = data;
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT))
        return REPARSE_LINK;
    std::wstring end;
    if (!final_path(full, &end))
        return NO_LINK;
    const size_t a_at = leaf_start(full), b_at = leaf_start(end);
    if (CompareStringOrdinal(full.c_str() + a_at, static_cast<int>(full.size() - a_at), end.c_str() + b_at,
                             static_cast<int>(end.size() - b_at), TRUE) == CSTR_EQUAL)
        return NO_LINK;
    if (target)
        *target = end;
    return HIDDEN_LINK;
}

bool is_link(const std::wstring &full)
{
    return link_at(full) != NO_LINK;
}

// ---- Stat -----------------------------------------------------------------------------------

// 100 ns since 1601 in a FILETIME, as seconds and nanoseconds since 1970.
void unix_time(const FILETIME &t, long long *sec, long *nsec)
{
    const long long ticks = static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                                   t.dwLowDateTime) -
                            116444736000000000LL;
    long long s = ticks / 10000000, rest = ticks % 10000000;
    if (rest < 0) {
        s--;
        rest += 10000000;
    }
    *sec = s;
    *nsec = static_cast<long>(rest * 100);
}

void info_of(DWORD attributes, long long size, const FILETIME &written, FileInfo *st)
{
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    st->kind = folder ? FILE_FOLDER : FILE_REGULAR;
    st->mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    if (folder)
        st->mode |= 0111;
    st->dev = st->ino = 0;
    st->nlink = 1;
    st->size = folder ? 0 : size;
    unix_time(written, &st->mtime_sec, &st->mtime_nsec);
    st->uid = st->gid = 0;
}

int stat_handle(HANDLE h, FileInfo *st)
{
    memset(st, 0, sizeof *st);
    const DWORD type = GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
            return fail();
        st->kind = FILE_OTHER;
        st->nlink = 1;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION i;
    if (!GetFileInformationByHandle(h, &i))
        return fail();
    info_of(i.dwFileAttributes, static_cast<long long>((static_cast<unsigned long long>(i.nFileSizeHigh) << 32) |
                                                       i.nFileSizeLow),
            i.ftLastWriteTime, st);
    st->dev = i.dwVolumeSerialNumber;
    st->ino = (static_cast<unsigned long long>(i.nFileIndexHigh) << 32) | i.nFileIndexLow;
    st->nlink = i.nNumberOfLinks;
    return 0;
}

int stat_path(const std::wstring &full, FileInfo *st)
{
    const HANDLE h = open_path(full, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE)
        return fail();
    const int r = stat_handle(h, st);
    const int err = errno;
    CloseHandle(h);
    errno = err;
    return r;
}

// Opens the file at name in dir for an open that follows no link (follow false) or does.
int open_at(int dir, const char *name, bool follow, DWORD access, DWORD disposition, DWORD flags)
{
    std::wstring full;
    if (!path_at(dir, name, &full))
        return -1;
    if (!follow && is_link(full))
        return fail_with(ELOOP);
    const HANDLE h = open_path(full, access, disposition, flags);
    if (h == INVALID_HANDLE_VALUE) {
        const int r = fail();
        if (errno == EACCES && !(flags & FILE_FLAG_BACKUP_SEMANTICS) && is_folder(full))
            errno = EISDIR;
        return r;
    }
    return take_slot(h, full);
}

// Moves from to to; replace says whether a file at to is replaced. Returns 0 or the errno.
int move(int from_dir, const char *from, int to_dir, const char *to, bool replace)
{
    std::wstring a, b;
    if (!path_at(from_dir, from, &a) || !path_at(to_dir, to, &b))
        return errno;
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(system_path(a).c_str(), system_path(b).c_str(), flags))
        return 0;
    fail();
    return replace && is_folder(b) ? EISDIR : errno;
}

} // namespace

bool fs_is_separator(char c)
{
    return c == '/' || c == '\\';
}

size_t fs_leaf_offset(const char *path)
{
    size_t at = 0;
    for (size_t i = 0; path[i]; i++)
        if (fs_is_separator(path[i]))
            at = i + 1;
    if (at == 0 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':')
        return 2;
    return at;
}

size_t fs_name_cut(const char *name, size_t max)
{
    const size_t len = strlen(name);
    if (len <= max)
        return len;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        n--;
    return n;
}

int fs_close(int fd)
{
    AcquireSRWLockExclusive(&slots_lock);
    Slot *s = slot_of(fd);
    HANDLE h = INVALID_HANDLE_VALUE;
    if (s) {
        h = s->handle;
        s->used = false;
        s->path.clear();
    }
    ReleaseSRWLockExclusive(&slots_lock);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    return CloseHandle(h) ? 0 : fail();
}

int fs_open_folder_at(int dir, const char *name, bool follow)
{
    const int fd = open_at(dir, name, follow, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    FileInfo st;
    if (fd >= 0 && (stat_handle(handle_of(fd), &st) != 0 || st.kind != FILE_FOLDER)) {
        fs_close(fd);
        return fail_with(ENOTDIR);
    }
    return fd;
}

int open_folder(int at, const char *dir, size_t len)
{
    const std::string folder = len ? std::string(dir, len) : std::string(".");
    return fs_open_folder_at(at, folder.c_str(), true);
}

int open_parent(int at, const char *path, char leaf[FS_NAME_MAX + 1])
{
    const size_t start = fs_leaf_offset(path);
    const char *name = path + start;
    const size_t name_len = strlen(name);
    if (name_len == 0)
        return fail_with(*path ? EISDIR : ENOENT);
    std::wstring wide;
    if (!widen(name, &wide))
        return -1;
    if (name_len > FS_NAME_MAX || wide.size() > 255)
        return fail_with(ENAMETOOLONG);
    memcpy(leaf, name, name_len + 1);
    return open_folder(at, path, start);
}

int fs_open_read_at(int dir, const char *name, bool follow)
{
    return open_at(dir, name, follow, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
}

int fs_open_write_at(int dir, const char *name)
{
    return open_at(dir, name, false, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0);
}

int fs_create_new_at(int dir, const char *name, unsigned mode)
{
    const DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    return open_at(dir, name, false, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, attributes);
}

int fs_dup(int fd)
{
    const Slot *s = slot_of(fd);
    if (!s)
        return -1;
    HANDLE copy;
    if (!DuplicateHandle(GetCurrentProcess(), s->handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return fail();
    return take_slot(copy, s->path);
}

int fs_stat(int fd, FileInfo *st)
{
    const HANDLE h = handle_of(fd);
    return h == INVALID_HANDLE_VALUE ? -1 : stat_handle(h, st);
}

int fs_stat_at(int dir, const char *name, bool follow, FileInfo *st)
{
    std::wstring full;
    if (!path_at(dir, name, &full))
        return -1;
    WIN32_FIND_DATAW link;
    if (!follow && link_at(full, &link) != NO_LINK) {
        info_of(link.dwFileAttributes, 0, link.ftLastWriteTime, st);
        st->kind = FILE_LINK;
        return 0;
    }
    return stat_path(full, st);
}

namespace {

// The reparse data of a symbolic link or a junction (ntifs.h's REPARSE_DATA_BUFFER, which the
// user-mode headers lack): the tag, then four name offsets and lengths in bytes, the symbolic
// link's flags, and the names.
constexpr DWORD SYMLINK_RELATIVE = 1;
constexpr size_t REPARSE_HEADER = 8;

} // namespace

namespace {

// The target that the reparse point at full names, as its text: relative, or absolute without the
// \\??\\ prefix. Returns 0 or the errno.
int reparse_target(const std::wstring &full, std::wstring *target)
{
    const HANDLE h = open_path(full, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE)
        return fail(), errno;
    alignas(8) static thread_local unsigned char data[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD got = 0;
    const BOOL ok = DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, data, sizeof data, &got, nullptr);
    const int err = ok ? 0 : (fail(), errno);
    CloseHandle(h);
    if (!ok)
        return err;
    DWORD tag;
    WORD names[4];
    memcpy(&tag, data, sizeof tag);
    if (got < REPARSE_HEADER + sizeof names || (tag != IO_REPARSE_TAG_SYMLINK && tag != IO_REPARSE_TAG_MOUNT_POINT))
        return EINVAL;
    memcpy(names, data + REPARSE_HEADER, sizeof names);
    DWORD flags = 0;
    size_t path_at_byte = REPARSE_HEADER + sizeof names;
    if (tag == IO_REPARSE_TAG_SYMLINK) {
        memcpy(&flags, data + path_at_byte, sizeof flags);
        path_at_byte += sizeof flags;
    }
    // The name to show, absolute as the user wrote it; a relative link's substitute is the same.
    const bool print = names[3] > 0 && !(flags & SYMLINK_RELATIVE);
    const size_t offset = print ? names[2] : names[0], length = print ? names[3] : names[1];
    if (path_at_byte + offset + length > got)
        return EINVAL;
    target->assign(length / sizeof(wchar_t), L'\0');
    memcpy(&(*target)[0], data + path_at_byte + offset, length);
    if (target->compare(0, 4, L"\\??\\") == 0)
        target->erase(0, 4);
    return 0;
}

} // namespace

int fs_read_link_at(int dir, const char *name, char *out, size_t size)
{
    std::wstring full, target;
    if (!path_at(dir, name, &full))
        return -1;
    const LinkKind kind = link_at(full, nullptr, &target);
    if (kind == NO_LINK)
        return fail_with(EINVAL);
    // A reparse point that cannot be read (Wine's links of folders) leads where the system goes.
    if (kind == REPARSE_LINK && reparse_target(full, &target) != 0 && !final_path(full, &target))
        return fail_with(ENOENT);
    std::string text;
    if (!narrow(target.c_str(), &text))
        return -1;
    if (text.size() >= size)
        return fail_with(ENAMETOOLONG);
    memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

bool fs_file_write_protected(int dir, const char *name, const FileInfo &st)
{
    if (!(st.mode & 0200))
        return true;
    std::wstring full;
    if (!path_at(dir, name, &full))
        return true;
    const HANDLE h = open_path(full, FILE_WRITE_DATA, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(h);
    return false;
}

bool fs_folder_write_protected(int)
{
    return false;
}

namespace {

OVERLAPPED at_offset(long long offset)
{
    OVERLAPPED o = {};
    o.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    return o;
}

constexpr size_t LARGEST_CALL = 1u << 30;

// One ReadFile or WriteFile of up to n bytes at offset: the count (0 at the end), or -1.
template <typename Io, typename Data>
long long io_at(Io io, int fd, Data data, size_t n, long long offset)
{
    const HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    OVERLAPPED o = at_offset(offset);
    DWORD done = 0;
    if (!io(h, data, static_cast<DWORD>(n < LARGEST_CALL ? n : LARGEST_CALL), &done, &o))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : fail();
    return done;
}

} // namespace

long long fs_pread(int fd, void *data, size_t n, long long offset)
{
    return io_at(ReadFile, fd, data, n, offset);
}

long long fs_pwrite(int fd, const void *data, size_t n, long long offset)
{
    return io_at(WriteFile, fd, data, n, offset);
}

int fs_truncate(int fd, long long size)
{
    const HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) ? 0 : fail();
}

int fs_sync(int fd)
{
    const HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SetFileTime(h, nullptr, nullptr, &now);
    return FlushFileBuffers(h) ? 0 : fail();
}

int fs_sync_folder(int)
{
    return 0;
}

unsigned fs_new_file_mode(unsigned mode, bool)
{
    return mode & 07777;
}

int fs_set_mode(int, unsigned)
{
    return 0;
}

bool fs_give_metadata(int, int, const FileInfo &)
{
    return true;
}

int fs_unlink_at(int dir, const char *name)
{
    std::wstring full;
    if (!path_at(dir, name, &full))
        return -1;
    if (DeleteFileW(system_path(full).c_str()))
        return 0;
    const int r = fail();
    if (errno == EACCES && is_folder(full))
        errno = EISDIR;
    return r;
}

int fs_rmdir_at(int dir, const char *name)
{
    std::wstring full;
    if (!path_at(dir, name, &full))
        return -1;
    return RemoveDirectoryW(system_path(full).c_str()) ? 0 : fail();
}

int fs_mkdir_at(int dir, const char *name, unsigned)
{
    std::wstring full;
    if (!path_at(dir, name, &full))
        return -1;
    if (CreateDirectoryW(system_path(full).c_str(), nullptr))
        return 0;
    const int r = fail();
    // A drive's root is refused as access denied; it is there all the same.
    if (attributes_of(full) != INVALID_FILE_ATTRIBUTES)
        errno = EEXIST;
    return r;
}

int fs_rename_at(int from_dir, const char *from, int to_dir, const char *to)
{
    const int err = move(from_dir, from, to_dir, to, true);
    return err ? fail_with(err) : 0;
}

int fs_replace_keeping(int dir, const char *tmp, const char *name, FileInfo *st)
{
    std::wstring from, to;
    if (!path_at(dir, tmp, &from) || !path_at(dir, name, &to))
        return errno;
    const std::wstring a = system_path(from), b = system_path(to);
    if (!ReplaceFileW(b.c_str(), a.c_str(), nullptr, REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS,
                      nullptr, nullptr)) {
        // Without a backup name, this error leaves the old file gone and the new one at its own
        // name; other errors leave both as they were, where a plain rename may still do.
        const bool old_gone = GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
        if (!MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_WRITE_THROUGH | (old_gone ? 0 : MOVEFILE_REPLACE_EXISTING))) {
            fail();
            return errno;
        }
    }
    // ReplaceFileW may keep the old file's index: the identity is what is at the name now.
    FileInfo now;
    if (stat_path(to, &now) == 0)
        *st = now;
    return 0;
}

int fs_link_new(int dir, const char *tmp, const char *name)
{
    return move(dir, tmp, dir, name, false);
}

int fs_move_new(int from_dir, const char *from, int to_dir, const char *to)
{
    return move(from_dir, from, to_dir, to, false);
}

int fs_exchange(int, const char *, const char *)
{
    return fail_with(ENOTSUP);
}

void fs_list_folder(int dir, void (*each)(const char *name, void *context), void *context)
{
    const Slot *s = slot_of(dir);
    if (!s)
        return;
    std::wstring pattern = s->path;
    if (!separator(pattern.back()))
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    const HANDLE h = FindFirstFileExW(system_path(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                      nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::string name;
    do {
        if (narrow(data.cFileName, &name))
            each(name.c_str(), context);
    } while (FindNextFileW(h, &data));
    FindClose(h);
}

long fs_own_pid()
{
    return static_cast<long>(GetCurrentProcessId());
}

bool fs_process_gone(long pid)
{
    const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h)
        return GetLastError() == ERROR_INVALID_PARAMETER;   // no such process; denied: it runs
    // A process that has ended stays while handles to it are open.
    const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

long long fs_now()
{
    return static_cast<long long>(time(nullptr));
}

void local_time_of(long long seconds, LocalTime *t)
{
    const time_t when = static_cast<time_t>(seconds);
    struct tm tm;
    localtime_s(&tm, &when);
    struct tm as_utc = tm;
    const long long offset = static_cast<long long>(_mkgmtime(&as_utc)) - seconds;
    *t = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
          static_cast<int>(offset / 60)};
}

namespace {

// name in the folder of the descriptor dir, as a full path.
bool beside(int dir, const std::string &name, std::wstring *full)
{
    return path_at(dir, name.c_str(), full);
}

// ".NAME.brimox-open-", the start of the names of the holds of the file name.
std::string hold_prefix(const char *name)
{
    return "." + std::string(name, fs_name_cut(name, 200)) + ".brimox-open-";
}

} // namespace

int fs_lock_folder(int dir, int ms)
{
    std::wstring full;
    if (!beside(dir, ".brimox-lock", &full))
        return FS_NO_LOCK;
    // The lock file goes when the last process that has it open closes it; one that is going
    // cannot be opened for a moment (access denied): then the next round makes a new one.
    int denied_ms = 0;
    for (int waited = 0;; waited += 2) {
        const HANDLE h = CreateFileW(system_path(full).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, SHARE_ALL,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            OVERLAPPED o = {};
            if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
                const int lock = take_slot(h, full);
                return lock >= 0 ? lock : FS_NO_LOCK;
            }
            const DWORD error = GetLastError();
            CloseHandle(h);
            if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
                return FS_NO_LOCK;
        } else {
            const DWORD error = GetLastError();
            // A folder that takes no new file: no lock here, and the save says why it fails.
            if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || (denied_ms += 2) > 200)
                return FS_NO_LOCK;
        }
        if (waited >= ms)
            return fail_with(EAGAIN);
        Sleep(2);
    }
}

void fs_unlock_folder(int lock)
{
    if (lock < 0)
        return;
    OVERLAPPED o = {};
    UnlockFileEx(handle_of(lock), 0, 1, 0, &o);
    fs_close(lock);
}

int fs_hold(int dir, const char *name)
{
    std::wstring full;
    if (!beside(dir, hold_prefix(name) + std::to_string(fs_own_pid()), &full))
        return -1;
    const HANDLE h = CreateFileW(system_path(full).c_str(), GENERIC_WRITE | DELETE, SHARE_ALL, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fail();
    return take_slot(h, full);
}

void fs_release_hold(int hold)
{
    if (hold >= 0)
        fs_close(hold);
}

long fs_holder(int dir, const char *name)
{
    const std::string prefix = hold_prefix(name);
    long found = 0;
    each_entry(dir, [&](const char *entry) {
        if (found || strncmp(entry, prefix.c_str(), prefix.size()) != 0)
            return;
        const char *digits = entry + prefix.size();
        char *end;
        const long pid = strtol(digits, &end, 10);
        if (end != digits && *end == '\0' && pid > 0 && pid != fs_own_pid() && !fs_process_gone(pid))
            found = pid;
    });
    return found;
}

int fs_state_folder(std::string *out)
{
    const wchar_t *local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !(stands_alone(local) && (has_drive(local) ? separator(local[2]) : separator(local[1]))))
        return ENOENT;
    if (!narrow(local, out))
        return errno;
    *out += "\\brimox";
    return 0;
}

namespace {

// The saves running in this process, and the event that is set while there are none: a console
// control handler, added while a save runs (and so called first), waits for it before the next
// handler or the default one, which ends the program, is called.
SRWLOCK saves_lock = SRWLOCK_INIT;
int saves_running = 0;
HANDLE no_saves = nullptr;
constexpr DWORD SAVE_WAIT_MS = 4000;   // Windows ends a closed console's program after 5 s

BOOL WINAPI wait_for_saves(DWORD)
{
    WaitForSingleObject(no_saves, SAVE_WAIT_MS);
    return FALSE;
}

} // namespace

SaveSignalsHeld::SaveSignalsHeld()
{
    AcquireSRWLockExclusive(&saves_lock);
    if (!no_saves)
        no_saves = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (saves_running++ == 0) {
        ResetEvent(no_saves);
        SetConsoleCtrlHandler(wait_for_saves, TRUE);
    }
    ReleaseSRWLockExclusive(&saves_lock);
}

SaveSignalsHeld::~SaveSignalsHeld()
{
    AcquireSRWLockExclusive(&saves_lock);
    if (--saves_running == 0) {
        SetConsoleCtrlHandler(wait_for_saves, FALSE);
        SetEvent(no_saves);
    }
    ReleaseSRWLockExclusive(&saves_lock);
}
