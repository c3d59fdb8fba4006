#include "files/output_file.h"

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
