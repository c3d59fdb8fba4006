// The command line: brimox [OPTIONS] [FILE], and brimox COMMAND ... for the work that needs no
// display.
#pragma once

#include <stdio.h>

struct EditorOptions {
    const char *file;          // the image to edit
    int scale;                 // 1-8, or 0 for the largest that fits the desktop
    const char *clean;         // --clean: the clean image that every save also writes a patch against
    const char *emulator;      // --emulator: the test-play command
    bool restore_points;       // --restore-points: list FILE's restore points and end
    bool file_given;           // FILE was named (else file is the default, megaman2.nes)
    const char *dump;          // --dump: the folder that every save also writes the text form into
};

// What the command line asks for.
enum CommandLineAction {
    RUN_EDITOR,     // start the editor with the options
    RUN_COMMAND,    // argv[command_index] names a subcommand
    EXIT_NOW,       // everything is done (--help, --version, or a usage error): end with *status
};

// Parses argv. Messages go to out (--help, --version) and err (usage errors: one line, status 2).
CommandLineAction parse_command_line(int argc, char **argv, EditorOptions *options, int *command_index,
                                     int *status, FILE *out, FILE *err);

// The first line of --help, which a usage error repeats.
extern const char usage_line[];

// The whole program: the subcommands, or the editor with its options.
int brimox_main(int argc, char **argv);


