// Placeholders for the subcommands still being written.
#include <stdio.h>

#include "app/commands.h"

int patch_command(int, char **)
{
    fputs("brimox: patch: not available yet\n", stderr);
    return 1;
}
