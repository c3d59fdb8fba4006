// `brimox dump IMAGE DIR` and `brimox build BASE DIR OUT`: a hack as text files, for version control,
// review and merging, and back. The work is text/'s; here are the command lines and the files.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "files/atomic_write.h"
#include "files/image_file.h"
#include "files/option_scan.h"
#include "files/output_file.h"
#include "rom/rom.h"
#include "text/text.h"

namespace {

struct TextCommand {
    const char *name;
    const char *usage;
    const char *help;
    int operands;
};

const TextCommand dump_cmd = {
    "dump", "usage: brimox dump IMAGE DIR",
    "\n"
    "Writes the editable data of the image IMAGE as text files into DIR (made when missing):\n"
    "  level-00.txt ... level-13.txt  each level's palette, screens with their objects, metatiles\n"
    "                                 and tiles\n"
    "  shared.txt                     the metatiles and tiles that two or more levels share\n"
    "  picture.txt                    the full-screen picture's palette and attributes\n"
    "and a picture of each level's tiles, level-NN-tiles.png. Everything else stays in the image.\n"
    "'brimox build' puts the files back over an image. An IMAGE or DIR that starts with '-' is\n"
    "given as ./NAME, or after '--'.\n",
    2};

const TextCommand build_cmd = {
    "build", "usage: brimox build BASE DIR OUT",
    "\n"
    "Writes to OUT the image BASE with every value of the text files in DIR (as 'brimox dump'\n"
    "writes them) applied. A value the editor could never write (a colour of 40 or more, objects\n"
    "out of screen order or off the level's screens, a used object of type FF) is refused unless\n"
    "BASE holds it at that place. An error is one line, FILE:LINE:COLUMN: what was expected, and\n"
    "then nothing is written. OUT is replaced only once it is complete.\n",
    3};

int usage_error(const TextCommand &c, const char *what, const char *arg)
{
    fprintf(stderr, "brimox: %s: %s%s%s%s (%s)\n", c.name, what, arg ? " '" : "", arg ? arg : "", arg ? "'" : "",
            c.usage);
    return 2;
}

int fail(const TextCommand &c, const std::string &message)
{
    fprintf(stderr, "brimox: %s: %s\n", c.name, message.c_str());
    return 1;
}

// The operands of the command line into paths; returns -1 to go on, else the exit status.
int scan_operands(const TextCommand &c, int argc, char **argv, const char **paths)
{
    static const struct option longs[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    int n = 0;
    OptionScan scan = {argc, argv, "h", longs, nullptr, nullptr};
    for (int o; (o = next_option(scan)) != OPTIONS_END;) {
        switch (o) {
        case OPTION_OPERAND:
            if (n == c.operands)
                return usage_error(c, "one argument too many:", scan.arg);
            if (scan.arg[0] == '\0')
                return usage_error(c, "an empty name", nullptr);
            paths[n++] = scan.arg;
            break;
        case 'h':
            printf("%s\n%s", c.usage, c.help);
            return 0;
        default:
            return usage_error(c, "unknown option", scan.element);
        }
    }
    if (n < c.operands)
        return usage_error(c, n == 0 ? "missing its files" : "missing a file", nullptr);
    return -1;
}

bool read_image(const char *path, std::vector<unsigned char> &image, std::string &error)
{
    image.resize(ROM_FILE_SIZE);
    return read_image_path(path, image.data(), image.size(), error);
}

} // namespace

int dump_command(int argc, char **argv)
{
    const char *paths[2];
    const int status = scan_operands(dump_cmd, argc, argv, paths);
    if (status >= 0)
        return status;
    Document doc;
    if (!doc.allocate())
        return fail(dump_cmd, "out of memory");
    std::string error;
    if (!read_image_path(paths[0], doc.fill(), ROM_FILE_SIZE, error) || !write_dump(doc, paths[1], error))
        return fail(dump_cmd, error);
    return 0;
}

int build_command(int argc, char **argv)
{
    const char *paths[3];
    const int status = scan_operands(build_cmd, argc, argv, paths);
    if (status >= 0)
        return status;
    std::vector<unsigned char> base, out(ROM_FILE_SIZE);
    std::vector<TextFile> files;
    std::string error;
    if (!read_image(paths[0], base, error) || !read_dump(paths[1], files, error))
        return fail(build_cmd, error);
    if (!build_texts(base.data(), files, out.data(), error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    remove_stale_temps_beside(paths[2]);
    // OUT is saved as F5 saves: the file it replaces is kept as a restore point in OUT.bak/.
    FileIdentity id = {};
    const SaveResult saved = save_image_bytes(paths[2], out.data(), out.size(), &id);
    switch (saved.status) {
    case SAVE_DONE:
        return 0;
    case SAVE_DONE_NO_RESTORE_POINT:
        fprintf(stderr, "brimox build: %s written, but no restore point of it was kept: %s\n", paths[2],
                point_text(saved.point));
        return 0;
    case SAVE_DONE_FOLDER_NOT_SYNCED:
        return fail(build_cmd, std::string(paths[2]) + " written, but its folder could not be synced");
    default:
        return fail(build_cmd, std::string("cannot write '") + paths[2] + "': " + strerror(saved.err ? saved.err : EIO));
    }
}
