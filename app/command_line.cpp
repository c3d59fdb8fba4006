// The command line, parsed the way Linux users expect: short and long options, "--opt=value" and
// "--opt value", "--" ending the options, one FILE at most. A subcommand is the first argument;
// a FILE with a subcommand's name is given as ./NAME.
#include "app/command_line.h"

#include <string.h>

#include "app/app.h"
#include "app/commands.h"
#include "files/image_file.h"
#include "files/option_scan.h"
#include "rom/rom.h"

// Declared extern in app/command_line.h; without that include this const array would be private to
// this file and usage errors elsewhere could not link to it.
const char usage_line[] = "usage: brimox [OPTIONS] [FILE]";

namespace {


// Printed straight after usage_line and a newline, so it opens with "or:" as the second usage
// form. It is passed as an argument to "%s", never as the format, so the "90%" in it prints as
// written.
const char help_text[] =
    "  or:  brimox COMMAND [ARGS]   (brimox COMMAND --help for each)\n"
    "\n"
    "Edits the levels of a Mega Man II cartridge image (262160 bytes, iNES). FILE defaults to\n"
    "megaman2.nes in the current folder; a FILE named like a command is given as ./NAME.\n"
    "\n"
    "Options:\n"
    "  -s, --scale N|auto      window scale 1-8; auto (the default) is the largest that fits\n"
    "                          in 90% of the desktop\n"
    "      --clean CLEAN       every save also writes FILE.bps, a patch against CLEAN\n"
    "      --dump DIR          every save also writes the text files of brimox dump into DIR\n"
    "      --emulator CMD      the emulator that F6 starts (default: $BRIMOX_EMULATOR, else fceux)\n"
    "      --restore-points    list FILE's restore points (FILE.bak/) and end\n"
    "  -h, --help              show this help and end\n"
    "  -V, --version           show the version and end\n"
    "\n"
    "Commands:\n"
    "  patch create CLEAN EDITED OUT    write an IPS or BPS patch (by OUT's extension)\n"
    "  patch apply PATCH CLEAN OUT      apply an IPS or BPS patch\n"
    "  patch info PATCH                 what a patch holds: its format, sizes, CRC32s and records\n"
    "  export [--level N] [--objects] FILE OUTDIR\n"
    "                                   write PNG pictures of the screens and level maps\n"
    "  dump IMAGE DIR                   write the levels' data as text files into DIR\n"
    "  build BASE DIR OUT               write BASE with the values of DIR's text files to OUT\n"
    "  diff [--png DIR] A B             what differs from A to B, in the editor's words\n"
    "  diff --textconv IMAGE            the whole dump of IMAGE as one text, for git diff\n"
    "  merge [--ours|--theirs] BASE OURS THEIRS -o OUT\n"
    "                                   a three-way merge of images, as git's merge driver\n"
    "  check [--unused] IMAGE           what the game may not take in IMAGE\n";

// A subcommand: its name and the function that runs it with argv from the name on.
struct Command {
    const char *name;
    int (*run)(int argc, char **argv);
};
// Both the parser and brimox_main search this table, so a new row is enough for a name to be
// recognised and run. The name then no longer works as a bare FILE in first place.
const Command commands[] = {
    {"patch", patch_command},
    {"export", export_command},
    {"dump", dump_command},
    {"build", build_command},
    {"diff", diff_command},
    {"merge", merge_command},
    {"check", check_command},
};

// Returns the exit status instead of ending the program, so that the caller can store it in
// *status.
int usage_error(FILE *err, const char *what, const char *arg)
{
    fprintf(err, "brimox: %s '%s' (%s; see brimox --help)\n", what, arg, usage_line);
    return 2;
}

// "1".."8" or "auto" (0); -1 otherwise.
int parse_scale(const char *text)
{
    if (strcmp(text, "auto") == 0)
        return 0;
    // The test for the end of the text refuses longer numbers: "3" gives 3, "12" gives -1. An
    // empty text fails on its first character, so text[1] is not read.
    if (text[0] >= '1' && text[0] <= '8' && text[1] == '\0')
        return text[0] - '0';
    return -1;
}

// Every option of the editor's line; a value option's letter or code is its val.
enum { OPT_CLEAN = 256, OPT_EMULATOR, OPT_RESTORE_POINTS, OPT_DUMP };
// The codes without a letter start at 256, above every one-character value, so they cannot collide
// with 's', 'h' or 'V' in the switch. The row of zeros ends the table.
const struct option editor_options[] = {
    {"scale", required_argument, nullptr, 's'},
    {"clean", required_argument, nullptr, OPT_CLEAN},
    {"dump", required_argument, nullptr, OPT_DUMP},
    {"emulator", required_argument, nullptr, OPT_EMULATOR},
    {"restore-points", no_argument, nullptr, OPT_RESTORE_POINTS},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

} // namespace

// Fills the options with defaults first, then overwrites them as the scan meets each option. The
// first --help, --version or error ends the scan: "--help --bogus" shows the help with status 0,
// "--bogus --help" ends with 2. *command_index is set only with RUN_COMMAND.
CommandLineAction parse_command_line(int argc, char **argv, EditorOptions *options, int *command_index,
                                     int *status, FILE *out, FILE *err)
{
    *options = EditorOptions{ROM_FILE_NAME, 0, nullptr, nullptr, false, false, nullptr};
    *status = 0;
    // Only argv[1] is compared, before any option is scanned, so the subcommand's own options stay
    // untouched for it. In "brimox -s 2 patch" the word patch is therefore a FILE.
    if (argc >= 2) {
        for (const Command &c : commands) {
            if (strcmp(argv[1], c.name) == 0) {
                *command_index = 1;
                return RUN_COMMAND;
            }
        }
    }

    const char *file = nullptr;
    OptionScan scan = {argc, argv, "hVs:", editor_options, nullptr, nullptr};
    for (int c; (c = next_option(scan)) != OPTIONS_END;) {
        switch (c) {
        case OPTION_OPERAND:
            if (file) {
                *status = usage_error(err, "a second FILE", scan.arg);
                return EXIT_NOW;
            }
            file = scan.arg;
            break;
        case 'h':
            fprintf(out, "%s\n%s", usage_line, help_text);
            return EXIT_NOW;
        case 'V':
            fprintf(out, "brimox %s\n", BRIMOX_VERSION);
            return EXIT_NOW;
        case OPT_RESTORE_POINTS: options->restore_points = true; break;
        case 's':
            options->scale = parse_scale(scan.arg);
            if (options->scale < 0) {
                *status = usage_error(err, "scale must be 1-8 or auto, not", scan.arg);
                return EXIT_NOW;
            }
            break;
        case OPT_CLEAN: options->clean = scan.arg; break;
        case OPT_DUMP: options->dump = scan.arg; break;
        case OPT_EMULATOR: options->emulator = scan.arg; break;
        case OPTION_NO_VALUE:
            *status = usage_error(err, "missing value for", scan.element);
            return EXIT_NOW;
        default:
            *status = usage_error(err, "unknown option", scan.element);
            return EXIT_NOW;
        }
    }
    if (file) {
        // Checked after the scan, so a --help later on the line still wins over an empty FILE.
        if (file[0] == '\0') {
            *status = usage_error(err, "empty FILE", file);
            return EXIT_NOW;
        }
        // Points into argv without a copy, as the other text options do, so argv must outlive the
        // options.
        options->file = file;
        options->file_given = true;
    }
    return RUN_EDITOR;
}

int brimox_main(int argc, char **argv)
{
    EditorOptions options;
    int command_index = 0, status = 0;
    switch (parse_command_line(argc, argv, &options, &command_index, &status, stdout, stderr)) {
    case EXIT_NOW:
        return status;
    case RUN_COMMAND:
        // The subcommand sees its own name as argv[0]: "brimox patch info X" has argc 4 and index
        // 1, so patch_command gets argc 3 and "patch", "info", "X".
        for (const Command &c : commands)
            if (strcmp(argv[command_index], c.name) == 0)
                return c.run(argc - command_index, argv + command_index);
        return 2;
    case RUN_EDITOR:
        break;
    }
    // Comes before run_editor, so listing starts no editor. Without a FILE it lists those of the
    // default image.
    if (options.restore_points)
        return list_restore_points(options.file, stdout);
    return run_editor(options);
}
