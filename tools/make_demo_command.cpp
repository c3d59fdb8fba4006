// make_demo's command line and its file handling. An existing PATH is replaced only with --force,
// since a mistyped PATH could otherwise wipe someone's own image; an option is never taken for a
// PATH. The image is written to a temporary file beside PATH and then put in its place, so PATH
// either stays as it was or holds the whole image.
#include "tools/make_demo_command.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Writes the image to a new file PATH.XXXXXX (the name left in tmp), synced to the disk, with the
// mode a plain create would give. Returns 0, or the errno of the step that failed, the temporary
// file then removed.
int write_temporary(const char *path, char *tmp, size_t tmp_size)
{
    if ((size_t)snprintf(tmp, tmp_size, "%s.XXXXXX", path) >= tmp_size)
        return ENAMETOOLONG;
    const int fd = mkstemp(tmp);
    if (fd < 0)
        return errno;
    const mode_t mask = umask(0);
    umask(mask);
    int error = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    for (size_t done = 0; !error && done < sizeof image;) {
        const ssize_t n = write(fd, image + done, sizeof image - done);
        if (n > 0)
            done += (size_t)n;
        else if (n == 0)
            error = EIO;
        else if (errno != EINTR)
            error = errno;
    }
    if (!error && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && !error)
        error = errno;
    if (error)
        unlink(tmp);
    return error;
}

// Puts the written temporary file at path. Without force a hard link puts it there only if path
// is still free (a file created meanwhile is not replaced either); file systems without hard links
// fall back on a fresh check and a rename. Returns 0, EEXIST, or the errno of the failure.
int put_in_place(const char *tmp, const char *path, bool force)
{
    if (force)
        return rename(tmp, path) == 0 ? 0 : errno;
    if (link(tmp, path) == 0) {
        unlink(tmp);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return errno;
    struct stat st;
    if (lstat(path, &st) == 0)
        return EEXIST;
    return rename(tmp, path) == 0 ? 0 : errno;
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
    bool force = false, options_end = false;
    char what[80 + PATH_MAX];
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!options_end && arg[0] == '-' && arg[1] != '\0') {
            if (strcmp(arg, "--") == 0) {
                options_end = true;
            } else if (strcmp(arg, "-f") == 0 || strcmp(arg, "--force") == 0) {
                force = true;
            } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
                fprintf(out, "usage: %s [OPTIONS] PATH [SEED]\n%s", name, help_text);
                if (fflush(out) == 0 && !ferror(out))
                    return 0;
                fprintf(err, "%s: cannot write the help: %s\n", name, strerror(errno));
                return 1;
            } else {
                snprintf(what, sizeof what, "unknown option '%s'", arg);
                return usage_error(err, name, what);
            }
            continue;
        }
        if (operand_count == 2) {
            snprintf(what, sizeof what, "one argument too many: '%s'", arg);
            return usage_error(err, name, what);
        }
        operands[operand_count++] = arg;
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

    if (path[strlen(path) - 1] == '/') {   // names a folder, never a file to write
        fprintf(err, "%s: cannot write '%s': %s\n", name, path, strerror(EISDIR));
        return 1;
    }
    struct stat st;
    if (!force && lstat(path, &st) == 0)
        return exists_error(err, name, path);
    make_demo_image(image, seed);
    char tmp[PATH_MAX + 8];
    int error = write_temporary(path, tmp, sizeof tmp);
    if (!error) {
        error = put_in_place(tmp, path, force);
        if (error)
            unlink(tmp);
    }
    if (error == EEXIST)
        return exists_error(err, name, path);
    if (error) {
        fprintf(err, "%s: cannot write '%s': %s\n", name, path, strerror(error));
        return 1;
    }
    return 0;
}
