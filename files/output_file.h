// Whole files in and out for the commands: the read refuses what is not a plain file (it is
// files/read_file.h's), and the write replaces its file only once the new contents are complete on
// disk (files/atomic_write.h's).
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "files/read_file.h"

// Writes the n bytes of data to path by write_atomic: through a symbolic link, its target; an
// existing file keeps its mode, owner, group, extended attributes and hard links; a new one gets
// mode 0666 less the umask. Paths far longer than PATH_MAX work. Returns false with a one-line
// message, "cannot write 'PATH': WHY", in error when any step fails; path is then untouched and no
// temporary file stays. Used by `patch` and for FILE.bps.
bool write_output_file(const char *path, const unsigned char *data, size_t n, std::string &error);

// The same, with the errno of the failed step (0 when written) in *err.
bool write_output_file(const char *path, const unsigned char *data, size_t n, std::string &error, int *err);

// The folder at path, made when missing (its parent must exist). Returns false with a one-line
// message in error, also when something else than a folder is there. For `export` and `dump`.
bool make_folder(const char *path, std::string &error);
