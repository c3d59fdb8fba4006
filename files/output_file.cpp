/*
 * Turns the errno of a failed write or folder creation into a bool and a one-line message; the
 * write itself is left to write_atomic_path.
 */
#include "files/output_file.h"

#include <errno.h>
#include <string.h>

#include "files/atomic_write.h"

bool write_output_file(const char *path, const unsigned char *data, size_t n, std::string &error, int *err)
{
    const WriteOptions o = {REPLACE_TARGET, 0666, true};
    *err = write_atomic_path(path, data, n, o).err;
    if (*err == 0)
        return true;
    error = std::string("cannot write '") + path + "': " + strerror(*err);
    return false;
}

bool write_output_file(const char *path, const unsigned char *data, size_t n, std::string &error)
{
    int err;
    return write_output_file(path, data, n, error, &err);
}

bool make_folder(const char *path, std::string &error)
{
    if (fs_mkdir_at(FS_CWD, path, 0777) == 0)
        return true;
    // Kept because fs_stat_at may overwrite errno, and the last message needs the reason of the
    // mkdir.
    const int err = errno;
    FileInfo st;
    // A folder already there counts as success, also one behind a symbolic link, since this stat
    // follows it.
    if (err == EEXIST && fs_stat_at(FS_CWD, path, true, &st) == 0) {
        if (st.kind == FILE_FOLDER)
            return true;
        error = std::string("'") + path + "' is not a folder";
        return false;
    }
    error = std::string("cannot make the folder '") + path + "': " + strerror(err);
    return false;
}
