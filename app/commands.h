// The program's subcommands, run from the command line instead of the editor. Each takes the
// arguments that follow the program's name (argv[0] is the subcommand's own name), prints its
// help on stdout and its errors on stderr, and returns the exit status: 0 done, 1 failed, 2 a
// usage error.
#pragma once

// `brimox patch create CLEAN EDITED OUT` and `brimox patch apply PATCH CLEAN OUT`.
// Called by main.
int patch_command(int argc, char **argv);
