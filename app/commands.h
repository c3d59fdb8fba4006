// The subcommands that run without a display: brimox NAME ARGS. Each gets argv from its own name on,
// answers --help, and returns the program's exit status: 0, 1 for an error (one line on stderr),
// 2 for a usage error.
#pragma once

int patch_command(int argc, char **argv);
int export_command(int argc, char **argv);
int dump_command(int argc, char **argv);
int build_command(int argc, char **argv);
// diff, merge and check answer as diff(1) does: 0 equal or clean, 1 differ, conflicts or findings,
// 2 for errors and usage errors.
int diff_command(int argc, char **argv);
int merge_command(int argc, char **argv);
int check_command(int argc, char **argv);
