// The one reader of whole files: through a folder descriptor, never blocking on a FIFO or a device,
// taking only a regular file and no more than a limit.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "platform/fs.h"

enum ReadOutcome { READ_FILE_OK, READ_FILE_CANNOT_OPEN, READ_FILE_NOT_REGULAR, READ_FILE_TOO_LARGE, READ_FILE_FAILED };

struct FileRead {
    ReadOutcome outcome;
    int err;            // the errno of the step that failed (EISDIR for a folder, EFBIG over the limit)
    FileInfo st;        // the open file's, once it was opened
};

// Reads the whole file name in folder dir into out, to its end (not to the size its stat gave: the
// file may be growing, and /proc gives 0). A symbolic link at name is followed unless follow is
// false. On failure out is empty.
FileRead read_file_at(int dir, const char *name, size_t limit, std::vector<unsigned char> &out, bool follow = true);

// The same for a file open already, read from its start.
FileRead read_open_file(int fd, size_t limit, std::vector<unsigned char> &out);

// "cannot read 'SHOWN': WHY", one line.
std::string read_failure_text(const FileRead &r, const char *shown, size_t limit);

// Reads the whole regular file at path into out. Refuses, without blocking, a folder, a FIFO or a
// device, and any file over limit bytes. Returns false with a one-line message in error. Paths
// longer than PATH_MAX work. Used by `patch` and by --clean.
bool read_whole_file(const char *path, std::vector<unsigned char> &out, size_t limit, std::string &error);

// Reads the image at path, a regular file of exactly n bytes, into dest. Returns false with a
// one-line message in error: "cannot open 'PATH': WHY", "'PATH' is not an image of N bytes" or
// "cannot read 'PATH': WHY". For export and the tools.
bool read_image_path(const char *path, unsigned char *dest, size_t n, std::string &error);
