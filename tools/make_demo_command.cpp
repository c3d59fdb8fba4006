// make_demo's command line and its file handling. An existing PATH is replaced only with --force,
// since a mistyped PATH could otherwise wipe someone's own image; an option is never taken for a
// PATH. The image is written by the one writer (files/atomic_write.h), so PATH either stays as it
// was or holds the whole image.
#include "tools/make_demo_command.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "files/atomic_write.h"
#include "files/option_scan.h"
#include "rom/rom.h"
#include "tools/demo_image.h"

namespace {

const char help_text[] =
    "Writes a complete, original 262160-byte cartridge image to PATH, for running and testing the\n"
    "brimox editor: the demo image, or with SEED (decimal, or hexadecimal after 0x) a varied image\n"
    "for tests; seed 0 is the demo image. Patterns, shapes and digits only, nothing from any game.\n"
    "An existing PATH is left alone unless --force is given.\n"
    "\n"
    "Options:\n"
    "  -f, --force   replace PATH when it exists (a symbolic link itself, not its target)\n"
    "  -h, --help    show this help and end\n"
    "  --            end of the options (for a PATH that starts with '-')\n";

unsigned char image[ROM_FILE_SIZE];

// The name the program was started by, without its folder: make_demo, or its installed name.
const char *program_name(const char *argv0)
{
    if (!argv0 || !argv0[0])
        return "make_demo";
    const char *slash = strrchr(argv0, '/');
    return slash && slash[1] ? slash + 1 : argv0;
}

int usage_error(FILE *err, const char *name, const char *what)
{
    fprintf(err, "%s: %s (usage: %s [--force] PATH [SEED]; see %s --help)\n", name, what, name, name);
    return 2;
}

// SEED: decimal digits, or 0x and hexadecimal digits, up to 0xFFFFFFFF. False on anything else
// (signs, spaces and octal included, so that "010" cannot silently mean 8).
bool parse_seed(const char *text, unsigned *seed)
{
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *digits = hex ? text + 2 : text;
    if (!(hex ? isxdigit((unsigned char)digits[0]) : isdigit((unsigned char)digits[0])))
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long v = strtoul(digits, &end, hex ? 16 : 10);
    if (*end != '\0' || errno != 0 || v > 0xFFFFFFFFul)
        return false;
    *seed = (unsigned)v;
    return true;
}

int exists_error(FILE *err, const char *name, const char *path)
{
    fprintf(err, "%s: '%s' exists; use --force to replace it\n", name, path);
    return 1;
}

} // namespace

int make_demo_command(int argc, char **argv, FILE *out, FILE *err)
{
    const char *name = program_name(argc > 0 ? argv[0] : nullptr);
    const char *operands[2] = {nullptr, nullptr};   // PATH, SEED
    int operand_count = 0;
    bool force = false;
    char what[80 + PATH_MAX];
    static const struct option longs[] = {
        {"force", no_argument, nullptr, 'f'}, {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    OptionScan scan = {argc, argv, "fh", longs, nullptr, nullptr};
    for (int c; (c = next_option(scan)) != OPTIONS_END;) {
        if (c == 'f') {
            force = true;
        } else if (c == 'h') {
            fprintf(out, "usage: %s [OPTIONS] PATH [SEED]\n%s", name, help_text);
            if (fflush(out) == 0 && !ferror(out))
                return 0;
            fprintf(err, "%s: cannot write the help: %s\n", name, strerror(errno));
            return 1;
        } else if (c == OPTION_OPERAND) {
            if (operand_count == 2) {
                snprintf(what, sizeof what, "one argument too many: '%s'", scan.arg);
                return usage_error(err, name, what);
            }
            operands[operand_count++] = scan.arg;
        } else {
            snprintf(what, sizeof what, "unknown option '%s'", scan.element);
            return usage_error(err, name, what);
        }
    }
    const char *path = operands[0];
    if (!path)
        return usage_error(err, name, "no PATH given");
    if (!path[0])
        return usage_error(err, name, "empty PATH");
    unsigned seed = DEMO_SEED;
    if (operands[1] && !parse_seed(operands[1], &seed)) {
        snprintf(what, sizeof what, "invalid seed '%s'", operands[1]);
        return usage_error(err, name, what);
    }

    if (fs_is_separator(path[strlen(path) - 1])) {   // names a folder, never a file to write
        fprintf(err, "%s: cannot write '%s': %s\n", name, path, strerror(EISDIR));
        return 1;
    }
    FileInfo st;
    if (!force && fs_stat_at(FS_CWD, path, false, &st) == 0)
        return exists_error(err, name, path);
    make_demo_image(image, seed);
    // Without --force a name taken meanwhile is not replaced either.
    const WriteOptions o = {force ? REPLACE_NAME : REPLACE_NOTHING, 0666, true};
    const int error = write_atomic_path(path, image, sizeof image, o).err;
    if (error == EEXIST)
        return exists_error(err, name, path);
    if (error) {
        fprintf(err, "%s: cannot write '%s': %s\n", name, path, strerror(error));
        return 1;
    }
    return 0;
}
