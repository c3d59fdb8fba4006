// Whole files in and out for the commands: a read that refuses what is not a plain file, and a
// write that replaces its file only once the new contents are complete on disk.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// Writes the n bytes of data to path through a temporary file in the same folder, which is synced
// and renamed over path. A new file gets mode 0666 less the umask. Returns false with a one-line
// message in error when any step fails; the temporary file is then gone and path is untouched.
bool write_output_file(const char *path, const unsigned char *data, size_t n, std::string &error);

// Reads the whole regular file at path into out. Refuses, without blocking, a folder, a FIFO or a
// device, and any file over limit bytes. Returns false with a one-line message in error.
bool read_whole_file(const char *path, std::vector<unsigned char> &out, size_t limit, std::string &error);
