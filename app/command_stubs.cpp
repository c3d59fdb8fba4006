// Placeholders for the subcommands still being written.
#include <stdio.h>

#include "app/commands.h"

int export_command(int, char **)
{
    fputs("brimox: export: not available yet\n", stderr);
    return 1;
}

// Until the file helpers land: a plain atomic write of PATH.unsaved.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "rom/rom.h"
#include "rom/unsaved.h"

bool write_unsaved(const char *path, const unsigned char *bytes)
{
    char name[4200], tmp[4300];
    snprintf(name, sizeof name, "%s.unsaved", path);
    snprintf(tmp, sizeof tmp, "%s.XXXXXX", name);
    int fd = mkstemp(tmp);
    if (fd < 0)
        return false;
    bool ok = write(fd, bytes, ROM_FILE_SIZE) == ROM_FILE_SIZE && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp, name) == 0;
    if (!ok)
        unlink(tmp);
    return ok;
}
